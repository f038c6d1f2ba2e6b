#pragma once
// The talent's tasks: the list split into tabs, the list of tasks awaiting one deliverable,
// the counters, and one task's detail. All read only.
#include "app/model/talent_http_result.hpp"
#include "frame/request.hpp"

namespace brovik_task_service {

// GET /brovik/c/t/g/get-task-brief-list
model::TalentHttpResult GetTaskBriefList(frame::Request& req);
// GET /brovik/c/t/g/get-task-exe-list?taskStage=1..4 (script, sketch, link, data awaited)
model::TalentHttpResult GetExeTaskBriefList(frame::Request& req);
// GET /brovik/c/t/g/get-task-exe-num
model::TalentHttpResult GetExeTaskNum(frame::Request& req);
// GET /brovik/c/t/g/get-task-num
model::TalentHttpResult GetTaskNum(frame::Request& req);
// GET /brovik/c/t/g/get-task-detail?task_id=
model::TalentHttpResult GetTaskDetail(frame::Request& req);

// Stage awaited by a key of the execution list: 1..4 -> 7, 9, 11, 13; anything else 0 (refused).
int ExeTaskStage(long long key);

}  // namespace brovik_task_service
