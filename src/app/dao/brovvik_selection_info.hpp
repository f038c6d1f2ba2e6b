/*
 * Carries the column names of brovvik_selection_info and the shared object for queries on it.
 */
#pragma once
// Data-access object of the table brovvik_selection_info.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct BrovvikSelectionInfoColumns {
    std::string_view SelectionId = "selection_id";
    std::string_view SelectionName = "selection_name";
    std::string_view EnterpriseId = "enterprise_id";
    std::string_view ProductId = "product_id";
    std::string_view ProductCategory = "product_category";
    std::string_view ContentType = "content_type";
    // The table also has a plain status column; the two members have the same type, so the
    // compiler cannot catch one used for the other.
    std::string_view SelectionStatus = "selection_status";
    std::string_view Status = "status";
    std::string_view TaskMode = "task_mode";
    // Named platform here, against platform_id in brovvik_sec_task_info.
    std::string_view Platform = "platform";
    std::string_view SampleMode = "sample_mode";
    std::string_view ProductUrl = "product_url";
    // Sample and remaining numbers are separate columns, so code that changes one has to decide
    // about the other.
    std::string_view SampleNum = "sample_num";
    std::string_view RemainNum = "remain_num";
    std::string_view CommissionRate = "commission_rate";
    std::string_view EstimatedCost = "estimated_cost";
    std::string_view TaskReward = "task_reward";
    std::string_view SampleCondition = "sample_condition";
    std::string_view RewardCondition = "reward_condition";
    std::string_view SettlementAmount = "settlement_amount";
    std::string_view TaskDdl = "task_ddl";
    std::string_view Detail = "detail";
    // The product and photo snapshots are columns of this row, named as in project_info, and are
    // read without touching brovvik_product_photo.
    std::string_view ProductSnap = "product_snap";
    std::string_view ProductPhotoSnap = "product_photo_snap";
    std::string_view CreatedAt = "created_at";
    std::string_view UpdatedAt = "updated_at";
    std::string_view SubmitAt = "submit_at";
    std::string_view PassAt = "pass_at";
    std::string_view PayAt = "pay_at";
    std::string_view FinishAt = "finish_at";
    std::string_view FailReason = "fail_reason";
    std::string_view IsRead = "is_read";
    // info_auto_task has a column of the same name.
    std::string_view AutoTaskId = "auto_task_id";
    std::string_view AutoFailAt = "auto_fail_at";
};

inline const db::Dao<BrovvikSelectionInfoColumns> BrovvikSelectionInfo{"brovvik_selection_info"};

}  // namespace dao
