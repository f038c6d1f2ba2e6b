/*
 * Names the columns of brovvik_talent_point_record and the table they belong to.
 */
#pragma once
// Data-access object of the table brovvik_talent_point_record.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct BrovvikTalentPointRecordColumns {
    std::string_view Id = "id";
    std::string_view TalentId = "talent_id";
    std::string_view PointIncome = "point_income";
    std::string_view IncomeSource = "income_source";
    // Source and source id are two columns; an id alone does not say which source it came from.
    std::string_view IncomeSourceId = "income_source_id";
    std::string_view IncomeAt = "income_at";
};

inline const db::Dao<BrovvikTalentPointRecordColumns> BrovvikTalentPointRecord{"brovvik_talent_point_record"};

}  // namespace dao
