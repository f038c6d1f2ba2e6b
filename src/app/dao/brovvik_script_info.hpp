/*
 * Gives query code the columns of brovvik_script_info and the object bound to that table.
 */
#pragma once
// Data-access object of the table brovvik_script_info.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct BrovvikScriptInfoColumns {
    std::string_view ScriptId = "script_id";
    std::string_view TaskId = "task_id";
    std::string_view Title = "title";
    std::string_view Content = "content";
    std::string_view ReviseOpinion = "revise_opinion";
    std::string_view IsSubmit = "is_submit";
    std::string_view IsReview = "is_review";
    std::string_view IsOk = "is_ok";
    // This table says create_at, while brovvik_selection_info says created_at, so the members of
    // the two structs are not interchangeable.
    std::string_view CreateAt = "create_at";
    std::string_view SubmitAt = "submit_at";
    std::string_view AgreeAt = "agree_at";
    std::string_view RejectAt = "reject_at";
    std::string_view AutoAgreeAt = "auto_agree_at";
    std::string_view AutoScriptBreakAt = "auto_script_break_at";
    // Script and sketch each have their own break column here; brovvik_sketch_info repeats the
    // sketch one but has no script one.
    std::string_view AutoSketchBreakAt = "auto_sketch_break_at";
};

inline const db::Dao<BrovvikScriptInfoColumns> BrovvikScriptInfo{"brovvik_script_info"};

}  // namespace dao
