#pragma once
// The history of a task or a sales task (rows of brovvik_task_log): the one writer of its lines.
#include <string>

#include "common/datetime.hpp"
#include "db/db.hpp"

namespace utils {

// Adds one line to the task log, in the transaction tx.
db::Status AddTaskLog(db::Tx& tx, const std::string& task_id, const std::string& content,
                      const common::Timestamp& log_at);

}  // namespace utils
