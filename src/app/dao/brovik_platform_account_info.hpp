/*
 * Ties the table name brovik_platform_account_info to its column names, so that query code picks a
 * column as a C++ member; a misspelt member stops the build instead of producing a bad query.
 */
#pragma once
// Data-access object of the table brovik_platform_account_info.
#include <string_view>

#include "db/db.hpp"

namespace dao {

// The views refer to string literals, which live as long as the program, so copying the struct or
// a member never leaves a dangling view.
struct BrovikPlatformAccountInfoColumns {
    std::string_view AccountId = "account_id";
    std::string_view TalentId = "talent_id";
    std::string_view PlatformId = "platform_id";
    std::string_view PlatformNickname = "platform_nickname";
    std::string_view PlatformType = "platform_type";
    std::string_view HomePageUrl = "home_page_url";
    std::string_view FansCount = "fans_count";
    std::string_view HomePageCaptureUrl = "home_page_capture_url";
    std::string_view BindDate = "bind_date";
    std::string_view Deleted = "deleted";
    std::string_view UpdatedAt = "updated_at";
    std::string_view UpdatedPerson = "updated_person";
    std::string_view UpdatedAdminId = "updated_admin_id";
};

inline const db::Dao<BrovikPlatformAccountInfoColumns> BrovikPlatformAccountInfo{"brovik_platform_account_info"};

}  // namespace dao
