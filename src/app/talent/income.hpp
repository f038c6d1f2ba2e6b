#pragma once
// Income rows, points and the filing of a withdrawal.
#include <cstdint>
#include <string>
#include <string_view>

#include <optional>
#include <vector>

#include <boost/describe.hpp>

#include "app/model/talent_tables.hpp"
#include "app/operation.hpp"
#include "common/datetime.hpp"
#include "frame/login.hpp"

namespace talent {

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
    std::optional<std::vector<model::BrovvikTalentPointRecord>> talent_point_record;
};
BOOST_DESCRIBE_STRUCT(TalentPointInfo, (), (point, talent_point_record))

using IncomeList = std::optional<std::vector<TalentIncomeInfo>>;

// POST /brovik/c/t/p/get-talent-income-info: the talent's income rows of one withdraw_status.
app::Result<IncomeList> GetTalentIncomeInfo(const frame::Login& login, const app::Parsed<GetTalentIncomeReq>& in);
// POST /brovik/c/t/p/withdraw: files a withdrawal of withdrawable income rows.
app::Result<> Withdraw(const frame::Login& login, const app::Parsed<WithdrawInfo>& in);
// GET /brovik/c/t/g/get-talent-point-info: the point balance and the points entries.
app::Result<TalentPointInfo> GetTalentPointInfo(const frame::Login& login);

// Most income rows one withdrawal may name.
inline constexpr std::size_t kMaxWithdrawIncomeRows = 200;

// Id of a withdrawal record: "6", the talent id less its first seven characters, the day of
// the year (1 to 366, no leading zeros) and the draw (0 to 99) as two digits. Once the
// hundred ids of a day are taken the tail is drawn one digit wider (0 to 999 as three
// digits, and so on): tail_digits.
std::string WithdrawRecordId(std::string_view talent_id, int day_of_year, std::int64_t draw, int tail_digits = 2);

// The bank row as stored in a withdrawal record: its columns in table order; the two time
// stamps as "YYYY-MM-DD hh:mm:ss", null when absent or zero.
std::string ReceiveInfo(const model::BrovvikTalentBank& bank);

}  // namespace talent
