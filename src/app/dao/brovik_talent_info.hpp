/*
 * Offers the columns of brovik_talent_info as named strings, together with the shared object on
 * which queries for that table start.
 */
#pragma once
// Data-access object of the table brovik_talent_info.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct BrovikTalentInfoColumns {
    // Plain id, where the other talent tables say talent_id; taking that member from a
    // neighbouring struct compiles, since both are string views, but names a column not listed
    // here.
    std::string_view Id = "id";
    std::string_view TalentWxOpenid = "talent_wx_openid";
    std::string_view Avatar = "avatar";
    std::string_view TalentWxNickname = "talent_wx_nickname";
    std::string_view Income = "income";
    std::string_view Withdrawing = "withdrawing";
    std::string_view Canwithdraw = "canwithdraw";
    // The literal is the column name itself, so its spelling can change only together with the
    // table's.
    std::string_view Withdrawed = "withdrawed";
    std::string_view Point = "point";
    std::string_view TalentPhoneNumber = "talent_phone_number";
    std::string_view TalentAgeBracket = "talent_age_bracket";
    std::string_view TalentNationality = "talent_nationality";
    std::string_view VisitStoreRegion = "visit_store_region";
    std::string_view IsBindInfo = "is_bind_info";
    std::string_view IsBindAccount = "is_bind_account";
    std::string_view IsBindLocation = "is_bind_location";
    std::string_view IsBindBank = "is_bind_bank";
    std::string_view InBlacklist = "in_blacklist";
    std::string_view TaskAll = "task_all";
    std::string_view TaskApply = "task_apply";
    std::string_view TaskExecute = "task_execute";
    std::string_view TaskEnd = "task_end";
    std::string_view CreateDate = "create_date";
    std::string_view LastLoginDate = "last_login_date";
    // project_info has an apply_num too, so SQL joining both tables must qualify the name.
    std::string_view ApplyNum = "apply_num";
    std::string_view UserType = "user_type";
    // Separate from talent_phone_number: a condition on one column says nothing about the other.
    std::string_view UnprovenPhoneNumber = "unproven_phone_number";
};

inline const db::Dao<BrovikTalentInfoColumns> BrovikTalentInfo{"brovik_talent_info"};

}  // namespace dao
