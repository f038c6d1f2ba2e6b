#pragma once
// The selection of a sales task.
#include <string>

#include "app/model/selection_tables.hpp"
#include "db/db.hpp"

namespace selection {

// The selection row of the sales task `task_id`. A missing sales task or selection is the
// error "sql: no rows in result set".
db::Result<model::BrovvikSelectionInfo> GetDetailByTaskId(const std::string& task_id);

}  // namespace selection
