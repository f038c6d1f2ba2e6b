/*
 * Maps the columns of info_auto_task to members for use in queries on that table.
 */
#pragma once
// Data-access object of the table info_auto_task.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct InfoAutoTaskColumns {
    std::string_view AutoTaskId = "auto_task_id";
    std::string_view SignInOffline = "sign_in_offline";
    std::string_view SignInVirtual = "sign_in_virtual";
    std::string_view ReviewInMv = "review_in_mv";
    std::string_view ReviewUnlimited = "review_unlimited";
    // Written without an underscore, unlike the review columns above.
    std::string_view Postreview = "postreview";
    std::string_view CaseClose = "case_close";
    std::string_view Invalid = "invalid";
    // The draft default is split into one column for pic and one for mv, while script_default
    // below is not split.
    std::string_view DraftDefaultInPic = "draft_default_in_pic";
    std::string_view DraftDefaultInMv = "draft_default_in_mv";
    std::string_view ScriptDefault = "script_default";
    std::string_view LinkBreach = "link_breach";
    std::string_view CaseCloseDefault = "case_close_default";
    // Also one word, and distinct from the plain invalid column.
    std::string_view Selectioninvalid = "selectioninvalid";
};

inline const db::Dao<InfoAutoTaskColumns> InfoAutoTask{"info_auto_task"};

}  // namespace dao
