/*
 * Ties rows of the talent-side tables to plain structs: table_name gives the table, and the
 * Boost.Describe list after each struct gives generic code the member names. The records hold data
 * only; nothing here checks a value or keeps two records in step. Where a record has talent_id,
 * that is its link to the talent, whose own row in BrovikTalentInfo carries the value as id. A
 * member that is not a plain column has to be declared as such beside the table name, as
 * BrovikPlatformAccountInfo does.
 */
#pragma once
// Records of the tables that belong to a talent personally.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe.hpp>

#include "app/model/dictionary.hpp"
#include "common/datetime.hpp"
#include "common/record.hpp"

namespace model {

// One row per talent; id is the talent id of the session. The column
// unproven_phone_number (whether talent_phone_number may sign anyone in) is not carried:
// the row as answered keeps its keys, reads list these columns, and a write of the record
// leaves the column at its default or its value.
struct BrovikTalentInfo {
    // Static and left out of the description below, so code that walks the described members does
    // not meet it as a column.
    static constexpr std::string_view table_name = "brovik_talent_info";
    std::string id;
    std::string talent_wx_openid;
    std::string avatar;
    std::string talent_wx_nickname;
    // The four amounts are separate columns and the record derives none from another, so moving
    // money from one to another means writing both. They are binary doubles: 0.1 + 0.2 gives
    // 0.30000000000000004, so compare sums with a tolerance or after rounding, not with ==.
    double income = 0;
    double withdrawing = 0;
    double canwithdraw = 0;
    double withdrawed = 0;
    std::int64_t point = 0;
    std::string talent_phone_number;
    std::int64_t talent_age_bracket = 0;
    std::int64_t talent_nationality = 0;
    std::int64_t visit_store_region = 0;
    std::int64_t is_bind_info = 0;
    std::int64_t is_bind_account = 0;
    std::int64_t is_bind_location = 0;
    std::int64_t is_bind_bank = 0;
    std::int64_t in_blacklist = 0;
    std::int64_t task_all = 0;
    std::int64_t task_apply = 0;
    std::int64_t task_execute = 0;
    std::int64_t task_end = 0;
    common::DateTime create_date;
    common::DateTime last_login_date;
    std::int64_t apply_num = 0;
    std::int64_t user_type = 0;
};
// A member missing from this list still compiles but is invisible to code that walks the
// description, so a new column needs both the field and its name here.
BOOST_DESCRIBE_STRUCT(BrovikTalentInfo, (),
                      (id, talent_wx_openid, avatar, talent_wx_nickname, income, withdrawing, canwithdraw, withdrawed,
                       point, talent_phone_number, talent_age_bracket, talent_nationality, visit_store_region,
                       is_bind_info, is_bind_account, is_bind_location, is_bind_bank, in_blacklist, task_all,
                       task_apply, task_execute, task_end, create_date, last_login_date, apply_num, user_type))

// A talent's account on a social-media platform, as the talent side reads and writes it.
// platform_uid is no column: never stored, reads as 0. The bookkeeping columns of the
// enterprise side (platform_type, bind_date, deleted, updated_*) are not carried, so a
// write of this record leaves them alone. PlatformInfo: the platform of platform_id.
struct BrovikPlatformAccountInfo {
    static constexpr std::string_view table_name = "brovik_platform_account_info";
    // The name is plain text that the compiler does not match with the member, so renaming
    // platform_uid means changing it here too. The array size counts the entries: a second name
    // needs size 2, and a size larger than the list would leave empty names at the end.
    static constexpr std::array<std::string_view, 1> not_columns{{"platform_uid"}};
    // Names the member to fill, then the key on either side, here platform_id for both.
    // PlatformInfo is in the description although it holds another record, and this entry is what
    // sets it apart from the columns.
    static constexpr std::array<common::Relation, 1> relations{{{"PlatformInfo", "platform_id", "platform_id"}}};
    std::int64_t account_id = 0;
    std::string talent_id;
    std::int64_t platform_id = 0;
    std::int64_t platform_uid = 0;
    std::string platform_nickname;
    std::string home_page_url;
    std::int64_t fans_count = 0;
    std::string home_page_capture_url;
    // Has no value until the related platform is loaded, so test it before use.
    std::optional<AccountPlatformInfo> PlatformInfo;
};
BOOST_DESCRIBE_STRUCT(BrovikPlatformAccountInfo, (),
                      (account_id, talent_id, platform_id, platform_uid, platform_nickname, home_page_url, fans_count,
                       home_page_capture_url, PlatformInfo))

struct BrovikTalentDeliveryAddress {
    static constexpr std::string_view table_name = "brovik_talent_delivery_address";
    // Signed here, while the sales-task sign-up gives its address as unsigned
    // (SignSecTaskReq::address_id). Convert before comparing: a signed -1 turned into the unsigned
    // type becomes 18446744073709551615.
    std::int64_t address_id = 0;
    std::string talent_id;
    std::int64_t region_code = 0;
    std::string detail_addr;
    std::string phone_number;
    std::string receiver_name;
    std::int64_t default_tag = 0;
};
BOOST_DESCRIBE_STRUCT(BrovikTalentDeliveryAddress, (),
                      (address_id, talent_id, region_code, detail_addr, phone_number, receiver_name, default_tag))

// The talent's payout account (one row per talent).
struct BrovvikTalentBank {
    static constexpr std::string_view table_name = "brovvik_talent_bank";
    std::int64_t id = 0;
    std::string talent_id;
    std::string name;
    std::string phone;
    std::string bank;
    // Text rather than a number, so leading zeros survive and the length is not bound by the range
    // of an integer.
    std::string bank_card_number;
    std::int64_t bank_open_address = 0;
    std::string alipay_number;
    std::string alipay_real_name;
    std::string alipay_card_id;
    std::string bank_card_id;
    common::DateTime create_at;
    common::DateTime update_at;
};
BOOST_DESCRIBE_STRUCT(BrovvikTalentBank, (),
                      (id, talent_id, name, phone, bank, bank_card_number, bank_open_address, alipay_number,
                       alipay_real_name, alipay_card_id, bank_card_id, create_at, update_at))

struct BrovvikTalentPointRecord {
    static constexpr std::string_view table_name = "brovvik_talent_point_record";
    std::int64_t id = 0;
    std::string talent_id;
    std::int64_t point_income = 0;
    std::string income_source;
    // A 64-bit integer, so it cannot hold the text ids used elsewhere in these records, such as
    // team_id or withdraw_id.
    std::int64_t income_source_id = 0;
    common::DateTime income_at;
};
BOOST_DESCRIBE_STRUCT(BrovvikTalentPointRecord, (),
                      (id, talent_id, point_income, income_source, income_source_id, income_at))

struct BrovvikTalentIncome {
    static constexpr std::string_view table_name = "brovvik_talent_income";
    std::int64_t id = 0;
    std::string talent_id;
    std::string project_id;
    std::string selection_id;
    std::string task_id;
    std::string sectask_id;
    std::string brand_name;
    std::string task_name;
    std::string team_id;
    double income = 0;
    std::int64_t income_type = 0;
    // Starts at 0, whereas SecTaskDetailResp::withdraw_status starts at 1, so a default-made
    // record of one does not stand for the same value in the other.
    std::int64_t withdraw_status = 0;
    common::DateTime income_at;
    common::DateTime withdraw_at;
    std::string photo_url;
    std::int64_t type = 0;
};
BOOST_DESCRIBE_STRUCT(BrovvikTalentIncome, (),
                      (id, talent_id, project_id, selection_id, task_id, sectask_id, brand_name, task_name, team_id,
                       income, income_type, withdraw_status, income_at, withdraw_at, photo_url, type))

struct BrovvikWithdrawRecord {
    static constexpr std::string_view table_name = "brovvik_withdraw_record";
    // The key is text and starts empty, unlike the numeric ids of most records here, so the code
    // that creates a withdrawal has to supply it.
    std::string withdraw_id;
    std::string talent_id;
    double withdraw_amount = 0;
    double amount_payable = 0;
    std::int64_t pay_point = 0;
    // One string for the whole list, while BrovvikTalentIncome::id is an integer: the ids have to
    // be joined when written and split and parsed when read.
    std::string income_id_list;
    std::string receive_info;
    std::int64_t status = 0;
    std::int64_t bank_type = 0;
    common::DateTime submit_at;
    common::DateTime withdraw_at;
};
BOOST_DESCRIBE_STRUCT(BrovvikWithdrawRecord, (),
                      (withdraw_id, talent_id, withdraw_amount, amount_payable, pay_point, income_id_list,
                       receive_info, status, bank_type, submit_at, withdraw_at))

struct BrovvikMessageInfo {
    static constexpr std::string_view table_name = "brovvik_message_info";
    std::int64_t id = 0;
    // Picks the text from the message dictionary, so the row keeps no text of its own;
    // AddAssignment, for example, sends message 29. It is not the row's key, which is id, and many
    // rows can share one message_id.
    std::int64_t message_id = 0;
    std::int64_t message_type = 0;
    std::string talent_id;
    std::string project_name;
    common::DateTime created_at;
    std::int64_t is_readed = 0;
    std::int64_t is_deleted = 0;
};
BOOST_DESCRIBE_STRUCT(BrovvikMessageInfo, (),
                      (id, message_id, message_type, talent_id, project_name, created_at, is_readed, is_deleted))

// A talent team. leader_tid is only a lookup column (see dao::BrovvikTalentTeam); the
// record neither reads nor writes it.
struct BrovvikTalentTeam {
    static constexpr std::string_view table_name = "brovvik_talent_team";
    std::int64_t id = 0;
    // The team's text id, separate from the numeric row key id; the income and sales-task records
    // refer to a team by text as well.
    std::string team_id;
    std::string talent_id;
    std::string project_id;
    std::string selection_id;
    std::int64_t project_type = 0;
    std::string project_name;
    std::string project_photo;
    std::int64_t platform = 0;
    std::int64_t team_status = 0;
    std::int64_t num_apply = 0;
    std::int64_t num_apply_success = 0;
    std::int64_t num_end = 0;
    std::int64_t point_income = 0;
    double money_income = 0;
    common::DateTime create_at;
    common::DateTime end_at;
};
BOOST_DESCRIBE_STRUCT(BrovvikTalentTeam, (),
                      (id, team_id, talent_id, project_id, selection_id, project_type, project_name, project_photo,
                       platform, team_status, num_apply, num_apply_success, num_end, point_income, money_income,
                       create_at, end_at))

struct BrovvikTeamRewardConfig {
    static constexpr std::string_view table_name = "brovvik_team_reward_config";
    std::int64_t id = 0;
    std::int64_t project_type = 0;
    std::int64_t platform = 0;
    std::int64_t task_form = 0;
    std::int64_t content_form = 0;
    std::int64_t reward_reason = 0;
    std::int64_t point = 0;
    // Whole units only, while BrovvikTalentTeam::money_income is a double: a reward of 2.5 does
    // not fit here and would be cut to 2 on conversion.
    std::int64_t money = 0;
    common::DateTime create_at;
};
BOOST_DESCRIBE_STRUCT(BrovvikTeamRewardConfig, (),
                      (id, project_type, platform, task_form, content_form, reward_reason, point, money, create_at))

// A bound Kuaishou account. access_token and refresh_token are secrets: never log them.
struct KuaishouUserInfo {
    static constexpr std::string_view table_name = "platform_kuaishou_user_info";
    std::int64_t id = 0;
    std::string open_id;
    std::int64_t platform_id = 0;
    std::string talent_id;
    std::string code;
    std::string access_token;
    std::string refresh_token;
    std::string nick_name;
    std::string head_uri;
    std::int64_t fan = 0;
    // A real bool, unlike the integer flags of the other records, such as is_readed.
    bool expired = false;
    std::int64_t sale_num_30day = 0;
    std::int64_t sale_num_total = 0;
    common::DateTime create_time;
    common::DateTime update_time;
};
// Both tokens are described, so code that walks all members, such as a JSON writer, puts them out
// with the rest; the rule on logging therefore covers the record as a whole.
BOOST_DESCRIBE_STRUCT(KuaishouUserInfo, (),
                      (id, open_id, platform_id, talent_id, code, access_token, refresh_token, nick_name, head_uri, fan,
                       expired, sale_num_30day, sale_num_total, create_time, update_time))
using PlatformKuaishouUserInfo = KuaishouUserInfo;

}  // namespace model
