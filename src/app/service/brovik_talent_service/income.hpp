#pragma once
// Income rows, points and the filing of a withdrawal.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/model/talent_accounts.hpp"
#include "app/model/talent_http_result.hpp"
#include "frame/request.hpp"

namespace brovik_talent_service {

// POST /brovik/c/t/p/get-talent-income-info: the talent's income rows of one withdraw_status.
model::TalentHttpResult GetTalentIncomeInfo(frame::Request& req);
// POST /brovik/c/t/p/withdraw: files a withdrawal of withdrawable income rows.
model::TalentHttpResult Withdraw(frame::Request& req);
// GET /brovik/c/t/g/get-talent-point-info: the point balance and the points entries.
model::TalentHttpResult GetTalentPointInfo(frame::Request& req);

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

}  // namespace brovik_talent_service
