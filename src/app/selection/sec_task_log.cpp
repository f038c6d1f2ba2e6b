/*
 * Writes a sales-task log line through the caller's transaction, so it is kept or rolled back with
 * the caller's other changes.
 */
#include "app/selection/sec_task_log.hpp"

#include "app/selection/records.hpp"

namespace selection {

db::Status AddSecTaskLog(db::Tx& tx, const std::string& task_id, const std::string& content,
                         const common::Timestamp& log_at) {
    AddSecTaskLogReq line{task_id, content, log_at};
    return tx.Table<AddSecTaskLogReq>().Insert(line);
}

}  // namespace selection
