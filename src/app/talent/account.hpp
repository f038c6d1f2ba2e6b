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

// The payout account as the client sends it, written through dao::BrovvikTalentBank: a
// request record of its own, as the bank row's id and time stamps are not the client's to
// set. is_bind_bank is no column of the bank table (the flag lives in the talent's row):
// never stored there.
struct TalentBankInfo {
    using table_record = model::BrovvikTalentBank;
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
// The body is read as the row (platform_uid is no column: never stored; PlatformInfo is
// never written).
app::Result<> OnAddTalentAccount(const frame::Login& login,
                                 const app::Parsed<model::BrovikPlatformAccountInfo>& in);
// POST /brovik/c/t/p/update-talent-account: the talent's own account only.
app::Result<> OnUpdateTalentAccount(const frame::Login& login,
                                    const app::Parsed<model::BrovikPlatformAccountInfo>& in);
// GET /brovik/c/t/g/get-talent-bank-info: data = the bank row or null.
app::Result<std::optional<model::BrovvikTalentBank>> GetTalentBankInfo(const frame::Login& login);
// POST /brovik/c/t/p/add-talent-bank: saves the talent's one bank row (insert or update).
app::Result<> OnAddTalentBank(const frame::Login& login, const app::Parsed<TalentBankInfo>& in);

}  // namespace talent
