/*
 * Lists the columns of brovik_task_info and binds them to the table name in one shared object. The
 * struct holds names only; rows and their values are carried by other types.
 */
#pragma once
// Data-access object of the table brovik_task_info.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct BrovikTaskInfoColumns {
    // The same string names a column in the logistics, data, link, script, sketch and log tables,
    // so a query joining any of them to this one has to qualify it.
    std::string_view TaskId = "task_id";
    std::string_view ProjectId = "project_id";
    std::string_view TalentId = "talent_id";
    std::string_view AccountId = "account_id";
    std::string_view StrategyId = "strategy_id";
    // This and the next two snapshot names recur unchanged in brovvik_sec_task_info; renaming one
    // here leaves the other struct untouched.
    std::string_view TalentPlatformInfoSnap = "talent_platform_info_snap";
    std::string_view TalentPersonalInfoSnap = "talent_personal_info_snap";
    std::string_view TalentPostAddrSnap = "talent_post_addr_snap";
    std::string_view TaskReward = "task_reward";
    std::string_view SettleAmount = "settle_amount";
    std::string_view AllPayment = "all_payment";
    std::string_view RealPayment = "real_payment";
    std::string_view ServiceRate = "service_rate";
    std::string_view ServiceCharge = "service_charge";
    std::string_view FeeForm = "fee_form";
    std::string_view ErrBreakRate = "err_break_rate";
    std::string_view ScriptBreakRate = "script_break_rate";
    std::string_view SketchBreakRate = "sketch_break_rate";
    std::string_view LinkBreakRate = "link_break_rate";
    std::string_view DataBreakRate = "data_break_rate";
    // Stage and status are two columns, and a condition on one does not cover the other.
    std::string_view TaskStage = "task_stage";
    std::string_view TaskStatus = "task_status";
    std::string_view LogisticsStatus = "logistics_status";
    std::string_view ScriptStatus = "script_status";
    std::string_view SketchStatus = "sketch_status";
    std::string_view LinkStatus = "link_status";
    std::string_view DataStatus = "data_status";
    std::string_view CompleteStatus = "complete_status";
    // Spelt update_at, whereas project_info and brovvik_selection_info use updated_at; the member
    // names differ in the same way, UpdateAt against UpdatedAt.
    std::string_view UpdateAt = "update_at";
    std::string_view CreateDate = "create_date";
    std::string_view SelectDate = "select_date";
    std::string_view DeliveryDate = "delivery_date";
    std::string_view CompleteDate = "complete_date";
    std::string_view WithdrawDate = "withdraw_date";
    std::string_view CurDefaultType = "cur_default_type";
    std::string_view WithdrawStatus = "withdraw_status";
    std::string_view LeadTeamId = "lead_team_id";
    std::string_view TeamId = "team_id";
    std::string_view SettleStatus = "settle_status";
    std::string_view TeamIncome = "team_income";
    std::string_view TeamPoint = "team_point";
    std::string_view CurBreakAt = "cur_break_at";
};

inline const db::Dao<BrovikTaskInfoColumns> BrovikTaskInfo{"brovik_task_info"};

}  // namespace dao
