/*
 * Writes a sales-task log entry as a single row insert and hands the database status back
 * unchanged.
 */
#include "app/system/sectasklog/sectasklog.hpp"

#include "app/model/sectask.hpp"

namespace sectasklog {

db::Status Add(const std::string& task_id, const std::string& content, const common::Timestamp& log_at) {
    model::AddSecTaskLogReq line{task_id, content, log_at};
    return db::Table<model::AddSecTaskLogReq>().Insert(line);
}

}  // namespace sectasklog
