/*
 * Creates a talent's task row for a selection and answers whether one exists. Both sign-ups first
 * load and check their input, build the row and encode snapshots, and then open a transaction that
 * locks the selection, deletes the talent's earlier rows for it and inserts the new one. The
 * ordinary sign-up also reads a delivery address and updates team income and remaining samples,
 * while the window sign-up carries free_stage over from the earlier row. The lock has to be the
 * first step of either transaction, as the delete and insert rely on it.
 */
#include "app/service/brovik_sectask_service/sign_up.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dao/brovik_platform_account_info.hpp"
#include "app/dao/brovik_talent_delivery_address.hpp"
#include "app/dao/brovik_talent_info.hpp"
#include "app/dao/brovvik_sec_task_info.hpp"
#include "app/dao/brovvik_selection_info.hpp"
#include "app/dao/brovvik_talent_team.hpp"
#include "app/dao/brovvik_team_reward_config.hpp"
#include "app/model/sectask.hpp"
#include "app/model/talent_tables.hpp"
#include "app/service/brovik_talent_service/common.hpp"
#include "app/utils/session_talent_info.hpp"
#include "app/utils/snapshot.hpp"
#include "app/utils/uuid.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "db/db.hpp"

namespace brovik_sectask_service {

namespace {

namespace json = boost::json;
using model::Fail;

constexpr std::int64_t kKuaishou = 4;
constexpr std::int64_t kCountedSamples = 2;  // sample_mode whose samples are counted in remain_num
constexpr std::int64_t kWindowSampleMode = 3;
constexpr std::int64_t kSelectionProjectType = 2;  // project_type of a reward configuration for selections

// What both sign-ups read before they write.
struct SignUpInput {
    // Taken from the session, not from the body; the queries for the talent's own rows use this
    // value.
    std::string talent_id;
    model::SignSecTaskReq in;
    model::SelectionDetail selection;
    // Read from the selection's product snapshot and stored in the new row as talent_payment.
    double price = 0;
    // May stay unset: load_input does not refuse a talent without a row, so users of this field
    // must allow for that. The platform account, by contrast, is required.
    std::optional<model::BrovikTalentInfo> person;
    model::BrovikPlatformAccountInfo account;
};

// Steps shared by both sign-ups: session, body, selection, product price, talent, account.
std::optional<model::TalentHttpResult> load_input(frame::Request& req, SignUpInput& s) {
    // The function returns nullopt when the sign-up may go on. A value is the finished error
    // answer, and s is then only partly filled.
    auto talent = utils::GetTalentIdFromSession(req);
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    s.talent_id = talent.value;

    // An unreadable body, or a number no field can hold, is a parse failure.
    if (!req.parse(s.in).empty()) return Fail(-2, "parse param error");
    // Lengths are checked before the texts reach a query; a selection_id of 65 characters ends
    // here with "selection_id too long".
    if (auto over = brovik_talent_service::OverLimit({{"selection_id", s.in.selection_id, 64},
                                                      {"lead_team_id", s.in.lead_team_id, 32},
                                                      {"team_id", s.in.team_id, 32}});
        !over.empty())
        return Fail(-2, over);

    std::optional<model::SelectionDetail> selection;
    if (auto st = dao::BrovvikSelectionInfo.Ctx()
                      .Where(dao::BrovvikSelectionInfo.Columns.SelectionId, s.in.selection_id)
                      .WithAll()
                      .Scan(selection);
        !st.ok())
        return Fail(-3, st.message());
    if (!selection) return Fail(-3, "selection not found");
    s.selection = std::move(*selection);

    // An unreadable snapshot stops the sign-up before anything is written, whereas a snapshot
    // without a price goes on with 0.
    auto price = SnapProductPrice(s.selection.product_snap);
    if (!price) return Fail(-3, "json Unmarshal failed");
    s.price = *price;

    if (auto st = dao::BrovikTalentInfo.Ctx().Where(dao::BrovikTalentInfo.Columns.Id, s.talent_id).Scan(s.person);
        !st.ok())
        return Fail(-4, "Get talent info failed");

    // This lookup needs the selection's platform, so it has to follow the selection's scan. If the
    // talent has several accounts there, the order makes the lowest account_id the one used.
    std::optional<model::BrovikPlatformAccountInfo> account;
    if (auto st = dao::BrovikPlatformAccountInfo.Ctx()
                      .Where("talent_id = ? and platform_id = ?", s.talent_id, s.selection.platform)
                      .OrderAsc(dao::BrovikPlatformAccountInfo.Columns.AccountId)
                      .WithAll()
                      .Scan(account);
        !st.ok())
        return Fail(-5, st.message());
    if (!account) return Fail(-5, "platform account not found");
    s.account = std::move(*account);
    return std::nullopt;
}

// The new row's columns that both sign-ups fill alike.
model::BrovvikSecTaskInfo new_row(const SignUpInput& s) {
    // Filled before the transaction starts. The callers then add the snapshots and free_stage, and
    // may still change sample_mode, task_stage and the team columns.
    model::BrovvikSecTaskInfo row;
    row.task_id = utils::GetTaskId(s.selection.selection_id, s.selection.enterprise_id, s.talent_id);
    row.selection_id = s.in.selection_id;
    row.product_id = s.in.product_id;
    row.lead_team_id = s.in.lead_team_id;
    row.team_id = s.in.team_id;
    row.fans_num = s.in.fans;
    row.sale_num = s.in.saleNum;
    row.talent_id = s.talent_id;
    row.account_id = s.account.account_id;
    row.platform_id = kKuaishou;
    // Reward, modes and deadline are copied into the row, so it keeps the terms of the sign-up
    // even if the selection changes later.
    row.task_reward = s.selection.task_reward;
    row.talent_payment = s.price;
    row.task_mode = s.selection.task_mode;
    row.sample_mode = s.selection.sample_mode;
    row.task_status = row.complete_status = row.logistics_status = row.assignment_status = row.withdraw_status = 1;
    // The starting stage; SignUpSecTask raises it to 6 when it takes a counted sample.
    row.task_stage = 3;
    // One clock reading serves both columns, so a new row has equal creation and update times.
    row.create_date = row.update_at = common::Timestamp::now();
    row.task_ddl = s.selection.task_ddl;
    return row;
}

// The talent's sales tasks for the selection.
db::Query own_rows(const std::string& talent_id, const std::string& selection_id) {
    // Returns a query that has not run yet. Callers inside a transaction must add Tx themselves,
    // or the statement would run outside it and its lock.
    return dao::BrovvikSecTaskInfo.Ctx().Where("talent_id = ? AND selection_id = ?", talent_id, selection_id);
}

// Sign-ups for one selection take turns: the selection's row is locked first, so that the
// earlier rows one sign-up deletes cannot be rows another is inserting at the same time.
db::Status lock_selection(db::Tx& tx, const std::string& selection_id) {
    // Only the key column is read, since the point is the row lock, which lasts until the
    // transaction commits or rolls back.
    return dao::BrovvikSelectionInfo.Ctx()
        .Tx(tx)
        .Fields(dao::BrovvikSelectionInfo.Columns.SelectionId)
        .Where(dao::BrovvikSelectionInfo.Columns.SelectionId, selection_id)
        .ForUpdate()
        .One()
        .status();
}

model::TalentHttpResult signed_up(const std::string& task_id) {
    model::SignSecTaskResp out{task_id};
    return model::Ok(common::to_json(out));
}

model::TalentHttpResult is_sign(frame::Request& req, bool need_sample) {
    // Serves both questions: need_sample decides whether a row counts only when its free_stage is
    // not 0.
    auto talent = utils::GetTalentIdFromSession(req);
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    const std::string selection_id = std::to_string(req.query_int("selection_id", -1));

    std::vector<model::SecTaskInfoDetail> rows;
    // If there are several rows, the one with the lowest id alone decides the answer.
    if (auto st = own_rows(talent.value, selection_id)
                      .OrderAsc(dao::BrovvikSecTaskInfo.Columns.Id)
                      .Limit(1)
                      .WithAll()
                      .Scan(rows);
        !st.ok())
        return {0, st.message(), nullptr};

    model::IsSignSecTask out;
    // A row with free_stage 0 gives a yes when need_sample is false. When it is true, out keeps
    // its defaults and carries no task.
    if (!rows.empty() && (!need_sample || rows.front().free_stage != 0)) {
        out.is_sign = 1;
        out.sec_task_info = std::move(rows.front());
    }
    return model::Ok(common::to_json(out));
}

}  // namespace

std::optional<double> SnapProductPrice(const std::string& product_snap) {
    boost::system::error_code ec;
    // With an error code passed in, malformed text is reported through ec and does not throw, so
    // it can end as nullopt.
    json::value v = json::parse(product_snap, ec);
    if (ec || !v.is_object()) return std::nullopt;
    const json::value* p = v.get_object().if_contains("product_price");
    // {"product_price": 12} gives 12.0 and {} gives 0, but {"product_price": "12"} gives nullopt
    // because a string is not converted.
    if (!p || p->is_null()) return 0.0;
    if (!p->is_number()) return std::nullopt;
    return p->to_number<double>();
}

double TeamMoneyIncome(std::int64_t money, double task_reward) {
    // Scaling by 1e6 around the rounding keeps six decimals: money 1 and reward 0.33333 make
    // 0.0033333, scaled to 3333.3, rounded to 3333 and returned as 0.003333.
    return std::round(static_cast<double>(money) * task_reward / 100.0 * 1e6) / 1e6;
}

// The address and the snapshots are prepared before the transaction, so a failure there leaves
// nothing to undo and the selection's lock is held for less time.
model::TalentHttpResult SignUpSecTask(frame::Request& req) {
    SignUpInput s;
    if (auto fail = load_input(req, s)) return *fail;

    // The talent_id in the condition keeps the choice to the talent's own addresses, whatever
    // address_id the body names.
    auto address = dao::BrovikTalentDeliveryAddress.Ctx()
                       .Where("talent_id = ? and address_id = ?", s.talent_id, static_cast<std::int64_t>(s.in.address_id))
                       .One();
    if (!address.ok()) return Fail(-6, address.message());

    model::BrovvikSecTaskInfo row = new_row(s);
    auto platform_snap = utils::EncodeSnap(s.account);
    if (!platform_snap) return Fail(-7, "encode platform snap failed");
    auto personal_snap = utils::EncodeSnap(s.person);
    if (!personal_snap) return Fail(-8, "encode talent info snap failed");
    std::string addr_snap;
    // EncodeSnap reports failure by an empty result, but AddressSnap may throw, so the exception
    // is turned into an answer here.
    try {
        addr_snap = utils::AddressSnap(*address);
    } catch (const std::exception&) {
        return Fail(-9, "encode delivery address snap failed");
    }
    row.talent_platform_info_snap = std::move(*platform_snap);
    row.talent_personal_info_snap = std::move(*personal_snap);
    row.talent_post_addr_snap = std::move(addr_snap);
    // A value other than 0 is what IsSignUpSecTask looks for, so this row will count as one that
    // applied for a sample.
    row.free_stage = 1;

    // Without a talent row the reward configuration is looked up for user type 0.
    const std::int64_t user_type = s.person ? s.person->user_type : 0;
    // Lives outside the callback because the returned status alone does not tell which step
    // failed; it separates answer -17 from -18.
    bool delete_failed = false;
    db::Status st = db::Transaction([&](db::Tx& tx) -> db::Status {
        if (auto l = lock_selection(tx, s.selection.selection_id); !l.ok()) return l;
        // The earlier sales task goes with the same transaction that brings the new one.
        if (auto d = own_rows(s.talent_id, s.in.selection_id).Tx(tx).Delete(); !d.ok()) {
            delete_failed = true;
            return d.status();
        }

        const auto& rc = dao::BrovvikTeamRewardConfig.Columns;
        // task_form is the selection's task_mode plus 3, so mode 1 looks for form 4. The lowest id
        // is taken if several configurations match.
        std::optional<model::BrovvikTeamRewardConfig> reward;
        if (auto r = dao::BrovvikTeamRewardConfig.Ctx()
                         .Tx(tx)
                         .Where("project_type = ? and task_form = ? and content_form = ? and reward_reason = ?",
                                kSelectionProjectType, s.selection.task_mode + 3, s.selection.content_type, user_type)
                         .OrderAsc(rc.Id)
                         .Scan(reward);
            !r.ok())
            return r;
        // No matching configuration is not an error: the teams stay untouched and the sign-up goes
        // on.
        if (reward) {
            row.team_point = reward->point;
            row.team_income = reward->money;
            const auto& tc = dao::BrovvikTalentTeam.Columns;
            // The row records the configured money, while each team's total grows by the share
            // worked out here: money 15 with a task reward of 10 adds 1.5.
            const double money = TeamMoneyIncome(reward->money, s.selection.task_reward);
            for (const std::string* team : {&s.in.lead_team_id, &s.in.team_id}) {
                // db::Plus asks for an addition to the stored value, so the totals need not be
                // read first.
                auto u = dao::BrovvikTalentTeam.Ctx().Tx(tx).Where(tc.TeamId, *team).Update(
                    db::Map{{std::string(tc.PointIncome), db::Plus(reward->point)},
                            {std::string(tc.MoneyIncome), db::Plus(money)}});
                if (!u.ok()) return u.status();
            }
            // A second pass, because its status condition must not hold back the income of teams
            // already past status 1. Only a team at 1 moves to 2; others stay as they are.
            for (const std::string* team : {&s.in.lead_team_id, &s.in.team_id}) {
                if (team->empty()) continue;
                auto u = dao::BrovvikTalentTeam.Ctx()
                             .Tx(tx)
                             .Where("team_id = ? and team_status = ?", *team, 1)
                             .Update(db::Map{{std::string(tc.TeamStatus), 2}});
                if (!u.ok()) return u.status();
            }
        }

        // The count drops in the same transaction that inserts the row, so neither change is kept
        // without the other. Other sample modes leave remain_num alone and stay at stage 3.
        if (s.selection.sample_mode == kCountedSamples) {
            auto d = dao::BrovvikSelectionInfo.Ctx()
                         .Tx(tx)
                         .Where(dao::BrovvikSelectionInfo.Columns.SelectionId, s.selection.selection_id)
                         .Decrement(dao::BrovvikSelectionInfo.Columns.RemainNum, 1);
            if (!d.ok()) return d.status();
            row.task_stage = 6;
        }
        // The callback captures row by reference, so the team columns and stage set above are part
        // of this insert.
        return tx.Table<model::BrovvikSecTaskInfo>().Insert(row);
    });
    if (!st.ok()) {
        // The database's own message goes to the log; the client gets a fixed text.
        common::server_log().error("sign up for selection {}: {}", s.selection.selection_id, st.message());
        if (delete_failed) return Fail(-17, "brovvik_sec_task_info delete failed");
        return Fail(-18, "add Task data failed");
    }
    return signed_up(row.task_id);
}

// Unlike SignUpSecTask, this reads no address, credits no team and leaves remain_num alone.
model::TalentHttpResult SignUpSecTaskFromWindow(frame::Request& req) {
    SignUpInput s;
    if (auto fail = load_input(req, s)) return *fail;

    model::BrovvikSecTaskInfo row = new_row(s);
    auto platform_snap = utils::EncodeSnap(s.account);
    if (!platform_snap) return Fail(-7, "encode platform snap failed");
    auto personal_snap = utils::EncodeSnap(s.person);
    if (!personal_snap) return Fail(-8, "encode talent info snap failed");
    row.talent_platform_info_snap = std::move(*platform_snap);
    row.talent_personal_info_snap = std::move(*personal_snap);
    // Overrides the mode that new_row copied from the selection, so it must come after that call.
    row.sample_mode = kWindowSampleMode;
    // Holds for a first sign-up; an earlier row replaces it inside the transaction.
    row.free_stage = 0;

    // Tells the answer below which step failed, as reading and deleting the earlier row are
    // reported differently.
    enum class Failed { none, read, remove } failed = Failed::none;
    db::Status st = db::Transaction([&](db::Tx& tx) -> db::Status {
        if (auto l = lock_selection(tx, s.selection.selection_id); !l.ok()) return l;
        // A sample applied for by an earlier sign-up stays applied for.
        std::optional<model::BrovvikSecTaskInfo> earlier;
        // Has to run before the delete, which would remove the value to be kept.
        if (auto r = own_rows(s.talent_id, s.in.selection_id)
                         .Tx(tx)
                         .Fields(dao::BrovvikSecTaskInfo.Columns.FreeStage)
                         .OrderAsc(dao::BrovvikSecTaskInfo.Columns.Id)
                         .Scan(earlier);
            !r.ok()) {
            failed = Failed::read;
            return r;
        }
        if (earlier) {
            // If an ordinary sign-up left free_stage 1, the new row gets 1 too, and
            // IsSignUpSecTask still says yes after the old row is gone.
            row.free_stage = earlier->free_stage;
            if (auto d = own_rows(s.talent_id, s.in.selection_id).Tx(tx).Delete(); !d.ok()) {
                failed = Failed::remove;
                return d.status();
            }
        }
        return tx.Table<model::BrovvikSecTaskInfo>().Insert(row);
    });
    if (!st.ok()) {
        common::server_log().error("window sign up for selection {}: {}", s.selection.selection_id, st.message());
        if (failed == Failed::read) return {0, st.message(), nullptr};
        if (failed == Failed::remove) return Fail(-17, "brovvik_sec_task_info delete failed");
        return Fail(-18, "add Task data failed");
    }
    return signed_up(row.task_id);
}

// A talent who signed up only from the window has free_stage 0, so this says no while
// IsCreateSecTask says yes.
model::TalentHttpResult IsSignUpSecTask(frame::Request& req) { return is_sign(req, true); }

model::TalentHttpResult IsCreateSecTask(frame::Request& req) { return is_sign(req, false); }

}  // namespace brovik_sectask_service
