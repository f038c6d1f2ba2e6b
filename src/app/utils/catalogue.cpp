/*
 * Reads the paging, filter and search input of a catalogue request and turns it into a query, a
 * row count and one page of keys. read_page and read_search leave idx, cnt and search in the
 * object, and where, count, count_pages and page_keys work from them, so the reading comes first.
 * count gets the query ready made and derives its cache key from the filters and search, so it
 * needs the same ones that narrowed the query.
 */
#include "app/utils/catalogue.hpp"

#include <algorithm>
#include <exception>
#include <set>

#include "common/config.hpp"
#include "common/digest.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "redis/redis.hpp"

namespace utils {

std::string CatalogueCountKey(std::string_view name, std::string_view normalised_filter) {
    return "catalogue:count:" + std::string(name) + ":" + common::md5_hex(normalised_filter);
}

// The fallback -1 makes an absent value fail the check below. Refusing a page size of 0 also keeps
// count_pages from dividing by zero; a size of 500 is served as 100.
common::Expected<> Catalogue::read_page(const boost::json::value& idx_v, const boost::json::value& cnt_v) {
    idx = common::lenient_int(idx_v, -1);
    cnt = common::lenient_int(cnt_v, -1);
    // A negative page or page size cannot be served either.
    if (idx < 0 || cnt <= 0) return app::Fail(-1, "参数错误");
    cnt = std::min(cnt, kMaxPageSize);
    return {};
}

common::Expected<> Catalogue::read_filter(const boost::json::value& v, CatalogueFilter& f) {
    f.values.clear();
    f.state = read_text_list(&v, f.values, kMaxFilterValues);
    if (f.state == ListParam::bad) return app::Fail(-2, std::string(f.error));
    return {};
}

common::Expected<> Catalogue::read_search(const boost::json::value& v, std::int64_t code) {
    search.reset();
    if (v.is_null()) return {};
    if (!(v.is_string() || v.is_number())) return app::Fail(code, "参数错误");
    search = common::value_text(v);
    // The limit is on characters, not bytes, so a Chinese text may be as long as a Latin one.
    if (utf8_length(*search) > kMaxSearchChars) return app::Fail(code, "参数错误");
    return {};
}

db::Query Catalogue::where(db::Query q, std::initializer_list<const CatalogueFilter*> filters,
                           std::string_view search_column) const {
    for (const CatalogueFilter* f : filters)
        if (f->given() && !f->column.empty()) q = std::move(q).Where(f->column, f->values);
    if (search) q = std::move(q).WhereContains(search_column, *search);
    return q;
}

common::Expected<> Catalogue::count_pages(std::int64_t total) {
    // Rounded up: 41 rows at 20 a page make 3 pages, and idx 0 to 2 pass. No rows make 0 pages, so
    // even idx 0 answers -5.
    max_page = total / cnt + (total % cnt > 0 ? 1 : 0);
    if (max_page <= idx) return app::Fail(-5, "over max page");  // idx + 1 could overflow
    return {};
}

db::Result<std::int64_t> Catalogue::count(const db::Query& q, std::string_view name, std::string_view key_column,
                                           std::initializer_list<const CatalogueFilter*> filters) const {
    auto counted = [&] { return q.Fields(key_column).Count(); };
    const int ms = common::config().catalogue.count_cache_ms;
    if (ms <= 0) return counted();

    // The filter as a text that does not depend on the order or repeats of the values; each
    // value goes with its length, so that no two filters make the same text.
    std::string filter;
    auto add = [&](const std::string& v) { filter += std::to_string(v.size()) + ":" + v; };
    // Values b, a, b become "1:a1:b;", an empty list ";" and a filter not given "-;", since an
    // empty list passes nothing and an absent one passes all. Filters without a column count too:
    // where() skips them, but the caller applies them to q.
    for (const CatalogueFilter* f : filters) {
        if (!f->given()) {
            filter += "-;";
            continue;
        }
        for (const auto& v : std::set<std::string>(f->values.begin(), f->values.end())) add(v);
        filter += ";";
    }
    if (search) add(*search);
    const std::string key = CatalogueCountKey(name, filter);

    try {
        auto cached = rds::command({"GET", key});
        if (cached.type == rds::Reply::Type::String) {
            auto n = common::parse_int(cached.str);
            // Only a text that is exactly a decimal number is used; an entry such as "12x" or
            // "007" fails the comparison and the rows are counted again.
            if (std::to_string(n) == cached.str) return n;
        }
    } catch (const std::exception& e) {
        common::server_log().warn("catalogue count cache: {}", e.what());
    }
    auto n = counted();
    // A failed count is returned before the SET, so an error never enters the cache.
    if (!n.ok()) return n;
    try {
        rds::command({"SET", key, std::to_string(*n), "PX", std::to_string(ms)});
    } catch (const std::exception& e) {
        common::server_log().warn("catalogue count cache: {}", e.what());
    }
    return n;
}

db::Result<std::vector<std::string>> Catalogue::page_keys(const db::Query& q, std::string_view key_column) const {
    auto rows = page(q.Fields(key_column)).All();
    if (!rows.ok()) return rows.status();
    std::vector<std::string> keys;
    keys.reserve(rows->size());
    for (const auto& row : *rows) keys.push_back(row[key_column].to_string());
    return keys;
}

}  // namespace utils
