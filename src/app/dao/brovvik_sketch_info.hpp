/*
 * Exposes the columns of brovvik_sketch_info to queries through a single object for the table.
 */
#pragma once
// Data-access object of the table brovvik_sketch_info.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct BrovvikSketchInfoColumns {
    std::string_view SketchId = "sketch_id";
    std::string_view TaskId = "task_id";
    std::string_view Title = "title";
    // A bare type, which a join with brovvik_talent_income has to qualify because that table has
    // one too.
    std::string_view Type = "type";
    std::string_view Content = "content";
    std::string_view ReviseOpinion = "revise_opinion";
    std::string_view IsSubmit = "is_submit";
    std::string_view IsReview = "is_review";
    std::string_view IsOk = "is_ok";
    std::string_view CreateAt = "create_at";
    std::string_view AgreeAt = "agree_at";
    std::string_view RejectAt = "reject_at";
    std::string_view SubmitAt = "submit_at";
    std::string_view AutoAgreeAt = "auto_agree_at";
    // This name also occurs in brovvik_link_info, and the sketch one below in brovvik_script_info,
    // so the struct a member is taken from does not show in the resulting string.
    std::string_view AutoLinkBreakAt = "auto_link_break_at";
    std::string_view AutoSketchBreakAt = "auto_sketch_break_at";
};

inline const db::Dao<BrovvikSketchInfoColumns> BrovvikSketchInfo{"brovvik_sketch_info"};

}  // namespace dao
