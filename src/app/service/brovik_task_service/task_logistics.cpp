/*
 * Writes a new delivery address into a task as a JSON snapshot and reads a task's logistics row.
 * Both handlers take the talent from the session and put that id into the query condition, so
 * ownership is enforced by the database statement and not by a separate check.
 */
#include "app/service/brovik_task_service/task_logistics.hpp"

#include <optional>
#include <string>

#include "app/dao/brovik_task_info.hpp"
#include "app/dao/brovik_task_logistics.hpp"
#include "app/model/project_catalogue.hpp"
#include "app/model/project_tables.hpp"
#include "app/utils/session_talent_info.hpp"
#include "common/json.hpp"
#include "db/db.hpp"

namespace brovik_task_service {

namespace {

namespace json = boost::json;
using model::Fail;

}  // namespace

model::TalentHttpResult OnUpdateLogisticsAddress(frame::Request& req) {
    auto talent = utils::GetTalentIdFromSession(req);
    if (!talent.ok()) return Fail(-1, "Update talent address failed");
    model::TaskLogisticsAddress in;
    if (!req.parse(in).empty()) return Fail(-2, "params error");

    // The talent id in the snapshot comes from the session, not from the request body.
    model::TaskAddressSnap snap;
    snap.talent_id = talent.value;
    snap.region_code = in.region_code;
    snap.detail_addr = in.detail_addr;
    snap.phone_number = in.phone_number;
    snap.receiver_name = in.receiver_name;
    std::string text;
    try {
        text = common::serialize(common::to_json(snap));
    } catch (const std::exception&) {
        return Fail(-3, "encode delivery address snap failed");
    }

    // Only a task of the signed-in talent can get another address.
    const auto& c = dao::BrovikTaskInfo.Columns;
    // The count and the update share this condition, so they address the same task. The count is
    // what detects an unknown or foreign task; the update's result is checked for errors only, not
    // for how many rows it touched.
    auto own = dao::BrovikTaskInfo.Ctx().Where(c.TaskId, in.task_id).Where(c.TalentId, talent.value);
    auto n = own.Count();
    if (!n.ok() || *n == 0) return Fail(-4, "update failed");
    if (auto up = own.Update(db::Map{{std::string(c.TalentPostAddrSnap), text}}); !up.ok()) return Fail(-4, "update failed");
    return model::Ok();
}

model::TalentHttpResult GetTaskLogisticsInfo(frame::Request& req) {
    auto talent = utils::GetTalentIdFromSession(req);
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    // A request without task_id is not refused: the query runs with "-1".
    const std::string task_id = req.query_string("task_id", "-1");

    // Another talent's task shows like a task without logistics.
    std::optional<model::BrovikTaskLogistics> row;
    auto st = dao::BrovikTaskLogistics.Ctx()
                  .Where("task_id = ? and task_id in (select task_id from brovik_task_info where talent_id = ?)",
                         task_id, talent.value)
                  .Scan(row);
    if (!st.ok()) return Fail(-1, "Get logistics info failed");
    // Finding no row is still a success, answered with the JSON of an empty optional.
    return model::Ok(common::to_json(row));
}

}  // namespace brovik_task_service
