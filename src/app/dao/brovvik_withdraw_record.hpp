/*
 * Gives queries the names of brovvik_withdraw_record and its columns.
 */
#pragma once
// Data-access object of the table brovvik_withdraw_record.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct BrovvikWithdrawRecordColumns {
    std::string_view WithdrawId = "withdraw_id";
    std::string_view TalentId = "talent_id";
    // Two amount columns stand side by side, withdraw_amount and amount_payable; code that writes
    // one does not set the other.
    std::string_view WithdrawAmount = "withdraw_amount";
    std::string_view AmountPayable = "amount_payable";
    std::string_view PayPoint = "pay_point";
    // A single column, unlike the separate id column of brovvik_talent_income.
    std::string_view IncomeIdList = "income_id_list";
    std::string_view ReceiveInfo = "receive_info";
    std::string_view Status = "status";
    std::string_view BankType = "bank_type";
    std::string_view SubmitAt = "submit_at";
    std::string_view WithdrawAt = "withdraw_at";
};

inline const db::Dao<BrovvikWithdrawRecordColumns> BrovvikWithdrawRecord{"brovvik_withdraw_record"};

}  // namespace dao
