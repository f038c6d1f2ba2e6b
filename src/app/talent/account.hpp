#pragma once
// The talent's social-media accounts and payout account (one bank row per talent).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe.hpp>

#include "app/model/talent_tables.hpp"
#include "app/operation.hpp"
#include "frame/login.hpp"

namespace talent {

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

// GET /brovik/c/t/g/get-talent-account: data = the talent's accounts, each with its platform.
app::Result<std::vector<model::BrovikPlatformAccountInfo>> GetTalentAccount(const frame::Login& login);
// POST /brovik/c/t/p/add-talent-account
app::Result<> OnAddTalentAccount(const frame::Login& login, const app::Parsed<PlatformAccountInfo>& in);
// POST /brovik/c/t/p/update-talent-account: the talent's own account only.
app::Result<> OnUpdateTalentAccount(const frame::Login& login, const app::Parsed<PlatformAccountInfo>& in);
// GET /brovik/c/t/g/get-talent-bank-info: data = the bank row or null.
app::Result<std::optional<model::BrovvikTalentBank>> GetTalentBankInfo(const frame::Login& login);
// POST /brovik/c/t/p/add-talent-bank: saves the talent's one bank row (insert or update).
app::Result<> OnAddTalentBank(const frame::Login& login, const app::Parsed<TalentBankInfo>& in);

}  // namespace talent
