/*
 * Answers three read requests: a filtered page of selections, one selection with its attached
 * rows, and one product. The list handler turns the request into a single query condition, counts
 * the matches, and reads the page from that same condition, so total and rows obey the same
 * filters. A readable copy of the condition is built beside it for the log. Each failing step
 * returns at once with a negative code, and nothing is kept between requests.
 */
#include "app/service/brovik_sectask_service/selection_catalogue.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/dao/brovvik_selection_info.hpp"
#include "app/model/sectask.hpp"
#include "app/utils/list_filter.hpp"
#include "common/escape.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "db/db.hpp"

namespace brovik_sectask_service {

namespace {

namespace json = boost::json;
using model::Fail;
using utils::ListParam;

// selection_id comes last to settle ties of the other four keys; without it, rows with equal
// values could change places between two page reads and be shown twice or missed.
constexpr std::string_view kPageOrder =
    "selection_status asc, task_ddl desc, commission_rate desc, task_reward desc, selection_id asc";

}  // namespace

std::string ContainsPattern(std::string_view text) {
    // The text "50%_a" becomes "%50\%\_a%", and an empty text becomes "%%", which matches whatever
    // is not null.
    std::string p = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') p.push_back('\\');
        p.push_back(c);
    }
    p.push_back('%');
    return p;
}

model::TalentHttpResult GetSelectionList(frame::Request& req) {
    // The default -1 fails the range check below, so a missing number is refused and no page size
    // is assumed.
    std::int64_t idx = req.get_int("idx", -1);
    std::int64_t cnt = req.get_int("cnt", -1);
    // A negative page or page size cannot be served either.
    if (idx < 0 || cnt <= 0) return Fail(-1, "参数错误");
    // Capped before the page arithmetic, because max_page and the page read must use the same
    // size: 500 becomes 100, and 250 matches then make 3 pages.
    cnt = std::min(cnt, kMaxPageSize);

    struct Filter {
        // The request parameter's name; column below is joined into the SQL text, so it must stay
        // a literal from this code.
        const char* name;
        const char* column;
        const char* error;  // the answer's text when the filter is not a list or too long
        std::vector<std::string> values;
        ListParam state = ListParam::absent;
    };
    Filter sec{"secform", "sample_mode", "搜索条件领样形式错误", {}};
    Filter task{"taskform", "task_mode", "搜索条件任务形式错误", {}};
    Filter category{"categoryform", "product_category", "搜索条件任务形式错误", {}};
    // The filters are read in this order, so with two bad ones the first decides the error text.
    for (Filter* f : {&sec, &task, &category}) {
        f->state = utils::read_text_list(req.param(f->name), f->values, kMaxFilterValues);
        if (f->state == ListParam::bad) return Fail(-2, f->error);
    }
    // Unset means no search at all, while a given but empty text still adds a like condition.
    std::optional<std::string> search;
    if (const json::value* s = req.param("searchvalue"); s && !s->is_null()) {
        if (!(s->is_string() || s->is_number())) return Fail(-1, "参数错误");
        search = common::value_text(*s);
        // The limit counts characters, not bytes: 100 characters of three bytes each still pass.
        if (utils::utf8_length(*search) > kMaxSearchChars) return Fail(-1, "参数错误");
    }

    // A list filter that is given lists what may pass: an empty one lets nothing through.
    auto cond = dao::BrovvikSelectionInfo.Ctx().Where("selection_status >= ? and status = ?", 6, 0);
    // Only logged, never sent to the database; a change to cond needs the same change here.
    std::string where_text = "selection_status >= 6 and status = 0";
    for (const Filter* f : {&task, &sec, &category}) {
        if (f->state != ListParam::ok) continue;
        cond = cond.Where(std::string(f->column) + " in (?)", f->values);
        where_text += std::string(" and ") + f->column + " in " + utils::bracketed(f->values, common::escape_control);
    }
    if (search) {
        // The escape character must be the backslash that ContainsPattern puts before special
        // characters.
        cond = cond.Where("selection_name like ? escape ?", ContainsPattern(*search), "\\");
        where_text += " and selection_name like %" + common::escape_control(*search) + "%";
    }

    common::println("****searchValue:" + common::escape_control(search.value_or("")));
    common::println("****secFormList:" + utils::bracketed(sec.values, common::escape_control));
    common::println("****taskFormList:" + utils::bracketed(task.values, common::escape_control));
    common::println("****whereStr: " + where_text);

    auto count = cond.Count();
    if (!count.ok()) return Fail(-4, count.message());
    const std::int64_t total = *count;
    // Division rounded up: 250 matches at 100 a page give 2 + 1 = 3, 200 give 2, and 0 give 0.
    const std::int64_t max_page = total / cnt + (total % cnt > 0 ? 1 : 0);
    // idx counts from 0, so 3 pages allow 0 to 2. With no match max_page is 0, and even page 0 is
    // answered with -5.
    if (max_page <= idx) return Fail(-5, "over max page");  // idx + 1 could overflow

    model::SelectionInfoList out;
    out.count = total;
    out.max_page = max_page;
    if (auto st = cond.Order(kPageOrder).Page(idx, cnt).WithAll().Scan(out.SelectionDetail); !st.ok())
        return Fail(-6, "查询数据库失败");
    std::string data;
    // a selection with everything attached takes about 3.5 KB
    data.reserve((out.SelectionDetail ? out.SelectionDetail->size() : 0) * 4096 + 256);
    common::append_json(data, out);
    return model::OkJson(std::move(data));
}

model::TalentHttpResult GetSelectionDetail(frame::Request& req) {
    const std::string selection_id = req.query_string("selectionid", "0");
    const std::string product_id = req.query_string("productid", "0");
    if (selection_id.empty()) return Fail(-2, "data query failed");

    std::optional<model::SelectionDetail> detail;
    if (auto st = dao::BrovvikSelectionInfo.Ctx()
                      .Where(dao::BrovvikSelectionInfo.Columns.SelectionId, selection_id)
                      .WithAll()
                      .Scan(detail);
        !st.ok())
        return Fail(-3, st.message());
    // A query without a match still succeeds and leaves detail unset, hence this separate check.
    if (!detail) return Fail(-4, "selection not found");

    // The product named by the request, which may differ from the selection's own.
    std::optional<std::vector<model::BrovvikProduct>> products;
    if (auto st = db::Table<model::BrovvikProduct>().Where("product_id", product_id).Scan(products); !st.ok())
        return Fail(-3, st.message());
    std::optional<std::vector<model::BrovvikProductPhoto>> photos;
    if (auto st = db::Table<model::BrovvikProductPhoto>().Where("product_id", product_id).Scan(photos); !st.ok())
        return Fail(-3, st.message());
    // Replaces whatever the selection's own scan put in these two members.
    detail->BrovvikProduct = std::move(products);
    detail->BrovvikProductPhoto = std::move(photos);
    return model::Ok(common::to_json(*detail));
}

model::TalentHttpResult GetProductDetail(frame::Request& req) {
    const std::string product_id = req.query_string("productid", "0");
    if (product_id.empty()) return Fail(-2, "data query failed");
    std::optional<model::BrovvikProduct> product;
    if (auto st = db::Table<model::BrovvikProduct>().Where("product_id", product_id).Scan(product); !st.ok())
        return Fail(-3, st.message());
    // An unknown id is no error here: product stays unset and is converted as it is.
    return model::Ok(common::to_json(product));
}

}  // namespace brovik_sectask_service
