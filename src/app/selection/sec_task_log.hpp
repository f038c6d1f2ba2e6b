#pragma once
// The sales-task log: one line per event of a sales task.
#include <string>

#include "common/datetime.hpp"
#include "db/db.hpp"

namespace selection {

// Adds one line to the task log, in the transaction tx.
db::Status AddSecTaskLog(db::Tx& tx, const std::string& task_id, const std::string& content,
                         const common::Timestamp& log_at);

}  // namespace selection
