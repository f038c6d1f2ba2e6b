#pragma once
// Assignments of sales tasks: the talent hands in proof of the promotion (a link and a
// picture), and lists the reviewed assignments. Answers use the api envelope.
#include <boost/json/value.hpp>

#include "app/operation.hpp"
#include "app/selection/records.hpp"
#include "frame/login.hpp"

namespace selection {

// POST /brovik/c/api/t/assignment/add: records the assignment of a sales task of the
// signed-in talent (the review columns at their initial values), moves the task to the
// assignment stage, logs it and sends the talent message 29. data {} on success.
// The body is read as the row (its id is not taken from it).
app::Result<> AddAssignment(const frame::Login& login, const app::Parsed<model::BrovvikAssignmentInfo>& in);
// GET /brovik/c/api/t/assignment/list: the reviewed assignments of the signed-in talent's
// sales tasks, oldest hand-in first.
app::Result<ListAssignmentRes> ListAssignment(const frame::Login& login);

}  // namespace selection
