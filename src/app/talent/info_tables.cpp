#include "app/talent/info_tables.hpp"

#include <functional>
#include <utility>

#include "db/db.hpp"

namespace talent {

app::Result<InfoTables> GetInfoTables() {
    InfoTables t;
    // Each dictionary with the failure of its query, in the order they are read.
    const std::pair<std::function<db::Status()>, app::Failure> reads[] = {
        {[&] { return db::Table<model::InfoTalentAgeBracket>().Scan(t.AgeBracket); },
         app::Fail(-1, "query age bracket failed")},
        {[&] { return db::Table<model::InfoTalentSkilledArea>().Scan(t.SkilledArea); },
         app::Fail(-2, "query skilled area failed")},
        {[&] { return db::Table<model::InfoProductType>().Scan(t.ProductType); },
         app::Fail(-3, "query product type failed")},
        {[&] { return db::Table<model::InfoTaskStage>().OrderAsc("task_stage_id").Scan(t.TaskStage); },
         app::Fail(-4, "query infoTask stage failed")},
        {[&] { return db::Table<model::InfoBank>().Scan(t.Bank); }, app::Fail(-5, "query bank failed")},
        // The message texts share the text of the fields of expertise; the code tells them apart.
        {[&] { return db::Table<model::InfoMessage>().Scan(t.MessageInfo); },
         app::Fail(-6, "query skilled area failed")},
        {[&] { return db::Table<model::InfoSectaskStage>().OrderAsc("task_stage_id").Scan(t.SecTaskStage); },
         app::Fail(-7, "query InfoSectaskStage failed")},
        {[&] {
             return db::Table<model::ThirdPlatform>()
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

}  // namespace talent
