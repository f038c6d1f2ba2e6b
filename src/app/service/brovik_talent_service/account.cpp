/*
 * Reads and saves the platform accounts and the bank row of the talent named by the session.
 * Handlers that write parse the body, check text lengths and replace the body's talent_id with the
 * session's before touching the database. Adding an account or saving the bank row also sets a
 * flag on the talent's own row. Only the bank row is saved in a transaction, because it chooses
 * between insert and update by what it finds.
 */
#include "app/service/brovik_talent_service/account.hpp"

#include <optional>
#include <string>
#include <vector>

#include "app/dao/brovik_platform_account_info.hpp"
#include "app/dao/brovik_talent_info.hpp"
#include "app/dao/brovvik_talent_bank.hpp"
#include "app/model/talent_accounts.hpp"
#include "app/model/talent_tables.hpp"
#include "app/utils/talent_row.hpp"
#include "app/utils/text_limits.hpp"
#include "app/utils/session_talent_info.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "db/db.hpp"

namespace brovik_talent_service {

namespace {

using model::Fail;

// An empty result means the texts fit; otherwise it is the message that both account handlers send
// with code -2.
std::string account_over_limit(const model::PlatformAccountInfo& in) {
    return utils::OverLimit({{"platform_nickname", in.platform_nickname, 128},
                      {"home_page_url", in.home_page_url, 512},
                      {"home_page_capture_url", in.home_page_capture_url, 512}});
}

// OnAddTalentBank has no other length check, so a new text field of the bank form needs an entry
// here.
std::string bank_over_limit(const model::TalentBankInfo& in) {
    return utils::OverLimit({{"name", in.name, 128},
                      {"phone", in.phone, 32},
                      {"bank", in.bank, 128},
                      {"bank_card_number", in.bank_card_number, 64},
                      {"alipay_number", in.alipay_number, 128},
                      {"alipay_real_name", in.alipay_real_name, 128},
                      {"alipay_card_id", in.alipay_card_id, 64},
                      {"bank_card_id", in.bank_card_id, 64}});
}

}  // namespace

model::TalentHttpResult GetTalentAccount(frame::Request& req) {
    auto talent = utils::GetTalentIdFromSession(req);
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    std::optional<std::vector<model::BrovikPlatformAccountInfo>> accounts;
    auto st = dao::BrovikPlatformAccountInfo.Ctx()
                  .Where(dao::BrovikPlatformAccountInfo.Columns.TalentId, talent.value)
                  .WithAll()
                  .Scan(accounts);
    // Converted once, for the log line and the answer. It runs before the status check, so a
    // failed query is logged too.
    auto data = common::to_json(accounts);
    common::println("该账号社媒平台绑定结果为__________：" + common::serialize(data));
    if (!st.ok()) return Fail(-2, "query database error");
    // The query worked but left the list unset, which gets its own code so that a client can tell
    // it from a database error.
    if (!accounts) return Fail(-3, "未绑定任何平台");
    return model::Ok(std::move(data));
}

model::TalentHttpResult OnAddTalentAccount(frame::Request& req) {
    auto talent = utils::GetTalentIdFromSession(req);
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    model::PlatformAccountInfo in;
    if (auto err = req.parse(in); !err.empty()) return Fail(-2, err);
    if (auto err = account_over_limit(in); !err.empty()) return Fail(-2, err);
    // Overwrites any talent_id from the body, so the new row belongs to the session's talent.
    in.talent_id = talent.value;
    in.account_id = 0;  // the database gives the new row's id, whatever the client sent
    if (auto st = db::Table<model::PlatformAccountInfo>().Insert(in); !st.ok()) return Fail(-2, st.message());
    // The flag follows the insert, so a failed insert leaves it unchanged.
    if (auto r = dao::BrovikTalentInfo.Ctx()
                     .Where(dao::BrovikTalentInfo.Columns.Id, talent.value)
                     .Update(db::Map{{std::string(dao::BrovikTalentInfo.Columns.IsBindAccount), 1}});
        !r.ok())
        return Fail(-2, r.message());
    return model::Ok();
}

model::TalentHttpResult OnUpdateTalentAccount(frame::Request& req) {
    auto talent = utils::GetTalentIdFromSession(req);
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    model::PlatformAccountInfo in;
    if (auto err = req.parse(in); !err.empty()) return Fail(-2, err);
    if (auto err = account_over_limit(in); !err.empty()) return Fail(-2, err);
    // The whole struct is handed to the update, so its talent_id must be the session's as well as
    // the one in the condition.
    in.talent_id = talent.value;
    // account_id comes from the client and could name another talent's account; with talent_id
    // beside it, such a request matches no row.
    auto r = db::Table<model::PlatformAccountInfo>()
                 .Where("account_id = ? and talent_id = ?", in.account_id, talent.value)
                 .Update(in);
    if (!r.ok()) return Fail(-3, "update failed");
    return model::Ok();
}

model::TalentHttpResult GetTalentBankInfo(frame::Request& req) {
    auto talent = utils::GetTalentIdFromSession(req);
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    std::optional<model::BrovvikTalentBank> bank;
    if (auto st = dao::BrovvikTalentBank.Ctx().Where("talent_id = ?", talent.value).Scan(bank); !st.ok())
        return Fail(-2, st.message());
    // A talent without a bank row gets a success answer with null data, not an error.
    return model::Ok(common::to_json(bank));
}

model::TalentHttpResult OnAddTalentBank(frame::Request& req) {
    auto talent = utils::GetTalentIdFromSession(req);
    if (!talent.ok()) return Fail(-1, "Add talent address failed");
    const std::string& tid = talent.value;
    model::TalentBankInfo in;
    if (auto err = req.parse(in); !err.empty()) return Fail(-2, err);
    if (auto err = bank_over_limit(in); !err.empty()) return Fail(-2, err);
    // Set before the transaction because both the update and the insert write this struct.
    in.talent_id = tid;

    // Behind the talent's row lock the bank row is looked up and then updated or inserted,
    // so calls at once leave one bank row.
    db::Status st = dao::BrovvikTalentBank.Transaction([&](db::Tx& tx) -> db::Status {
        // The talent's row is locked, not the bank row, because a first save has no bank row to
        // lock and two calls could both insert.
        auto locked = utils::LockTalent(tx, tid);
        if (!locked.ok()) return locked.status();
        // A missing talent row becomes an error status, so no bank row is written for it and the
        // answer is -3.
        if (!*locked) return db::ErrNoRows;
        const auto bank = dao::BrovvikTalentBank.Ctx().Tx(tx).Where(dao::BrovvikTalentBank.Columns.TalentId, tid);
        auto existing = bank.Fields(dao::BrovvikTalentBank.Columns.Id).ForUpdate().One();
        if (!existing.ok()) return existing.status();
        // An empty result means there is no bank row yet: the first save inserts, and a later one
        // updates that same row.
        if (!existing->empty()) {
            if (auto r = bank.Update(in); !r.ok()) return r.status();
        } else {
            if (auto r = tx.Table<model::TalentBankInfo>().Insert(in); !r.ok()) return r;
        }
        // Last step of the same transaction, so the flag is not set unless the bank row was saved.
        return dao::BrovikTalentInfo.Ctx()
            .Tx(tx)
            .Where(dao::BrovikTalentInfo.Columns.Id, tid)
            .Update(db::Map{{std::string(dao::BrovikTalentInfo.Columns.IsBindBank), 1}})
            .status();
    });
    if (!st.ok()) return Fail(-3, st.message());
    return model::Ok();
}

}  // namespace brovik_talent_service
