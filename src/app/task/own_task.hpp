#pragma once
// The task of the signed-in talent, as the task operations read it.
#include <string>
#include <string_view>

#include <boost/describe.hpp>

#include "app/model/project_tables.hpp"
#include "db/db.hpp"
#include "frame/login.hpp"

namespace task {

// The parameter of the operations on one task of the talent.
struct TaskIdParam {
    std::string task_id;
};
BOOST_DESCRIBE_STRUCT(TaskIdParam, (), (task_id))

// Reads the task `task_id` when it belongs to the talent of `login` (one statement); given a
// transaction, in it and under a row lock. Not signed in: an error with the login's failure
// text; unknown task or another talent's task: no_rows.
db::Result<model::BrovikTaskInfo> LoadOwnTask(const frame::Login& login, const std::string& task_id,
                                              db::Tx* lock_in = nullptr);

// The column `column` of the task's project (a project that is gone: no_rows); given a
// transaction, read in it.
db::Result<model::ProjectInfo> LoadTaskProject(const model::BrovikTaskInfo& task, std::string_view column,
                                               db::Tx* tx = nullptr);

// The rows of a table through its data-access object, as a plain function (the tables of
// the deliverables and of the automatic stage times are picked from lists of these).
template <const auto& Dao>
db::Query rows_of() {
    return Dao.Ctx();
}

}  // namespace task
