#pragma once
// Data-access object of the table brovvik_task_log.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct BrovvikTaskLogColumns {
    std::string_view LogId = "log_id";
    std::string_view TaskId = "task_id";
    std::string_view Content = "content";
    std::string_view LogAt = "log_at";
};

inline const db::Dao<BrovvikTaskLogColumns> BrovvikTaskLog{"brovvik_task_log"};

}  // namespace dao
