/*
 * Answers the dictionary call by scanning eight tables in turn into one model::InfoTables and
 * serialising that as the reply's data. A failed scan ends the call with a negative code and a
 * text, so a reply never carries a half-filled set.
 */
#include "app/service/brovik_talent_service/info_tables.hpp"

#include "app/model/dictionary.hpp"
#include "common/json.hpp"
#include "db/db.hpp"

namespace brovik_talent_service {

model::TalentHttpResult GetInfoTables() {
    model::InfoTables tables;

    if (!db::Table<model::InfoTalentAgeBracket>().Scan(tables.AgeBracket).ok())
        return model::Fail(-1, "query age bracket failed");
    if (!db::Table<model::InfoTalentSkilledArea>().Scan(tables.SkilledArea).ok())
        return model::Fail(-2, "query skilled area failed");
    if (!db::Table<model::InfoProductType>().Scan(tables.ProductType).ok())
        return model::Fail(-3, "query product type failed");
    if (!db::Table<model::InfoTaskStage>().OrderAsc("task_stage_id").Scan(tables.TaskStage).ok())
        return model::Fail(-4, "query infoTask stage failed");
    if (!db::Table<model::InfoBank>().Scan(tables.Bank).ok())
        return model::Fail(-5, "query bank failed");
    // The message texts share the text of the fields of expertise; the code tells them apart.
    if (!db::Table<model::InfoMessage>().Scan(tables.MessageInfo).ok())
        return model::Fail(-6, "query skilled area failed");
    if (!db::Table<model::InfoSectaskStage>().OrderAsc("task_stage_id").Scan(tables.SecTaskStage).ok())
        return model::Fail(-7, "query InfoSectaskStage failed");
    // Only these three columns are selected. The code -7 is also that of the scan before, so the
    // message text is what separates the two failures.
    if (!db::Table<model::ThirdPlatform>()
             .Fields("platform_id", "platform_icon", "platform_name")
             .OrderAsc("platform_id")
             .Scan(tables.ThirdPlatform)
             .ok())
        return model::Fail(-7, "query third platform info failed");

    // Reached only when every scan succeeded. The text is handed over with std::move, so data must
    // not be read afterwards.
    std::string data;
    common::append_json(data, tables);
    return model::OkJson(std::move(data));
}

}  // namespace brovik_talent_service
