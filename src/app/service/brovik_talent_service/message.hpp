#pragma once
// The talent's message centre (rows of brovvik_message_info; deleting only marks a row)
// and the history of a task (rows of brovvik_task_log).
#include "app/model/talent_http_result.hpp"
#include "frame/request.hpp"

namespace brovik_talent_service {

// GET /brovik/c/t/g/get-message: data = the talent's messages not deleted, newest first.
model::TalentHttpResult GetMessage(frame::Request& req);
// GET /brovik/c/t/g/has-un-read-message: data = number of unread messages (deleted ones too).
model::TalentHttpResult HasUnReadMessage(frame::Request& req);
// POST /brovik/c/t/p/set-message-read: every message of the talent becomes read.
model::TalentHttpResult SetMessageRead(frame::Request& req);
// POST /brovik/c/t/p/delete-message: marks one message of the talent deleted.
model::TalentHttpResult DeleteMessage(frame::Request& req);
// GET /brovik/c/t/g/get-task-log?task_id=: the log of a task or sales task of the talent,
// oldest first; null for any other task.
model::TalentHttpResult GetTaskLog(frame::Request& req);

}  // namespace brovik_talent_service
