#pragma once
// Helpers shared by the operations of brovik_task_service.
#include <optional>
#include <string>

#include "app/model/project_tables.hpp"
#include "db/db.hpp"
#include "frame/request.hpp"

namespace brovik_task_service {

// Reads the task `task_id` when it belongs to the talent signed in on this request (one
// statement). Not signed in, unknown task or another talent's task: an error status
// (no_rows for the last two) and `task` stays empty.
db::Status LoadOwnTask(frame::Request& req, const std::string& task_id, std::optional<model::BrovikTaskInfo>& task);

}  // namespace brovik_task_service
