/*
 * Loads the signed-in talent's task, or one column of a task's project, optionally inside the
 * caller's transaction. A missing row and a failed query come back as different statuses.
 */
#include "app/task/own_task.hpp"

#include <optional>

#include "app/dao/brovik_task_info.hpp"
#include "app/dao/project_info.hpp"

namespace task {

db::Result<model::BrovikTaskInfo> LoadOwnTask(const frame::Login& login, const std::string& task_id,
                                              db::Tx* lock_in) {
    auto talent = login.talent_id();
    if (!talent.ok()) return db::Status::Error(talent.error().message);
    const auto& c = dao::BrovikTaskInfo.Columns;
    std::optional<model::BrovikTaskInfo> task;
    auto q = dao::BrovikTaskInfo.Ctx().Where(c.TaskId, task_id).Where(c.TalentId, *talent);
    // The row lock lasts until the caller's transaction ends, so its later writes rest on the row
    // as read here.
    if (lock_in) q = q.Tx(*lock_in).ForUpdate();
    auto st = q.Scan(task);
    if (!st.ok()) return st;
    // An empty optional after a good read means no row matched both ids.
    if (!task) return db::ErrNoRows;
    return std::move(*task);
}

db::Result<model::ProjectInfo> LoadTaskProject(const model::BrovikTaskInfo& task, std::string_view column,
                                               db::Tx* tx) {
    model::ProjectInfo project;
    const auto& c = dao::ProjectInfo.Columns;
    auto q = dao::ProjectInfo.Ctx().Fields(column).Where(c.ProjectId, task.project_id);
    if (tx) q = q.Tx(*tx);
    if (auto st = q.Scan(project); !st.ok()) return st;
    return project;
}

}  // namespace task
