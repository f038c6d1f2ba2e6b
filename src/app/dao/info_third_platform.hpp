/*
 * Names info_third_platform and its columns for queries.
 */
#pragma once
// Data-access object of the table info_third_platform.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct InfoThirdPlatformColumns {
    std::string_view PlatformId = "platform_id";
    std::string_view PlatformName = "platform_name";
    std::string_view PlatformIcon = "platform_icon";
    // This column's text is data in a row; the table queried here is the one fixed below.
    std::string_view PlatformTableName = "platform_table_name";
};

inline const db::Dao<InfoThirdPlatformColumns> InfoThirdPlatform{"info_third_platform"};

}  // namespace dao
