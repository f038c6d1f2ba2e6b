/*
 * Lists the columns of recruit_strategy and the object queries on them start from.
 */
#pragma once
// Data-access object of the table recruit_strategy.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct RecruitStrategyColumns {
    // Both recruit_strategy_id and strategy_id exist; brovik_task_info has only strategy_id.
    std::string_view RecruitStrategyId = "recruit_strategy_id";
    std::string_view FeeForm = "fee_form";
    std::string_view StrategyId = "strategy_id";
    std::string_view FollowersLow = "followers_low";
    std::string_view FollowersUp = "followers_up";
    std::string_view RecruitNumber = "recruit_number";
    // Four more offer columns follow, from t_offer to total_offer, so the full name matters when
    // choosing one.
    std::string_view Offer = "offer";
    std::string_view TOffer = "t_offer";
    std::string_view ProjectId = "project_id";
    std::string_view ServiceCharge = "service_charge";
    // The selected, waiting, delivered, signed and finish numbers are stored separately, and
    // nothing in this struct keeps their sums in step.
    std::string_view SelectedNumber = "selected_number";
    std::string_view WaitingNumber = "waiting_number";
    std::string_view DeliveredNumber = "delivered_number";
    std::string_view SignedNumber = "signed_number";
    std::string_view MaxOffer = "max_offer";
    std::string_view MinOffer = "min_offer";
    std::string_view FanNumber = "fan_number";
    // The play, like, collect and comment names also occur in brovvik_data_info.
    std::string_view PlayNumber = "play_number";
    std::string_view LikeNumber = "like_number";
    std::string_view CollectNumber = "collect_number";
    std::string_view CommentNumber = "comment_number";
    std::string_view FinishNumber = "finish_number";
    std::string_view TotalOffer = "total_offer";
};

inline const db::Dao<RecruitStrategyColumns> RecruitStrategy{"recruit_strategy"};

}  // namespace dao
