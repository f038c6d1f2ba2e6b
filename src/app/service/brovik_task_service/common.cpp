/*
 * Loads a task for the signed-in talent by matching task id and talent id in one query, so another
 * talent's task looks just like an unknown one.
 */
#include "app/service/brovik_task_service/common.hpp"

#include "app/dao/brovik_task_info.hpp"
#include "app/utils/session_talent_info.hpp"

namespace brovik_task_service {

db::Status LoadOwnTask(frame::Request& req, const std::string& task_id, std::optional<model::BrovikTaskInfo>& task) {
    task.reset();
    auto talent = utils::GetTalentIdFromSession(req);
    if (!talent.ok()) return db::Status::Error(talent.error);
    const auto& c = dao::BrovikTaskInfo.Columns;
    auto st = dao::BrovikTaskInfo.Ctx().Where(c.TaskId, task_id).Where(c.TalentId, talent.value).Scan(task);
    if (!st.ok()) return st;
    // The scan can succeed without finding a row.
    if (!task) return db::ErrNoRows;
    return {};
}

}  // namespace brovik_task_service
