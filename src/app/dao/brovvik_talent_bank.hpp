/*
 * Provides the names for queries on brovvik_talent_bank.
 */
#pragma once
// Data-access object of the table brovvik_talent_bank.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct BrovvikTalentBankColumns {
    std::string_view Id = "id";
    std::string_view TalentId = "talent_id";
    std::string_view Name = "name";
    std::string_view Phone = "phone";
    std::string_view Bank = "bank";
    // Number and card id are different columns for the bank as well as for Alipay, four in all, so
    // a query should name precisely the one it needs.
    std::string_view BankCardNumber = "bank_card_number";
    std::string_view BankOpenAddress = "bank_open_address";
    std::string_view AlipayNumber = "alipay_number";
    std::string_view AlipayRealName = "alipay_real_name";
    std::string_view AlipayCardId = "alipay_card_id";
    std::string_view BankCardId = "bank_card_id";
    std::string_view CreateAt = "create_at";
    // Spelt update_at, as in brovik_task_info.
    std::string_view UpdateAt = "update_at";
};

inline const db::Dao<BrovvikTalentBankColumns> BrovvikTalentBank{"brovvik_talent_bank"};

}  // namespace dao
