/*
 * Makes the columns of brovvik_data_info available to queries as compile-checked members of one
 * shared object.
 */
#pragma once
// Data-access object of the table brovvik_data_info.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct BrovvikDataInfoColumns {
    std::string_view DataId = "data_id";
    std::string_view TaskId = "task_id";
    std::string_view PlayNumber = "play_number";
    std::string_view LikeNumber = "like_number";
    std::string_view CommentNumber = "comment_number";
    std::string_view CollectNumber = "collect_number";
    std::string_view PhotoUrl = "photo_url";
    std::string_view ReviseOpinion = "revise_opinion";
    // Submit, review and ok are three columns, so a state made up of them takes a condition on
    // each; the link, script and sketch tables repeat the same three names.
    std::string_view IsSubmit = "is_submit";
    std::string_view IsReview = "is_review";
    std::string_view IsOk = "is_ok";
    std::string_view CreateAt = "create_at";
    std::string_view SubmitAt = "submit_at";
    std::string_view AgreeAt = "agree_at";
    std::string_view RejectAt = "reject_at";
    std::string_view AutoAgreeAt = "auto_agree_at";
    std::string_view AutoDataBreakAt = "auto_data_break_at";
};

// The table name has a double v, unlike brovik_task_info.
inline const db::Dao<BrovvikDataInfoColumns> BrovvikDataInfo{"brovvik_data_info"};

}  // namespace dao
