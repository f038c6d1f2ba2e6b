#include "app/talent/info_tables.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dao/info_bank.hpp"
#include "app/dao/info_sectask_stage.hpp"
#include "app/dao/info_task_stage.hpp"
#include "app/dao/info_third_platform.hpp"
#include "db/db.hpp"

namespace talent {

namespace {

// A row of any dictionary: which one (d, numbered in the order of the separate reads
// below), its key, and its text (a), or a platform's icon (a) and name (b).
struct DictionaryRow {
    std::int64_t d = 0;
    std::int64_t k = 0;
    std::string a;
    std::string b;
};
BOOST_DESCRIBE_STRUCT(DictionaryRow, (), (d, k, a, b))

// The eight dictionaries in one statement, one part each, in the order of the separate
// reads; every part reads what its separate read reads, in the same order. The database
// keeps the parts' order in a UNION ALL, and a part's own ORDER BY only with a LIMIT: the
// largest one ("all rows").
constexpr db::FixedRead kAllDictionaries(
    "(SELECT 0 AS `d`,`age_aid` AS `k`,`age_bracket_discribe` AS `a`,'' AS `b` FROM `info_talent_age_bracket`)"
    " UNION ALL (SELECT 1,`skilled_id`,`skilled_areas`,'' FROM `info_talent_skilled_area`)"
    " UNION ALL (SELECT 2,`product_type_id`,`product_type`,'' FROM `info_product_type`)"
    " UNION ALL (SELECT 3,`task_stage_id`,`task_stage`,'' FROM `info_task_stage`"
    " ORDER BY `task_stage_id` ASC LIMIT 18446744073709551615)"
    " UNION ALL (SELECT 4,`id`,`name`,'' FROM `info_bank`)"
    " UNION ALL (SELECT 5,`id`,`text`,'' FROM `info_message`)"
    " UNION ALL (SELECT 6,`task_stage_id`,`task_stage`,'' FROM `info_sectask_stage`"
    " ORDER BY `task_stage_id` ASC LIMIT 18446744073709551615)"
    " UNION ALL (SELECT 7,`platform_id`,`platform_icon`,`platform_name` FROM `info_third_platform`"
    " ORDER BY `platform_id` ASC LIMIT 18446744073709551615)");

template <class Rec>
void put(std::optional<std::vector<Rec>>& list, Rec rec) {
    if (!list) list.emplace();
    list->push_back(std::move(rec));
}

// The dictionaries from the rows of kAllDictionaries; a dictionary without rows stays absent.
void sort_out(std::vector<DictionaryRow>& rows, InfoTables& t) {
    for (auto& r : rows) {
        switch (r.d) {
            case 0: put(t.AgeBracket, {r.k, std::move(r.a)}); break;
            case 1: put(t.SkilledArea, {r.k, std::move(r.a)}); break;
            case 2: put(t.ProductType, {r.k, std::move(r.a)}); break;
            case 3: put(t.TaskStage, {r.k, std::move(r.a)}); break;
            case 4: put(t.Bank, {r.k, std::move(r.a)}); break;
            case 5: put(t.MessageInfo, {r.k, std::move(r.a)}); break;
            case 6: put(t.SecTaskStage, {r.k, std::move(r.a)}); break;
            case 7: put(t.ThirdPlatform, {r.k, std::move(r.a), std::move(r.b)}); break;
            default: break;
        }
    }
}

// The dictionaries read one by one, each failure answered with its own code; the first
// that fails is the answer.
app::Result<InfoTables> read_one_by_one() {
    InfoTables t;
    // Each dictionary with the failure of its query, in the order they are read.
    const std::pair<std::function<db::Status()>, app::Failure> reads[] = {
        {[&] { return db::Table<model::InfoTalentAgeBracket>().Scan(t.AgeBracket); },
         app::Fail(-1, "query age bracket failed")},
        {[&] { return db::Table<model::InfoTalentSkilledArea>().Scan(t.SkilledArea); },
         app::Fail(-2, "query skilled area failed")},
        {[&] { return db::Table<model::InfoProductType>().Scan(t.ProductType); },
         app::Fail(-3, "query product type failed")},
        {[&] { return dao::InfoTaskStage.Ctx().OrderAsc("task_stage_id").Scan(t.TaskStage); },
         app::Fail(-4, "query infoTask stage failed")},
        {[&] { return dao::InfoBank.Ctx().Scan(t.Bank); }, app::Fail(-5, "query bank failed")},
        // The message texts share the text of the fields of expertise; the code tells them apart.
        {[&] { return db::Table<model::InfoMessage>().Scan(t.MessageInfo); },
         app::Fail(-6, "query skilled area failed")},
        {[&] { return dao::InfoSectaskStage.Ctx().OrderAsc("task_stage_id").Scan(t.SecTaskStage); },
         app::Fail(-7, "query InfoSectaskStage failed")},
        {[&] {
             return dao::InfoThirdPlatform.Ctx()
                 .Fields("platform_id", "platform_icon", "platform_name")
                 .OrderAsc("platform_id")
                 .Scan(t.ThirdPlatform);
         },
         app::Fail(-7, "query third platform info failed")},
    };
    for (const auto& [read, failure] : reads)
        if (!read().ok()) return failure;
    return app::Ok(std::move(t));
}

}  // namespace

// One statement reads every dictionary. When it fails, the dictionaries are read one by
// one, which tells which of them fails (or answers them all when the failure has passed).
app::Result<InfoTables> GetInfoTables() {
    std::vector<DictionaryRow> rows;
    if (!kAllDictionaries.Scan(rows).ok()) return read_one_by_one();
    InfoTables t;
    sort_out(rows, t);
    return app::Ok(std::move(t));
}

}  // namespace talent
