/*
 * Puts the column names of brovvik_talent_team within reach of queries, along with the table's
 * shared object.
 */
#pragma once
// Data-access object of the table brovvik_talent_team.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct BrovvikTalentTeamColumns {
    std::string_view Id = "id";
    // The row has its own id besides team_id, so the two must not be swapped in a condition.
    std::string_view TeamId = "team_id";
    std::string_view TalentId = "talent_id";
    // The literal is leader_tid, while the task tables have lead_team_id.
    std::string_view LeaderTid = "leader_tid";
    std::string_view ProjectId = "project_id";
    std::string_view SelectionId = "selection_id";
    std::string_view ProjectType = "project_type";
    std::string_view ProjectName = "project_name";
    std::string_view ProjectPhoto = "project_photo";
    std::string_view Platform = "platform";
    std::string_view TeamStatus = "team_status";
    // Applications, successes and ends are counted in three columns, which nothing at this level
    // keeps consistent with each other.
    std::string_view NumApply = "num_apply";
    std::string_view NumApplySuccess = "num_apply_success";
    std::string_view NumEnd = "num_end";
    std::string_view PointIncome = "point_income";
    std::string_view MoneyIncome = "money_income";
    std::string_view CreateAt = "create_at";
    std::string_view EndAt = "end_at";
};

inline const db::Dao<BrovvikTalentTeamColumns> BrovvikTalentTeam{"brovvik_talent_team"};

}  // namespace dao
