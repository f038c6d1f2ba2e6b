#pragma once
// The four deliverables of a task (script, sketch, published link, performance data):
// save a version (Add), hand it in (Submit), the reviewed history (Get) and the pending
// version (GetUnSubmit). Every operation acts only on a task of the signed-in talent.
#include <cstddef>

#include "app/model/talent_http_result.hpp"
#include "frame/request.hpp"

namespace brovik_task_service {

// POST /brovik/c/t/p/add-task-{script,sketch,link,data}
model::TalentHttpResult AddTaskScript(frame::Request& req);
model::TalentHttpResult AddTaskSketch(frame::Request& req);
model::TalentHttpResult AddTaskLink(frame::Request& req);
model::TalentHttpResult AddTaskData(frame::Request& req);
// Pictures one sketch version may carry; more answer -1 and write nothing.
inline constexpr std::size_t kMaxSketchPictures = 50;

// GET /brovik/c/t/g/submit-task-{script,sketch,link,data}?task_id=
model::TalentHttpResult SubmitTaskScript(frame::Request& req);
model::TalentHttpResult SubmitTaskSketch(frame::Request& req);
model::TalentHttpResult SubmitTaskLink(frame::Request& req);
model::TalentHttpResult SubmitTaskData(frame::Request& req);

// GET /brovik/c/t/g/get-task-{script,sketch,link,data}?task_id=
model::TalentHttpResult GetTaskScript(frame::Request& req);
model::TalentHttpResult GetTaskSketch(frame::Request& req);
model::TalentHttpResult GetTaskLink(frame::Request& req);
model::TalentHttpResult GetTaskData(frame::Request& req);

// GET /brovik/c/t/g/get-unsubmit-task-{script,sketch,link,data}?task_id=
model::TalentHttpResult GetUnSubmitTaskScript(frame::Request& req);
model::TalentHttpResult GetUnSubmitTaskSketch(frame::Request& req);
model::TalentHttpResult GetUnSubmitTaskLink(frame::Request& req);
model::TalentHttpResult GetUnSubmitTaskData(frame::Request& req);

}  // namespace brovik_task_service
