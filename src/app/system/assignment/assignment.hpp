#pragma once
// Assignments of sales tasks: the talent hands in proof of the promotion (a link and a
// picture), and lists the reviewed assignments. Answers use the JsonResponse envelope.
#include <optional>

#include "app/model/sectask.hpp"
#include "frame/request.hpp"
#include "library/response/response.hpp"

namespace assignment {

struct assignmentService {
    // Records the assignment of a sales task of the signed-in talent (the review columns at
    // their initial values), moves the task to the assignment stage, logs it and sends the
    // talent message 29. nullopt on success.
    std::optional<response::Error> Add(frame::Request& r, const model::AddAssignmentReq& in) const;
    // The reviewed assignments of the signed-in talent's sales tasks, oldest hand-in first.
    std::optional<response::Error> List(frame::Request& r, model::ListAssignmentRes& out) const;
};
inline constexpr assignmentService AssignmentService{};

// Handlers of assignmentApi.
// POST /brovik/c/api/t/assignment/add
void Add(frame::Request& r);
// GET /brovik/c/api/t/assignment/list
void List(frame::Request& r);

}  // namespace assignment
