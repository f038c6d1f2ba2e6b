/*
 * Reads and saves a talent's platform accounts and bank row, and keeps the flags in the talent's
 * own row that say whether either is bound. Each operation takes the talent id from the login
 * before it looks at the request, so a client cannot act for another talent by sending a different
 * id. Request texts are then measured against their limits, and only after that is the database
 * written. Failures come back as negative codes with a message.
 */
#include "app/talent/account.hpp"
#include "app/talent/rows.hpp"

#include <optional>
#include <string>
#include <vector>

#include "app/dao/brovik_platform_account_info.hpp"
#include "app/dao/brovik_talent_info.hpp"
#include "app/dao/brovvik_talent_bank.hpp"
#include "app/model/talent_tables.hpp"
#include "app/utils/talent_row.hpp"
#include "app/utils/text_limits.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "db/db.hpp"

namespace talent {

namespace {

using app::Fail;

// A result without a value means that a text is over its limit; its message goes to the client
// under code -2.
common::Expected<> account_over_limit(const model::BrovikPlatformAccountInfo& in) {
    return utils::OverLimit({{"platform_nickname", in.platform_nickname, 128},
                      {"home_page_url", in.home_page_url, 512},
                      {"home_page_capture_url", in.home_page_capture_url, 512}});
}

// Covers the text fields a client fills in. talent_id is left out because OnAddTalentBank
// overwrites it, and the integer fields have no length to check.
common::Expected<> bank_over_limit(const TalentBankInfo& in) {
    return utils::OverLimit({{"name", in.name, 128},
                      {"phone", in.phone, 32},
                      {"bank", in.bank, 128},
                      {"bank_card_number", in.bank_card_number, 64},
                      {"alipay_number", in.alipay_number, 128},
                      {"alipay_real_name", in.alipay_real_name, 128},
                      {"alipay_card_id", in.alipay_card_id, 64},
                      {"bank_card_id", in.bank_card_id, 64}});
}

// The account a request names, as the signed-in talent's: failures -1 (no talent) and -2
// (unreadable, or a text too long).
app::Result<model::BrovikPlatformAccountInfo> own_account(const frame::Login& login,
                                                         const app::Parsed<model::BrovikPlatformAccountInfo>& in) {
    // The login is checked before the body, so a request without a talent gets -1 even when its
    // body is unreadable too. The body may be dereferenced only once in.ok() has held.
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    if (!in.ok()) return Fail(-2, in.error);
    if (auto fits = account_over_limit(*in); !fits) return Fail(-2, fits.error().message);
    model::BrovikPlatformAccountInfo account = *in;
    // Whatever talent_id the client sent is replaced, so the insert and the update's condition
    // that use this record both work on the signed-in talent.
    account.talent_id = *talent;
    return app::Ok(std::move(account));
}

}  // namespace

app::Result<std::vector<model::BrovikPlatformAccountInfo>> GetTalentAccount(const frame::Login& login) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    // The optional tells "no rows" from a list: if it is still empty after a successful scan, the
    // answer is code -3 rather than an empty list.
    std::optional<std::vector<model::BrovikPlatformAccountInfo>> accounts;
    auto st = dao::BrovikPlatformAccountInfo.Ctx()
                  .Where(dao::BrovikPlatformAccountInfo.Columns.TalentId, *talent)
                  .WithAll()
                  .Scan(accounts);
    common::println("该账号社媒平台绑定结果为__________：" + common::serialize(common::to_json(accounts)));
    if (!st.ok()) return Fail(-2, "query database error");
    if (!accounts) return Fail(-3, "未绑定任何平台");
    return app::Ok(std::move(*accounts));
}

app::Result<> OnAddTalentAccount(const frame::Login& login,
                                 const app::Parsed<model::BrovikPlatformAccountInfo>& in) {
    // The helper's result has another type than this function's, so its code and message are
    // carried over by hand.
    auto account = own_account(login, in);
    if (!account.data) return Fail(account.code, std::move(account.msg));
    account.data->account_id = 0;  // the database gives the new row's id, whatever the client sent
    if (auto st = dao::BrovikPlatformAccountInfo.Ctx().Insert(*account.data); !st.ok()) return Fail(-2, st.message());
    // The flag is raised only after the insert has succeeded, so a refused account does not mark
    // the talent as bound.
    if (auto r = dao::BrovikTalentInfo.Ctx()
                     .Where(dao::BrovikTalentInfo.Columns.Id, account.data->talent_id)
                     .Update(db::Map{{std::string(dao::BrovikTalentInfo.Columns.IsBindAccount), 1}});
        !r.ok())
        return Fail(-2, r.message());
    return app::Ok();
}

app::Result<> OnUpdateTalentAccount(const frame::Login& login,
                                    const app::Parsed<model::BrovikPlatformAccountInfo>& in) {
    auto account = own_account(login, in);
    if (!account.data) return Fail(account.code, std::move(account.msg));
    const model::BrovikPlatformAccountInfo& a = *account.data;
    // Both ids are in the condition, as account_id comes from the client: with another talent's
    // account_id no row matches and nothing is changed.
    auto r = dao::BrovikPlatformAccountInfo.Ctx()
                 .Where("account_id = ? and talent_id = ?", a.account_id, a.talent_id)
                 .Update(a);
    if (!r.ok()) return Fail(-3, "update failed");
    return app::Ok();
}

app::Result<std::optional<model::BrovvikTalentBank>> GetTalentBankInfo(const frame::Login& login) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    // A talent without a bank row is a normal case here and gives null data, not a failure.
    return FoundRows<model::BrovvikTalentBank>(dao::BrovvikTalentBank.Ctx().Where("talent_id = ?", *talent));
}

app::Result<> OnAddTalentBank(const frame::Login& login, const app::Parsed<TalentBankInfo>& parsed) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Add talent address failed");
    const std::string& tid = *talent;
    if (!parsed.ok()) return Fail(-2, parsed.error);
    if (auto fits = bank_over_limit(*parsed); !fits) return Fail(-2, fits.error().message);
    TalentBankInfo in = *parsed;
    // The request is copied so that the owner can be set on it; the update and the insert below
    // both write this record.
    in.talent_id = tid;

    // Behind the talent's row lock the bank row is looked up and then updated or inserted,
    // so calls at once leave one bank row.
    db::Status st = dao::BrovvikTalentBank.Transaction([&](db::Tx& tx) -> db::Status {
        auto locked = utils::LockTalent(tx, tid);
        // Two answers are told apart: a failed status means the lock query itself failed, while a
        // false value means there is no such talent row. The latter ends the transaction, so no
        // bank row is made for a missing talent.
        if (!locked.ok()) return locked.status();
        if (!*locked) return db::ErrNoRows;
        // This query is already bound to the transaction and to the talent. It serves both the
        // locking lookup and the update, so the two cannot address different rows.
        const auto bank = dao::BrovvikTalentBank.Ctx().Tx(tx).Where(dao::BrovvikTalentBank.Columns.TalentId, tid);
        // Only the id is fetched, since just the existence of a row matters for the choice between
        // update and insert.
        auto existing = bank.Fields(dao::BrovvikTalentBank.Columns.Id).ForUpdate().One();
        if (!existing.ok()) return existing.status();
        if (!existing->empty()) {
            if (auto r = bank.Update(in); !r.ok()) return r.status();
        } else {
            if (auto r = dao::BrovvikTalentBank.Ctx().Tx(tx).Insert(in); !r.ok()) return r;
        }
        // Raised on update as well as on insert, and inside the same transaction, so the flag and
        // the bank row are committed or rolled back together.
        return dao::BrovikTalentInfo.Ctx()
            .Tx(tx)
            .Where(dao::BrovikTalentInfo.Columns.Id, tid)
            .Update(db::Map{{std::string(dao::BrovikTalentInfo.Columns.IsBindBank), 1}})
            .status();
    });
    if (!st.ok()) return Fail(-3, st.message());
    return app::Ok();
}

}  // namespace talent
