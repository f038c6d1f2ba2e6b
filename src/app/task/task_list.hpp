#pragma once
// The talent's tasks: the list split into tabs, the list of tasks awaiting one deliverable,
// the counters, and one task's detail. All read only.
#include <boost/describe.hpp>
#include <boost/json/value.hpp>

#include "app/operation.hpp"
#include "app/task/own_task.hpp"
#include "app/task/task_stage.hpp"
#include "frame/login.hpp"

namespace task {

// The stage key of the execution list (read with common::lenient_int:
// a text that is not a number is 0, a fraction is cut off).
struct ExeTaskQuery {
    boost::json::value taskStage;
};
BOOST_DESCRIBE_STRUCT(ExeTaskQuery, (), (taskStage))

// GET /brovik/c/t/g/get-task-brief-list: data = TaskInfoBriefList, written as text.
app::Result<app::JsonText> GetTaskBriefList(const frame::Login& login);
// GET /brovik/c/t/g/get-task-exe-list?taskStage=1..4 (script, sketch, link, data awaited: the
// deliverable groups of model::kTaskStageGroups); any other key is refused
app::Result<app::JsonText> GetExeTaskBriefList(const frame::Login& login, const app::QueryParsed<ExeTaskQuery>& in);
// GET /brovik/c/t/g/get-task-exe-num: data = the task count of each stage, or null.
app::Result<> GetExeTaskNum(const frame::Login& login);
// GET /brovik/c/t/g/get-task-num
app::Result<TaskNum> GetTaskNum(const frame::Login& login);
// GET /brovik/c/t/g/get-task-detail?task_id=
app::Result<TaskDetail> GetTaskDetail(const frame::Login& login, const app::QueryParsed<TaskIdParam>& in);

}  // namespace task
