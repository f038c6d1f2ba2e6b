#pragma once
// Deadlines of the deliverables: a number of hours (the project's info_auto_task row)
// after the event that makes a deliverable due, stored where the deadline processing of
// the other programs reads it.
#include "app/model/talent_http_result.hpp"
#include "common/datetime.hpp"
#include "frame/request.hpp"

namespace brovik_task_service {

// POST /brovik/c/t/p/get-auto-time  {task_id, type 1..10}
model::TalentHttpResult GetAutoTime(frame::Request& req);

// `t` plus a whole number of hours (negative allowed), exact: no calendar or daylight rules.
common::Timestamp AddHours(const common::Timestamp& t, long long hours);

}  // namespace brovik_task_service
