#include "app/utils/catalogue.hpp"

#include <algorithm>

#include "common/json.hpp"

namespace utils {

std::optional<app::Failure> Catalogue::read_page(const boost::json::value& idx_v, const boost::json::value& cnt_v) {
    idx = common::lenient_int(idx_v, -1);
    cnt = common::lenient_int(cnt_v, -1);
    // A negative page or page size cannot be served either.
    if (idx < 0 || cnt <= 0) return app::Fail(-1, "参数错误");
    cnt = std::min(cnt, kMaxPageSize);
    return std::nullopt;
}

std::optional<app::Failure> Catalogue::read_filter(const boost::json::value& v, CatalogueFilter& f) {
    f.values.clear();
    f.state = read_text_list(&v, f.values, kMaxFilterValues);
    if (f.state == ListParam::bad) return app::Fail(-2, std::string(f.error));
    return std::nullopt;
}

std::optional<app::Failure> Catalogue::read_search(const boost::json::value& v, std::int64_t code) {
    search.reset();
    if (v.is_null()) return std::nullopt;
    if (!(v.is_string() || v.is_number())) return app::Fail(code, "参数错误");
    search = common::value_text(v);
    if (utf8_length(*search) > kMaxSearchChars) return app::Fail(code, "参数错误");
    return std::nullopt;
}

db::Query Catalogue::where(db::Query q, std::initializer_list<const CatalogueFilter*> filters,
                           std::string_view search_column) const {
    for (const CatalogueFilter* f : filters)
        if (f->given() && !f->column.empty()) q = std::move(q).Where(f->column, f->values);
    if (search) q = std::move(q).WhereContains(search_column, *search);
    return q;
}

std::optional<app::Failure> Catalogue::count_pages(std::int64_t total) {
    max_page = total / cnt + (total % cnt > 0 ? 1 : 0);
    if (max_page <= idx) return app::Fail(-5, "over max page");  // idx + 1 could overflow
    return std::nullopt;
}

}  // namespace utils
