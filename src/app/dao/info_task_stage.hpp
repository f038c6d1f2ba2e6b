#pragma once
// Data-access object of the table info_task_stage.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct InfoTaskStageColumns {
    std::string_view TaskStageId = "task_stage_id";
    std::string_view TaskStage = "task_stage";
};

inline const db::Dao<InfoTaskStageColumns> InfoTaskStage{"info_task_stage"};

}  // namespace dao
