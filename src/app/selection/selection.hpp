#pragma once
// The selection of a sales task.
#include <string>

#include "app/model/selection_tables.hpp"
#include "db/db.hpp"

namespace selection {

// The selection row of the talent's sales task `task_id`, read in the transaction tx. A
// missing sales task or selection is the error "sql: no rows in result set".
db::Result<model::BrovvikSelectionInfo> GetDetailByTaskId(db::Tx& tx, const std::string& task_id,
                                                          const std::string& talent_id);

}  // namespace selection
