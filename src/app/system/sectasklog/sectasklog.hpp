#pragma once
// The sales-task log: one line per event of a sales task.
#include <string>

#include "common/datetime.hpp"
#include "db/db.hpp"

namespace sectasklog {

// Adds one line to the task log.
db::Status Add(const std::string& task_id, const std::string& content, const common::Timestamp& log_at);

}  // namespace sectasklog
