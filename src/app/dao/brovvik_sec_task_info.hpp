/*
 * Describes brovvik_sec_task_info to query code: its columns as named strings and one object
 * carrying the table name. Many names match those of brovik_task_info, but the two structs are
 * unrelated types and have to be kept in step by hand.
 */
#pragma once
// Data-access object of the table brovvik_sec_task_info.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct BrovvikSecTaskInfoColumns {
    // The table has both id and task_id; brovik_task_info has only the latter.
    std::string_view Id = "id";
    std::string_view TaskId = "task_id";
    std::string_view SelectionId = "selection_id";
    std::string_view ProductId = "product_id";
    std::string_view TalentId = "talent_id";
    std::string_view AccountId = "account_id";
    std::string_view PlatformId = "platform_id";
    std::string_view TalentPlatformInfoSnap = "talent_platform_info_snap";
    std::string_view TalentPersonalInfoSnap = "talent_personal_info_snap";
    std::string_view TalentPostAddrSnap = "talent_post_addr_snap";
    std::string_view TaskReward = "task_reward";
    std::string_view TalentPayment = "talent_payment";
    // Payment and reward each have a paid flag of their own, so checking one does not settle the
    // other.
    std::string_view IsPayPayment = "is_pay_payment";
    std::string_view IsPayReward = "is_pay_reward";
    std::string_view TaskMode = "task_mode";
    std::string_view SampleMode = "sample_mode";
    std::string_view TaskStatus = "task_status";
    std::string_view TaskStage = "task_stage";
    // Free and reward stages are columns besides task_stage, not values of it.
    std::string_view FreeStage = "free_stage";
    std::string_view RewardStage = "reward_stage";
    std::string_view CreateDate = "create_date";
    std::string_view SelectDate = "select_date";
    std::string_view DeliveryDate = "delivery_date";
    std::string_view CompleteDate = "complete_date";
    std::string_view WithdrawDate = "withdraw_date";
    std::string_view CompleteStatus = "complete_status";
    std::string_view LogisticsStatus = "logistics_status";
    std::string_view AssignmentStatus = "assignment_status";
    std::string_view UpdateAt = "update_at";
    std::string_view WithdrawStatus = "withdraw_status";
    std::string_view LeadTeamId = "lead_team_id";
    std::string_view TeamId = "team_id";
    std::string_view TeamIncome = "team_income";
    std::string_view TeamPoint = "team_point";
    std::string_view FansNum = "fans_num";
    // Three sale columns follow one another with similar names; they are all string views, so
    // mixing them up compiles.
    std::string_view SaleNum = "sale_num";
    std::string_view SaleActual = "sale_actual";
    std::string_view SaleNumAll = "sale_num_all";
    std::string_view TaskDdl = "task_ddl";
};

inline const db::Dao<BrovvikSecTaskInfoColumns> BrovvikSecTaskInfo{"brovvik_sec_task_info"};

}  // namespace dao
