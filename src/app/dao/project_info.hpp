/*
 * Presents the columns of project_info as C++ members and ties them to the table name in one
 * object shared by all includers.
 */
#pragma once
// Data-access object of the table project_info.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct ProjectInfoColumns {
    std::string_view ProjectId = "project_id";
    std::string_view ProjectName = "project_name";
    std::string_view ProjectStatus = "project_status";
    std::string_view ProjectType = "project_type";
    std::string_view ProjectPlatform = "project_platform";
    std::string_view ProjectForm = "project_form";
    std::string_view TalentType = "talent_type";
    std::string_view RecruitDdl = "recruit_ddl";
    std::string_view ContentType = "content_type";
    std::string_view ProjectDetail = "project_detail";
    // Applications and recruits are different columns; recruit_strategy uses recruit_number for
    // its own.
    std::string_view ApplyNum = "apply_num";
    std::string_view RecruitNum = "recruit_num";
    std::string_view EnterpriseId = "enterprise_id";
    std::string_view ProductId = "product_id";
    std::string_view CreatedAt = "created_at";
    // The literal is updated_at, not the update_at of the task tables.
    std::string_view UpdatedAt = "updated_at";
    std::string_view FeeForm = "fee_form";
    std::string_view AutoFailAt = "auto_fail_at";
    // Three neighbours start with auto_, two of them ids and one a time, but all are plain strings
    // here, so the compiler sees no difference.
    std::string_view AutoTaskId = "auto_task_id";
    std::string_view AutoDefaultId = "auto_default_id";
    std::string_view PaymentAmount = "payment_amount";
    std::string_view PayAt = "pay_at";
    std::string_view AutoScriptBreakAt = "auto_script_break_at";
    std::string_view AutoSketchBreakAt = "auto_sketch_break_at";
    std::string_view FailReason = "fail_reason";
    std::string_view PassAt = "pass_at";
    std::string_view FinishAt = "finish_at";
    // Estimated cost, payment amount and settlement amount are three columns; updating one leaves
    // the others unchanged.
    std::string_view EstimatedCost = "estimated_cost";
    std::string_view IsRead = "is_read";
    std::string_view SettlementAmount = "settlement_amount";
    std::string_view ProductSnap = "product_snap";
    std::string_view ProductPhotoSnap = "product_photo_snap";
    std::string_view SubmitAt = "submit_at";
};

// As an inline variable this is one object across the program, however many sources include the
// header.
inline const db::Dao<ProjectInfoColumns> ProjectInfo{"project_info"};

}  // namespace dao
