#pragma once
// The talent's message centre (rows of brovvik_message_info; deleting only marks a row)
// and the history of a task (rows of brovvik_task_log).
#include <cstdint>
#include <optional>
#include <vector>

#include <boost/describe.hpp>
#include <boost/json/value.hpp>

#include "app/model/project_tables.hpp"
#include "app/model/talent_tables.hpp"
#include "app/operation.hpp"
#include "frame/login.hpp"

namespace talent {

// message_id is the message row's id, not its template code.
struct DeleteMessageReq {
    std::int64_t message_id = 0;
};
BOOST_DESCRIBE_STRUCT(DeleteMessageReq, (), (message_id))

// task_id of the query string: matches an id stored as the text sent or as the decimal
// number the text reads as (any number or numeric text, a fraction truncated).
struct TaskLogQuery {
    boost::json::value task_id;  // null: absent
};
BOOST_DESCRIBE_STRUCT(TaskLogQuery, (), (task_id))

// GET /brovik/c/t/g/get-message: data = the talent's messages not deleted, newest first.
app::Result<std::optional<std::vector<model::BrovvikMessageInfo>>> GetMessage(const frame::Login& login);
// GET /brovik/c/t/g/has-un-read-message: data = number of unread messages (deleted ones too).
app::Result<std::int64_t> HasUnReadMessage(const frame::Login& login);
// POST /brovik/c/t/p/set-message-read: every message of the talent becomes read.
app::Result<> SetMessageRead(const frame::Login& login);
// POST /brovik/c/t/p/delete-message: marks one message of the talent deleted.
app::Result<> DeleteMessage(const frame::Login& login, const app::Parsed<DeleteMessageReq>& in);
// GET /brovik/c/t/g/get-task-log?task_id=: the log of a task or sales task of the talent,
// oldest first; null for any other task.
app::Result<std::optional<std::vector<model::BrovvikTaskLog>>> GetTaskLog(const frame::Login& login,
                                                                          const app::QueryParsed<TaskLogQuery>& in);

}  // namespace talent
