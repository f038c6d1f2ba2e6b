#pragma once
// Deadlines of the deliverables: a number of hours (the project's info_auto_task row)
// after the event that makes a deliverable due, stored where the deadline processing of
// the other programs reads it.
#include "app/operation.hpp"
#include "app/task/task_stage.hpp"
#include "common/datetime.hpp"
#include "frame/login.hpp"

namespace task {

// POST /brovik/c/t/p/get-auto-time  {task_id, type 1..10}: data = the deadline set.
app::Result<> GetAutoTime(const frame::Login& login, const app::Parsed<GetAutoTimeReq>& in);

// `t` plus a whole number of hours (negative allowed), exact: no calendar or daylight rules.
common::Timestamp AddHours(const common::Timestamp& t, long long hours);

}  // namespace task
