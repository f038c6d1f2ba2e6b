#pragma once
// Request and result records of the talent's own pages: profile and counters, delivery
// addresses, bank card and platform accounts, messages, income and withdrawal, teams and
// the mini-program share code.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe.hpp>

#include "app/model/talent_tables.hpp"
#include "common/datetime.hpp"
#include "common/record.hpp"

namespace model {

// ---------------------------------------------------------------- profile and counters

// The profile as the talent fills it in. is_bind_info is stored as 1 by the first filling-in.
struct TalentSelfInputInfo {
    std::string avatar;
    std::string talent_wx_nickname;
    std::string talent_phone_number;
    std::int64_t talent_age_bracket = 0;
    std::int64_t talent_nationality = 0;
    std::int64_t visit_store_region = 0;
    std::int64_t is_bind_info = 0;
};
BOOST_DESCRIBE_STRUCT(TalentSelfInputInfo, (),
                      (avatar, talent_wx_nickname, talent_phone_number, talent_age_bracket, talent_nationality,
                       visit_store_region, is_bind_info))

// The counters of the "my" page.
struct TalentInfoNum {
    std::int64_t all_task_num = 0;
    std::int64_t apply_task_num = 0;
    std::int64_t exe_task_num = 0;
    std::int64_t end_task_num = 0;
    std::int64_t exe_team_num = 0;
    std::int64_t end_team_num = 0;
    std::int64_t all_sec_task_num = 0;
    std::int64_t get_sample_sec_task_num = 0;
    std::int64_t exe_sec_task_num = 0;
    std::int64_t end_sec_task_num = 0;
};
BOOST_DESCRIBE_STRUCT(TalentInfoNum, (),
                      (all_task_num, apply_task_num, exe_task_num, end_task_num, exe_team_num, end_team_num,
                       all_sec_task_num, get_sample_sec_task_num, exe_sec_task_num, end_sec_task_num))

// ---------------------------------------------------------------- delivery addresses

// A new address; talent_id is always the signed-in talent.
struct TalentDeliveryAddress {
    std::int64_t region_code = 0;
    std::string detail_addr;
    std::string phone_number;
    std::string receiver_name;
    std::int64_t default_tag = 0;
    std::string talent_id;
};
BOOST_DESCRIBE_STRUCT(TalentDeliveryAddress, (),
                      (region_code, detail_addr, phone_number, receiver_name, default_tag, talent_id))

struct DeliveryAddressModifyReq {
    std::int64_t address_id = 0;
    std::int64_t region_code = 0;
    std::string detail_addr;
    std::string phone_number;
    std::string receiver_name;
};
BOOST_DESCRIBE_STRUCT(DeliveryAddressModifyReq, (), (address_id, region_code, detail_addr, phone_number, receiver_name))

// default_tag: 1 when the address being deleted is the default, as the client knows it.
struct DeleteDeliveryAddress {
    std::int64_t address_id = 0;
    std::int64_t default_tag = 0;
};
BOOST_DESCRIBE_STRUCT(DeleteDeliveryAddress, (), (address_id, default_tag))

// ---------------------------------------------------------------- bank card and platform accounts

// A platform account as the client sends it. platform_uid is no column: never stored.
struct PlatformAccountInfo {
    static constexpr std::string_view table_name = "brovik_platform_account_info";
    static constexpr std::array<std::string_view, 1> not_columns{{"platform_uid"}};
    std::int64_t account_id = 0;
    std::string talent_id;
    std::int64_t platform_id = 0;
    std::int64_t platform_uid = 0;
    std::string platform_nickname;
    std::string home_page_url;
    std::int64_t fans_count = 0;
    std::string home_page_capture_url;
};
BOOST_DESCRIBE_STRUCT(PlatformAccountInfo, (),
                      (account_id, talent_id, platform_id, platform_uid, platform_nickname, home_page_url, fans_count,
                       home_page_capture_url))

// The payout account as the client sends it. is_bind_bank is no column of the bank table
// (the flag lives in the talent's row): never stored there.
struct TalentBankInfo {
    static constexpr std::string_view table_name = "brovvik_talent_bank";
    static constexpr std::array<std::string_view, 1> not_columns{{"is_bind_bank"}};
    std::string talent_id;
    std::string name;
    std::string phone;
    std::string bank;
    std::string bank_card_number;
    std::int64_t bank_open_address = 0;
    std::string alipay_number;
    std::string alipay_real_name;
    std::int64_t is_bind_bank = 0;
    std::string alipay_card_id;
    std::string bank_card_id;
};
BOOST_DESCRIBE_STRUCT(TalentBankInfo, (),
                      (talent_id, name, phone, bank, bank_card_number, bank_open_address, alipay_number,
                       alipay_real_name, is_bind_bank, alipay_card_id, bank_card_id))

// ---------------------------------------------------------------- messages

// message_id is the message row's id, not its template code.
struct DeleteMessageReq {
    std::int64_t message_id = 0;
};
BOOST_DESCRIBE_STRUCT(DeleteMessageReq, (), (message_id))

// ---------------------------------------------------------------- income, points and withdrawal

// type: the income withdraw_status to list. search_input is read and not used.
struct GetTalentIncomeReq {
    std::int64_t type = 0;
    std::string search_input;
};
BOOST_DESCRIBE_STRUCT(GetTalentIncomeReq, (), (type, search_input))

// One income row as listed: project_id / task_id hold the selection and sales task of a
// sales-task income (type 2).
struct TalentIncomeInfo {
    std::int64_t id = 0;
    std::string project_id;
    std::string task_id;
    std::string brand_name;
    std::string task_name;
    std::int64_t type = 0;
    std::string photo_url;
    std::string team_id;
    double income = 0;
    std::int64_t income_type = 0;
    std::int64_t withdraw_status = 0;
    common::DateTime income_at;
    common::DateTime withdraw_at;
    std::string platform_icon_url;
};
BOOST_DESCRIBE_STRUCT(TalentIncomeInfo, (),
                      (id, project_id, task_id, brand_name, task_name, type, photo_url, team_id, income, income_type,
                       withdraw_status, income_at, withdraw_at, platform_icon_url))

// income_id_list: income row ids joined by commas. bank_type is read and not used.
struct WithdrawInfo {
    std::string income_id_list;
    std::int64_t point = 0;
    double total_amount = 0;
    double real_amount = 0;
    std::int64_t bank_type = 0;
};
BOOST_DESCRIBE_STRUCT(WithdrawInfo, (), (income_id_list, point, total_amount, real_amount, bank_type))

struct TalentPointInfo {
    std::int64_t point = 0;
    std::optional<std::vector<BrovvikTalentPointRecord>> talent_point_record;
};
BOOST_DESCRIBE_STRUCT(TalentPointInfo, (), (point, talent_point_record))

// ---------------------------------------------------------------- teams

// project_type 1: a team for the project project_id; otherwise for the selection selection_id.
struct AddVeskTeamReq {
    std::int64_t project_type = 0;
    std::string project_id;
    std::string selection_id;
};
BOOST_DESCRIBE_STRUCT(AddVeskTeamReq, (), (project_type, project_id, selection_id))

// A team row as this server creates it: the table record plus leader_tid, the column by
// which a leader's teams are listed.
struct NewTalentTeam : BrovvikTalentTeam {
    std::string leader_tid;
};
BOOST_DESCRIBE_STRUCT(NewTalentTeam, (BrovvikTalentTeam), (leader_tid))

struct GetLeadVeskTeamIdRsp {
    std::string team_id;
    std::int64_t num = 0;
};
BOOST_DESCRIBE_STRUCT(GetLeadVeskTeamIdRsp, (), (team_id, num))

struct GetVeskTeamListRsp {
    std::optional<std::vector<BrovvikTalentTeam>> vesk_team_list;
    std::int64_t num = 0;
    std::int64_t point_income = 0;
    double money_income = 0;
};
BOOST_DESCRIBE_STRUCT(GetVeskTeamListRsp, (), (vesk_team_list, num, point_income, money_income))

// One task of a team, as the team's page shows it.
struct BrovvikTeamTaskInfo {
    std::string avatar;
    std::string talent_wx_nickname;
    std::int64_t point_income = 0;
    double money_income = 0;
    std::int64_t task_stage = 0;
    std::int64_t cur_default_status = 0;
};
BOOST_DESCRIBE_STRUCT(BrovvikTeamTaskInfo, (),
                      (avatar, talent_wx_nickname, point_income, money_income, task_stage, cur_default_status))

// ---------------------------------------------------------------- share code

struct ShareRequest {
    std::string scene;
    std::string page;
};
BOOST_DESCRIBE_STRUCT(ShareRequest, (), (scene, page))

}  // namespace model
