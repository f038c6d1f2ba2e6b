#include "app/utils/task_log.hpp"

#include "app/dao/brovvik_task_log.hpp"
#include "app/model/project_tables.hpp"

namespace utils {

db::Status AddTaskLog(db::Tx& tx, const std::string& task_id, const std::string& content,
                      const common::Timestamp& log_at) {
    model::BrovvikTaskLog line;  // log_id 0: the database gives the line its id
    line.task_id = task_id;
    line.content = content;
    line.log_at = log_at;
    return dao::BrovvikTaskLog.Ctx().Tx(tx).Insert(line);
}

}  // namespace utils
