/*
 * Stores a delivery address in one task and reads that task's logistics row. Both operations take
 * the talent id from the login first and put it into their SQL condition next to the task id of
 * the request, so a task id alone reaches nothing of another talent. The address goes into the
 * task as one encoded text.
 */
#include "app/task/task_logistics.hpp"

#include <string>

#include "app/dao/brovik_task_info.hpp"
#include "app/dao/brovik_task_logistics.hpp"
#include "app/model/talent_tables.hpp"
#include "app/utils/snapshot.hpp"
#include "db/db.hpp"

namespace task {

app::Result<> OnUpdateLogisticsAddress(const frame::Login& login, const app::Parsed<TaskLogisticsAddress>& in) {
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-1, "Update talent address failed");
    if (!in.ok()) return app::Fail(-2, "params error");

    // The address stored in the task: a delivery address row of the talent, without its id.
    model::BrovikTalentDeliveryAddress snap;
    snap.talent_id = *talent;
    snap.region_code = in->region_code;
    snap.detail_addr = in->detail_addr;
    snap.phone_number = in->phone_number;
    snap.receiver_name = in->receiver_name;
    auto text = utils::EncodeSnap(snap);
    if (!text) return app::Fail(-3, "encode delivery address snap failed");

    // Only a task of the signed-in talent can get another address.
    const auto& c = dao::BrovikTaskInfo.Columns;
    auto own = dao::BrovikTaskInfo.Ctx().Where(c.TaskId, in->task_id).Where(c.TalentId, *talent);
    // An UPDATE that matches no row is no error in SQL, so this count is what turns an unknown
    // task id, or one of another talent, into -4.
    auto n = own.Count();
    if (!n.ok() || *n == 0) return app::Fail(-4, "update failed");
    if (auto up = own.Update(db::Map{{std::string(c.TalentPostAddrSnap), *text}}); !up.ok())
        return app::Fail(-4, "update failed");
    return app::Ok();
}

app::Result<std::optional<model::BrovikTaskLogistics>> GetTaskLogisticsInfo(
    const frame::Login& login, const app::QueryParsed<TaskLogisticsQuery>& in) {
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-1, "Get talent info failed");

    // Another talent's task shows like a task without logistics.
    std::optional<model::BrovikTaskLogistics> row;
    // The talent is matched through brovik_task_info, in the same statement that reads the
    // logistics row.
    auto st = dao::BrovikTaskLogistics.Ctx()
                  .Where("task_id = ? and task_id in (select task_id from brovik_task_info where talent_id = ?)",
                         in->task_id, *talent)
                  .Scan(row);
    // Only a failed query ends here; no matching row leaves the optional empty, which is answered
    // as null.
    if (!st.ok()) return app::Fail(-1, "Get logistics info failed");
    return app::Ok(std::move(row));
}

}  // namespace task
