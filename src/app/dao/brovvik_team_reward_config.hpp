/*
 * Supplies the column names of brovvik_team_reward_config to query code.
 */
#pragma once
// Data-access object of the table brovvik_team_reward_config.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct BrovvikTeamRewardConfigColumns {
    std::string_view Id = "id";
    std::string_view ProjectType = "project_type";
    std::string_view Platform = "platform";
    std::string_view TaskForm = "task_form";
    std::string_view ContentForm = "content_form";
    std::string_view RewardReason = "reward_reason";
    // Point and money are separate columns, so a reward made up of both needs two fields read;
    // brovik_talent_info also has a column called point.
    std::string_view Point = "point";
    std::string_view Money = "money";
    std::string_view CreateAt = "create_at";
};

inline const db::Dao<BrovvikTeamRewardConfigColumns> BrovvikTeamRewardConfig{"brovvik_team_reward_config"};

}  // namespace dao
