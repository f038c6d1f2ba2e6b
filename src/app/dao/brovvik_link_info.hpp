/*
 * Holds the names with which queries address brovvik_link_info and its columns.
 */
#pragma once
// Data-access object of the table brovvik_link_info.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct BrovvikLinkInfoColumns {
    std::string_view LinkId = "link_id";
    std::string_view TaskId = "task_id";
    std::string_view LinkUrl = "link_url";
    // Distinct from link_url, and also a column name in brovvik_data_info.
    std::string_view PhotoUrl = "photo_url";
    std::string_view ReviseOpinion = "revise_opinion";
    std::string_view IsSubmit = "is_submit";
    std::string_view IsReview = "is_review";
    std::string_view IsOk = "is_ok";
    std::string_view CreateAt = "create_at";
    std::string_view SubmitAt = "submit_at";
    std::string_view AgreeAt = "agree_at";
    std::string_view RejectAt = "reject_at";
    std::string_view AutoAgreeAt = "auto_agree_at";
    std::string_view AutoLinkBreakAt = "auto_link_break_at";
    // Unlike auto_link_break_at, this name is shared with brovvik_data_info, so updating it in one
    // table leaves the other table's column as it was.
    std::string_view AutoDataBreakAt = "auto_data_break_at";
};

inline const db::Dao<BrovvikLinkInfoColumns> BrovvikLinkInfo{"brovvik_link_info"};

}  // namespace dao
