#pragma once
// The four deliverables of a task (script, sketch, published link, performance data):
// save a version (Add), hand it in (Submit), the reviewed history (Get) and the pending
// version (GetUnSubmit). Every operation acts only on a task of the signed-in talent.
#include <cstddef>
#include <vector>

#include "app/model/project_tables.hpp"
#include "app/operation.hpp"
#include "app/task/own_task.hpp"
#include "app/task/task_stage.hpp"
#include "frame/login.hpp"

namespace task {

// POST /brovik/c/t/p/add-task-{script,sketch,link,data}
app::Result<> AddTaskScript(const frame::Login& login, const app::Parsed<AddTaskScriptRequest>& in);
app::Result<> AddTaskSketch(const frame::Login& login, const app::Parsed<AddTaskSketchRequest>& in);
app::Result<> AddTaskLink(const frame::Login& login, const app::Parsed<AddTaskLinkRequest>& in);
app::Result<> AddTaskData(const frame::Login& login, const app::Parsed<AddTaskDataRequest>& in);
// Pictures one sketch version may carry; more answer -1 and write nothing.
inline constexpr std::size_t kMaxSketchPictures = 50;

// The request of the operations below: the task id, read whatever its form (a list names no task).
using TaskIn = app::Parsed<TaskIdParam>;
// A task's versions of one deliverable.
template <class Rec>
using Versions = app::Result<std::vector<Rec>>;

// GET /brovik/c/t/g/submit-task-{script,sketch,link,data}?task_id=
app::Result<> SubmitTaskScript(const frame::Login& login, const TaskIn& in);
app::Result<> SubmitTaskSketch(const frame::Login& login, const TaskIn& in);
app::Result<> SubmitTaskLink(const frame::Login& login, const TaskIn& in);
app::Result<> SubmitTaskData(const frame::Login& login, const TaskIn& in);

// GET /brovik/c/t/g/get-task-{script,sketch,link,data}?task_id=: the reviewed versions, or null.
Versions<model::BrovvikScriptInfo> GetTaskScript(const frame::Login& login, const TaskIn& in);
Versions<TaskSketchInfo> GetTaskSketch(const frame::Login& login, const TaskIn& in);
Versions<model::BrovvikLinkInfo> GetTaskLink(const frame::Login& login, const TaskIn& in);
Versions<model::BrovvikDataInfo> GetTaskData(const frame::Login& login, const TaskIn& in);

// GET /brovik/c/t/g/get-unsubmit-task-{script,sketch,link,data}?task_id=: the pending version, or null.
app::Result<model::BrovvikScriptInfo> GetUnSubmitTaskScript(const frame::Login& login, const TaskIn& in);
app::Result<TaskSketchInfo> GetUnSubmitTaskSketch(const frame::Login& login, const TaskIn& in);
app::Result<model::BrovvikLinkInfo> GetUnSubmitTaskLink(const frame::Login& login, const TaskIn& in);
app::Result<model::BrovvikDataInfo> GetUnSubmitTaskData(const frame::Login& login, const TaskIn& in);

}  // namespace task
