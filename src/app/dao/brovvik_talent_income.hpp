/*
 * Lists the columns of brovvik_talent_income for queries and links them to the table name.
 */
#pragma once
// Data-access object of the table brovvik_talent_income.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct BrovvikTalentIncomeColumns {
    std::string_view Id = "id";
    std::string_view TalentId = "talent_id";
    std::string_view ProjectId = "project_id";
    std::string_view SelectionId = "selection_id";
    std::string_view TaskId = "task_id";
    // Written as one word; brovvik_sec_task_info has no column of this name, only id and task_id.
    std::string_view SectaskId = "sectask_id";
    std::string_view BrandName = "brand_name";
    std::string_view TaskName = "task_name";
    std::string_view TeamId = "team_id";
    // brovik_talent_info also has an income column, so a statement over both tables must qualify
    // it.
    std::string_view Income = "income";
    std::string_view IncomeType = "income_type";
    std::string_view WithdrawStatus = "withdraw_status";
    std::string_view IncomeAt = "income_at";
    std::string_view WithdrawAt = "withdraw_at";
    std::string_view PhotoUrl = "photo_url";
    // Separate from income_type above.
    std::string_view Type = "type";
};

inline const db::Dao<BrovvikTalentIncomeColumns> BrovvikTalentIncome{"brovvik_talent_income"};

}  // namespace dao
