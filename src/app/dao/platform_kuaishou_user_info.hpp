/*
 * Names the columns in which the Kuaishou callback stores a binding and from which the later
 * account, sales and shop-window calls take the access token.
 */
#pragma once
// Data-access object of the table platform_kuaishou_user_info (bound Kuaishou accounts).
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct PlatformKuaishouUserInfoColumns {
    std::string_view Id = "id";
    std::string_view OpenId = "open_id";
    std::string_view PlatformId = "platform_id";
    // Saving deletes the talent's old rows before inserting the new one, in one transaction.
    std::string_view TalentId = "talent_id";
    // The callback refuses a code over 255 bytes, the width of this column.
    std::string_view Code = "code";
    std::string_view AccessToken = "access_token";
    std::string_view RefreshToken = "refresh_token";
    std::string_view NickName = "nick_name";
    std::string_view HeadUri = "head_uri";
    std::string_view Fan = "fan";
    std::string_view Expired = "expired";
    std::string_view SaleNum30Day = "sale_num_30day";
    std::string_view SaleNumTotal = "sale_num_total";
    std::string_view CreateTime = "create_time";
    std::string_view UpdateTime = "update_time";
};

inline const db::Dao<PlatformKuaishouUserInfoColumns> PlatformKuaishouUserInfo{"platform_kuaishou_user_info"};

}  // namespace dao
