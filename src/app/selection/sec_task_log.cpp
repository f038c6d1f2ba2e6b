#include "app/selection/sec_task_log.hpp"

#include "app/selection/records.hpp"

namespace selection {

db::Status AddSecTaskLog(const std::string& task_id, const std::string& content, const common::Timestamp& log_at) {
    AddSecTaskLogReq line{task_id, content, log_at};
    return db::Table<AddSecTaskLogReq>().Insert(line);
}

}  // namespace selection
