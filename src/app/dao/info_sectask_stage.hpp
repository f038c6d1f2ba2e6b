#pragma once
// Data-access object of the table info_sectask_stage.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct InfoSectaskStageColumns {
    std::string_view TaskStageId = "task_stage_id";
    std::string_view TaskStage = "task_stage";
};

inline const db::Dao<InfoSectaskStageColumns> InfoSectaskStage{"info_sectask_stage"};

}  // namespace dao
