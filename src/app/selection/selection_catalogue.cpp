/*
 * Answers the selection catalogue: a filtered, paged list, the detail of one selection, and a
 * single product. The list handler passes one Catalogue object through fixed steps: page and
 * filters are read, the condition is built from them, matches are counted, the page's keys are
 * fetched, and only then are full rows loaded. The two detail handlers query the tables directly
 * and refuse an empty main id before any read.
 */
#include "app/selection/selection_catalogue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/dao/brovvik_product_photo.hpp"
#include "app/dao/brovvik_selection_info.hpp"
#include "app/utils/catalogue.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "db/db.hpp"

namespace selection {

namespace {

// Used for both the page's keys and its rows, which must agree. The closing selection_id settles
// ties, so rows equal in the other columns keep a fixed place and do not drift between pages.
constexpr std::string_view kPageOrder =
    "selection_status asc, task_ddl desc, commission_rate desc, task_reward desc, selection_id asc";

}  // namespace

app::Result<app::JsonText> GetSelectionList(const app::Parsed<SelectionListQuery>& in) {
    utils::Catalogue cat;
    if (auto done = cat.read_page(in->idx, in->cnt); !done) return app::Fail(done.error());

    // Each filter pairs a column with the message for unreadable input. All three have to be read
    // before the condition is built, since the same objects are handed to where and count.
    utils::CatalogueFilter sec{"sample_mode", "搜索条件领样形式错误"};
    utils::CatalogueFilter task{"task_mode", "搜索条件任务形式错误"};
    utils::CatalogueFilter category{"product_category", "搜索条件任务形式错误"};
    if (auto done = cat.read_filter(in->secform, sec); !done) return app::Fail(done.error());
    if (auto done = cat.read_filter(in->taskform, task); !done) return app::Fail(done.error());
    if (auto done = cat.read_filter(in->categoryform, category); !done) return app::Fail(done.error());
    if (auto done = cat.read_search(in->searchvalue, -1); !done) return app::Fail(done.error());

    // A list filter that is given lists what may pass: an empty one lets nothing through.
    auto cond = cat.where(dao::BrovvikSelectionInfo.Ctx().Where("selection_status >= ? and status = ?", 6, 0),
                          {&task, &sec, &category}, dao::BrovvikSelectionInfo.Columns.SelectionName);

    common::println("****searchValue:" + cat.search.value_or(""));
    common::println("****secFormList:" + utils::bracketed(sec.values));
    common::println("****taskFormList:" + utils::bracketed(task.values));
    common::println("****whereStr: " + cond.WhereText());

    // The count and the page's keys come from the catalogue's index; only the page's rows
    // (with everything attached) are read from the tables.
    const auto& c = dao::BrovvikSelectionInfo.Columns;
    auto count = cat.count(cond, "selection", c.SelectionId, {&task, &sec, &category});
    if (!count.ok()) return app::Fail(-4, count.message());
    // Runs before the keys are fetched, so a page it refuses costs no further query; max_page is
    // taken from the catalogue only after this step.
    if (auto done = cat.count_pages(*count); !done) return app::Fail(done.error());

    SelectionInfoList out;
    out.count = *count;
    out.max_page = cat.max_page;
    // Fetching keys first keeps the wide rows and their relations out of the sorting and paging.
    auto keys = cat.page_keys(cond.Order(kPageOrder), c.SelectionId);
    if (!keys.ok()) return app::Fail(-6, "查询数据库失败");
    // With no keys the row query is skipped, and the answer still carries count and max_page. An
    // "in" condition does not return rows in the order of its list, so the page order is applied
    // again.
    if (!keys->empty())
        if (auto st = dao::BrovvikSelectionInfo.Ctx()
                          .Where("selection_id in (?)", *keys)
                          .Order(kPageOrder)
                          .WithAll()
                          .Scan(out.SelectionDetail);
            !st.ok())
            return app::Fail(-6, "查询数据库失败");
    // Reserving up front avoids repeated regrowth while the JSON is appended: ten rows reserve 10
    // * 4096 + 256 = 41216 bytes, and an unset list reserves 256.
    std::string data;
    // a selection with everything attached takes about 3.5 KB
    data.reserve((out.SelectionDetail ? out.SelectionDetail->size() : 0) * 4096 + 256);
    common::append_json(data, out);
    return app::Ok(app::JsonText{std::move(data)});
}

// Only selectionid is required. The product id is not checked, neither for being empty nor for
// belonging to the selection; it just decides which product and pictures are attached.
app::Result<model::SelectionDetail> GetSelectionDetail(const app::QueryParsed<SelectionDetailQuery>& in) {
    const std::string& selection_id = in->selectionid;
    const std::string& product_id = in->productid;
    if (selection_id.empty()) return app::Fail(-2, "data query failed");

    // The selection with its relations but its product and pictures, which are those of the
    // product the request names (read below).
    std::optional<model::SelectionDetail> detail;
    // Leaving these two relations out saves reading rows that the assignments at the end would
    // overwrite.
    if (auto st = dao::BrovvikSelectionInfo.Ctx()
                      .Where(dao::BrovvikSelectionInfo.Columns.SelectionId, selection_id)
                      .WithAll()
                      .Without("BrovvikProduct", "BrovvikProductPhoto")
                      .Scan(detail);
        !st.ok())
        return app::Fail(-3, st.message());
    if (!detail) return app::Fail(-4, "selection not found");

    // The product named by the request, which may differ from the selection's own.
    std::optional<std::vector<model::BrovvikProduct>> products;
    if (auto st = db::Table<model::BrovvikProduct>().Where("product_id", product_id).Scan(products); !st.ok())
        return app::Fail(-3, st.message());
    std::optional<std::vector<model::BrovvikProductPhoto>> photos;
    if (auto st = dao::BrovvikProductPhoto.Ctx().Where("product_id", product_id).Scan(photos); !st.ok())
        return app::Fail(-3, st.message());
    detail->BrovvikProduct = std::move(products);
    detail->BrovvikProductPhoto = std::move(photos);
    return app::Ok(std::move(*detail));
}

// An unknown product id is not an error here: the answer is ok with an empty optional, unlike the
// selection detail, which fails with -4.
app::Result<std::optional<model::BrovvikProduct>> GetProductDetail(const app::QueryParsed<ProductDetailQuery>& in) {
    const std::string& product_id = in->productid;
    if (product_id.empty()) return app::Fail(-2, "data query failed");
    std::optional<model::BrovvikProduct> product;
    if (auto st = db::Table<model::BrovvikProduct>().Where("product_id", product_id).Scan(product); !st.ok())
        return app::Fail(-3, st.message());
    return app::Ok(std::move(product));
}

}  // namespace selection
