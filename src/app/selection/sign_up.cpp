#include "app/selection/sign_up.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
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
#include "app/model/sec_task_stages.hpp"
#include "app/model/talent_tables.hpp"
#include "app/utils/step_answer.hpp"
#include "app/utils/talent_row.hpp"
#include "app/utils/text_limits.hpp"
#include "app/utils/snapshot.hpp"
#include "app/utils/ids.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "db/db.hpp"
#include "db/sql_text.hpp"

namespace selection {

namespace {

namespace json = boost::json;

constexpr std::int64_t kKuaishou = 4;
constexpr std::int64_t kCountedSamples = 2;  // sample_mode whose samples are counted in remain_num
constexpr std::int64_t kWindowSampleMode = 3;
constexpr std::int64_t kSelectionProjectType = 2;  // project_type of a reward configuration for selections
constexpr std::int64_t kProjectTeam = 1;           // project_type of a team of a project; others are of selections

// The two sign-ups: the ordinary one and the one from the shop window.
enum class SignUpKind { ordinary, window };
// A sign-up's name in the log.
constexpr std::string_view label(SignUpKind kind) { return kind == SignUpKind::window ? "window sign up" : "sign up"; }

// What both sign-ups read before they write.
struct SignUpInput {
    std::string talent_id;
    SignSecTaskReq in;
    model::SelectionDetail selection;
    double price = 0;
    std::optional<model::BrovikTalentInfo> person;
    model::BrovikPlatformAccountInfo account;
};

// Steps shared by both sign-ups: login, body, selection, product price, talent, account.
common::Expected<> load_input(const frame::Login& login, const app::Parsed<SignSecTaskReq>& in, SignUpInput& s) {
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-1, "Get talent info failed");
    s.talent_id = *talent;

    // An unreadable body, or a number no field can hold, is a parse failure.
    s.in = in.value;
    if (!in.ok()) return app::Fail(-2, "parse param error");
    if (auto fits = utils::OverLimit({{"selection_id", s.in.selection_id, 64},
                                                      {"lead_team_id", s.in.lead_team_id, 32},
                                                      {"team_id", s.in.team_id, 32}});
        !fits)
        return app::Fail(-2, fits.error().message);

    // The selection's own columns: a sign-up reads none of its relations.
    std::optional<model::SelectionDetail> selection;
    if (auto st = dao::BrovvikSelectionInfo.Ctx()
                      .Where(dao::BrovvikSelectionInfo.Columns.SelectionId, s.in.selection_id)
                      .Scan(selection);
        !st.ok())
        return app::Fail(-3, st.message());
    if (!selection) return app::Fail(-3, "selection not found");
    s.selection = std::move(*selection);

    auto price = SnapProductPrice(s.selection.product_snap);
    if (!price) return app::Fail(-3, "json Unmarshal failed");
    s.price = *price;

    if (auto st = dao::BrovikTalentInfo.Ctx().Where(dao::BrovikTalentInfo.Columns.Id, s.talent_id).Scan(s.person);
        !st.ok())
        return app::Fail(-4, "Get talent info failed");

    std::optional<model::BrovikPlatformAccountInfo> account;
    if (auto st = dao::BrovikPlatformAccountInfo.Ctx()
                      .Where("talent_id = ? and platform_id = ?", s.talent_id, s.selection.platform)
                      .OrderAsc(dao::BrovikPlatformAccountInfo.Columns.AccountId)
                      .WithAll()
                      .Scan(account);
        !st.ok())
        return app::Fail(-5, st.message());
    if (!account) return app::Fail(-5, "platform account not found");
    s.account = std::move(*account);
    return {};
}

// The new row's columns that both sign-ups fill alike, with the snapshots of the talent's
// data (and of the delivery address when the sign-up names one).
app::Result<model::BrovvikSecTaskInfo> new_row(const SignUpInput& s, const db::Row* address) {
    auto snap = utils::MakeSignUpSnapshot(s.account, s.person, address);
    if (!snap.data) return app::Fail(snap.code, snap.msg);
    model::BrovvikSecTaskInfo row;
    row.talent_platform_info_snap = std::move(snap.data->platform);
    row.talent_personal_info_snap = std::move(snap.data->personal);
    row.talent_post_addr_snap = std::move(snap.data->address);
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
    row.task_reward = s.selection.task_reward;
    row.talent_payment = s.price;
    row.task_mode = s.selection.task_mode;
    row.sample_mode = s.selection.sample_mode;
    row.task_status = row.complete_status = row.logistics_status = row.assignment_status = row.withdraw_status = 1;
    row.task_stage = 3;
    row.create_date = row.update_at = common::Timestamp::now();
    row.task_ddl = s.selection.task_ddl;
    return app::Ok(std::move(row));
}

// The teams a sign-up names: lead_team_id a team of the selection that the talent leads,
// team_id one of the selection that another talent leads. Every team row under the id must
// agree, since the credit goes to all of them (ids compare as the database compares them).
common::Expected<> check_teams(const SignUpInput& s) {
    using db::sql_text::collation_key;
    std::vector<std::string> named;
    for (const std::string* id : {&s.in.lead_team_id, &s.in.team_id})
        if (!id->empty()) named.push_back(*id);
    if (named.empty()) return {};

    const auto& tc = dao::BrovvikTalentTeam.Columns;
    std::vector<model::BrovvikTalentTeam> rows;
    if (auto st = dao::BrovvikTalentTeam.Ctx()
                      .Fields(tc.TeamId, tc.TalentId, tc.SelectionId, tc.ProjectType)
                      .Where("team_id in (?)", named)
                      .Scan(rows);
        !st.ok()) {
        common::server_log().error("sign up for selection {}: teams: {}", s.selection.selection_id, st.message());
        return app::Fail(-10, "team query failed");
    }
    const std::string selection = collation_key(s.selection.selection_id);
    auto of_selection_led = [&](const std::string& team_id, bool by_talent) {
        const std::string key = collation_key(team_id);
        bool found = false;
        for (const auto& t : rows) {
            if (collation_key(t.team_id) != key) continue;
            found = true;
            if (t.project_type == kProjectTeam || collation_key(t.selection_id) != selection ||
                (t.talent_id == s.talent_id) != by_talent)
                return false;
        }
        return found;
    };
    if (!s.in.lead_team_id.empty() && !of_selection_led(s.in.lead_team_id, true)) return app::Fail(-10, "lead team not found");
    if (!s.in.team_id.empty() && !of_selection_led(s.in.team_id, false)) return app::Fail(-10, "team not found");
    return {};
}

// Changes of team totals that one sign-up makes, netted per team and written with one
// update per team, in the order of the team ids (so that transactions lock teams alike).
// Money is counted in millionths, the column's precision, so that amounts net exactly.
class TeamCredits {
public:
    void add(const std::string& team_id, std::int64_t points, std::int64_t money_micros) {
        if (team_id.empty()) return;
        auto& c = by_team_[db::sql_text::collation_key(team_id)];
        if (c.team_id.empty()) c.team_id = team_id;
        c.points += points;
        c.money_micros += money_micros;
    }
    // A sales task's credit: its team_point, and team_income percent of its task_reward.
    void add_task(const std::string& team_id, std::int64_t sign, std::int64_t point, std::int64_t income,
                  double task_reward) {
        add(team_id, sign * point, sign * std::llround(TeamMoneyIncome(income, task_reward) * 1e6));
    }
    db::Status write(db::Tx& tx) const {
        const auto& tc = dao::BrovvikTalentTeam.Columns;
        for (const auto& [key, c] : by_team_) {
            if (c.points == 0 && c.money_micros == 0) continue;
            auto u = dao::BrovvikTalentTeam.Ctx().Tx(tx).Where(tc.TeamId, c.team_id).Update(
                db::Map{{std::string(tc.PointIncome), db::Plus(c.points)},
                        {std::string(tc.MoneyIncome), db::Plus(static_cast<double>(c.money_micros) / 1e6)}});
            if (!u.ok()) return u.status();
        }
        return {};
    }

private:
    struct Change {
        std::string team_id;
        std::int64_t points = 0;
        std::int64_t money_micros = 0;
    };
    std::map<std::string, Change> by_team_;
};

// The talent's sales tasks for the selection.
db::Query own_rows(const std::string& talent_id, const std::string& selection_id) {
    return dao::BrovvikSecTaskInfo.Ctx().Where("talent_id = ? AND selection_id = ?", talent_id, selection_id);
}

using model::kLastSignUpStage;
using model::kSampleApplied;

bool in(std::int64_t v, std::span<const std::int64_t> values) {
    return std::find(values.begin(), values.end(), v) != values.end();
}

// Whether an ordinary sign-up may replace an earlier sales task: not when its sample has been
// sent, or its work has moved past the sign-up (-12). Replacing it would delete its record and
// hand out a second sample.
common::Expected<> replaceable(const model::BrovvikSecTaskInfo& e) {
    if (in(e.task_stage, model::kSampleSentStages) || in(e.free_stage, model::kSampleAppliedFreeStages))
        return app::Fail(-12, "sample already sent");
    if (e.task_stage > kLastSignUpStage) return app::Fail(-12, "task already in progress");
    return {};
}

// The answer of a step of a sign-up's transaction that the database failed, with the log line.
app::Failure database_failed(SignUpKind kind, const SignUpInput& s, const db::Status& st, app::Failure answer) {
    common::server_log().error("{} for selection {}: {}", label(kind), s.selection.selection_id, st.message());
    return answer;
}

// What the talent's earlier sales tasks for the selection held.
struct Earlier {
    std::int64_t free_stage = 0;  // the first one's (0 when there is none)
    std::int64_t samples = 0;     // counted samples held
};

// Sign-ups for one selection take turns: the selection's row is locked first, so that the
// earlier rows one sign-up deletes cannot be rows another is inserting at the same time.
db::Status lock_selection(db::Tx& tx, const std::string& selection_id) {
    return dao::BrovvikSelectionInfo.Ctx()
        .Tx(tx)
        .Fields(dao::BrovvikSelectionInfo.Columns.SelectionId)
        .Where(dao::BrovvikSelectionInfo.Columns.SelectionId, selection_id)
        .ForUpdate()
        .One()
        .status();
}

// Removes the talent's earlier sales tasks for the selection, inside the sign-up's
// transaction (the selection locked first, the rows read under row locks), and takes back
// the team credit they gave (into credits, written by the caller). A sales task holds one
// of the selection's counted samples when the ordinary sign-up took it (sample_mode 2), or
// when a shop-window sign-up kept it with the sample application (free_stage not 0) on a
// selection whose samples are counted; it can give it back only while the sample is still
// just applied for (free_stage 1, no stage past the sign-up): a sample on its way or
// received stays given. The caller gives back what the new sales task does not keep.
// An ordinary sign-up refuses to replace a sales task whose sample was sent or whose work has
// begun, and writes nothing. A failed read answers as the sign-up does (the window sign-up:
// code 0 and the database's text), a failed removal -17.
common::Expected<Earlier> replace_earlier(db::Tx& tx, const SignUpInput& s, SignUpKind kind, TeamCredits& credits) {
    const app::Failure add_failed = app::Fail(-18, "add Task data failed");
    if (auto l = lock_selection(tx, s.selection.selection_id); !l.ok()) return database_failed(kind, s, l, add_failed);
    const auto& c = dao::BrovvikSecTaskInfo.Columns;
    std::vector<model::BrovvikSecTaskInfo> earlier;
    if (auto r = own_rows(s.talent_id, s.in.selection_id)
                     .Tx(tx)
                     .Fields(c.Id, c.TaskStage, c.FreeStage, c.SampleMode, c.LeadTeamId, c.TeamId, c.TeamPoint,
                             c.TeamIncome, c.TaskReward)
                     .OrderAsc(c.Id)
                     .ForUpdate()
                     .Scan(earlier);
        !r.ok())
        return database_failed(kind, s, r, kind == SignUpKind::window ? app::Fail(0, r.message()) : add_failed);
    Earlier out;
    if (earlier.empty()) return out;
    if (kind == SignUpKind::ordinary)
        for (const auto& e : earlier)
            if (auto may = replaceable(e); !may) return may.error();
    out.free_stage = earlier.front().free_stage;
    for (const auto& e : earlier) {
        for (const std::string* team : {&e.lead_team_id, &e.team_id})
            credits.add_task(*team, -1, e.team_point, e.team_income, e.task_reward);
        const bool kept_by_window =
            e.sample_mode == kWindowSampleMode && e.free_stage != 0 && s.selection.sample_mode == kCountedSamples;
        const bool returnable = e.free_stage == kSampleApplied && e.task_stage <= kLastSignUpStage;
        if ((e.sample_mode == kCountedSamples || kept_by_window) && returnable) ++out.samples;
    }
    if (auto d = own_rows(s.talent_id, s.in.selection_id).Tx(tx).Delete(); !d.ok())
        return database_failed(kind, s, d.status(), app::Fail(-17, "brovvik_sec_task_info delete failed"));
    return out;
}

// Sales-task ids are not unique by a key of the table (rows written by other programs may
// share one), so a new one is checked in the sign-up's transaction: the drawn id, when a row
// holds it, is drawn again among the free ids of its prefix (one digit wider once they are
// all taken). The reads lock what they read (the gap where the id would go included), so a
// sign-up inserting the same id at the same moment waits for this one or fails with a
// conflict and runs again.
db::Status draw_free_task_id(db::Tx& tx, const SignUpInput& s, std::string& task_id) {
    const auto& c = dao::BrovvikSecTaskInfo.Columns;
    const auto rows = dao::BrovvikSecTaskInfo.Ctx().Tx(tx).ForUpdate();
    auto taken = rows.Fields(c.Id).Where(c.TaskId, task_id).Limit(1).One();
    if (!taken.ok()) return taken.status();
    if (taken->empty()) return {};
    const std::string prefix = utils::TaskIdPrefix(s.selection.selection_id, s.selection.enterprise_id, s.talent_id);
    auto free = utils::FreeTailId(rows, c.TaskId, prefix, utils::kTaskIdTail);
    if (!free.ok()) return free.status();
    task_id = std::move(*free);
    return {};
}

// Gives samples back to the selection.
db::Status return_samples(db::Tx& tx, const std::string& selection_id, std::int64_t n) {
    if (n <= 0) return {};
    const auto& sc = dao::BrovvikSelectionInfo.Columns;
    return dao::BrovvikSelectionInfo.Ctx().Tx(tx).Where(sc.SelectionId, selection_id).Increment(sc.RemainNum, n).status();
}

// Takes one of the selection's counted samples: false when none is left (remain_num 0 or
// less). The condition is part of the update, so parallel sign-ups cannot overdraw.
db::Result<bool> take_sample(db::Tx& tx, const std::string& selection_id) {
    const auto& sc = dao::BrovvikSelectionInfo.Columns;
    auto d = dao::BrovvikSelectionInfo.Ctx()
                 .Tx(tx)
                 .Where(sc.SelectionId, selection_id)
                 .Where("remain_num > ?", 0)
                 .Decrement(sc.RemainNum, 1);
    if (!d.ok()) return d.status();
    return *d > 0;
}

// The answer of a sign-up whose transaction ended with st: the new task's id, the answer of
// the step that refused or failed, or else (a failure of the database elsewhere) -18.
app::Result<SignSecTaskResp> signed_up(const db::Status& st, const common::Expected<>& refused, SignUpKind kind,
                                       const SignUpInput& s, const std::string& task_id) {
    if (st.ok()) return app::Ok(SignSecTaskResp{task_id});
    if (!refused) return app::Fail(refused.error());
    return database_failed(kind, s, st, app::Fail(-18, "add Task data failed"));
}

app::Result<IsSignSecTask> is_sign(const frame::Login& login, const app::QueryParsed<IsSignQuery>& in,
                                   bool need_sample) {
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-1, "Get talent info failed");
    const std::string selection_id = std::to_string(common::lenient_int(in->selection_id, -1));

    std::vector<model::SecTaskInfoDetail> rows;
    if (auto st = own_rows(*talent, selection_id)
                      .OrderAsc(dao::BrovvikSecTaskInfo.Columns.Id)
                      .Limit(1)
                      .WithAll()
                      .Scan(rows);
        !st.ok())
        return app::Fail(0, st.message());

    IsSignSecTask out;
    if (!rows.empty() && (!need_sample || rows.front().free_stage != 0)) {
        out.is_sign = 1;
        out.sec_task_info = std::move(rows.front());
    }
    return app::Ok(std::move(out));
}

}  // namespace

std::optional<double> SnapProductPrice(const std::string& product_snap) {
    boost::system::error_code ec;
    json::value v = json::parse(product_snap, ec);
    if (ec || !v.is_object()) return std::nullopt;
    const json::value* p = v.get_object().if_contains("product_price");
    if (!p || p->is_null()) return 0.0;
    if (!p->is_number()) return std::nullopt;
    return p->to_number<double>();
}

double TeamMoneyIncome(std::int64_t money, double task_reward) {
    return std::round(static_cast<double>(money) * task_reward / 100.0 * 1e6) / 1e6;
}

app::Result<SignSecTaskResp> SignUpSecTask(const frame::Login& login, const app::Parsed<SignSecTaskReq>& in) {
    SignUpInput s;
    if (auto done = load_input(login, in, s); !done) return app::Fail(done.error());

    auto address = dao::BrovikTalentDeliveryAddress.Ctx()
                       .Where("talent_id = ? and address_id = ?", s.talent_id, static_cast<std::int64_t>(s.in.address_id))
                       .One();
    if (!address.ok()) return app::Fail(-6, address.message());
    if (auto done = check_teams(s); !done) return app::Fail(done.error());

    auto made = new_row(s, &*address);
    if (!made.data) return app::Fail(made.code, made.msg);
    model::BrovvikSecTaskInfo& row = *made.data;
    row.free_stage = 1;
    const model::BrovvikSecTaskInfo request_row = row;

    const std::int64_t user_type = s.person ? s.person->user_type : 0;
    utils::StepAnswer refused;  // the answer of the step that refused or failed
    db::Status st = db::Transaction([&](db::Tx& tx) -> db::Status {
        row = request_row;  // a run again after a conflict starts from the request's row
        refused.clear();
        // The earlier sales task goes with the same transaction that brings the new one,
        // and with it what it credited and the samples it held.
        TeamCredits credits;
        auto earlier = replace_earlier(tx, s, SignUpKind::ordinary, credits);
        if (!earlier) return refused.refuse(earlier.error());
        if (auto r = return_samples(tx, s.selection.selection_id, earlier->samples); !r.ok()) return r;

        const auto& rc = dao::BrovvikTeamRewardConfig.Columns;
        std::optional<model::BrovvikTeamRewardConfig> reward;
        if (auto r = dao::BrovvikTeamRewardConfig.Ctx()
                         .Tx(tx)
                         .Where("project_type = ? and task_form = ? and content_form = ? and reward_reason = ?",
                                kSelectionProjectType, s.selection.task_mode + 3, s.selection.content_type, user_type)
                         .OrderAsc(rc.Id)
                         .Scan(reward);
            !r.ok())
            return r;
        if (reward) {
            row.team_point = reward->point;
            row.team_income = reward->money;
            for (const std::string* team : {&s.in.lead_team_id, &s.in.team_id})
                credits.add_task(*team, 1, row.team_point, row.team_income, row.task_reward);
        }
        if (auto w = credits.write(tx); !w.ok()) return w;
        if (reward) {
            const auto& tc = dao::BrovvikTalentTeam.Columns;
            for (const std::string* team : {&s.in.lead_team_id, &s.in.team_id}) {
                if (team->empty()) continue;
                auto u = dao::BrovvikTalentTeam.Ctx()
                             .Tx(tx)
                             .Where("team_id = ? and team_status = ?", *team, 1)
                             .Update(db::Map{{std::string(tc.TeamStatus), 2}});
                if (!u.ok()) return u.status();
            }
        }

        if (s.selection.sample_mode == kCountedSamples) {
            auto taken = take_sample(tx, s.selection.selection_id);
            if (!taken.ok()) return taken.status();
            if (!*taken) return refused.refuse(-11, "no sample left");
            row.task_stage = 6;
        }
        if (auto r = draw_free_task_id(tx, s, row.task_id); !r.ok()) return r;
        return dao::BrovvikSecTaskInfo.Ctx().Tx(tx).Insert(row);
    });
    return signed_up(st, refused.answer(), SignUpKind::ordinary, s, row.task_id);
}

app::Result<SignSecTaskResp> SignUpSecTaskFromWindow(const frame::Login& login,
                                                     const app::Parsed<SignSecTaskReq>& in) {
    SignUpInput s;
    if (auto done = load_input(login, in, s); !done) return app::Fail(done.error());
    if (auto done = check_teams(s); !done) return app::Fail(done.error());

    auto made = new_row(s, nullptr);
    if (!made.data) return app::Fail(made.code, made.msg);
    model::BrovvikSecTaskInfo& row = *made.data;
    row.sample_mode = kWindowSampleMode;
    const model::BrovvikSecTaskInfo request_row = row;

    utils::StepAnswer refused;  // the answer of the step that failed
    db::Status st = db::Transaction([&](db::Tx& tx) -> db::Status {
        row = request_row;  // a run again after a conflict starts from the request's row
        refused.clear();
        // The window sign-up credits no team: the earlier sales task's credit goes back. A
        // sample applied for by it stays applied for, and the counted sample it held with it.
        TeamCredits credits;
        auto earlier = replace_earlier(tx, s, SignUpKind::window, credits);
        if (!earlier) return refused.refuse(earlier.error());
        row.free_stage = earlier->free_stage;
        const std::int64_t kept = earlier->samples > 0 && row.free_stage != 0 ? 1 : 0;
        if (auto r = return_samples(tx, s.selection.selection_id, earlier->samples - kept); !r.ok()) return r;
        if (auto w = credits.write(tx); !w.ok()) return w;
        if (auto r = draw_free_task_id(tx, s, row.task_id); !r.ok()) return r;
        return dao::BrovvikSecTaskInfo.Ctx().Tx(tx).Insert(row);
    });
    return signed_up(st, refused.answer(), SignUpKind::window, s, row.task_id);
}

app::Result<IsSignSecTask> IsSignUpSecTask(const frame::Login& login, const app::QueryParsed<IsSignQuery>& in) {
    return is_sign(login, in, true);
}

app::Result<IsSignSecTask> IsCreateSecTask(const frame::Login& login, const app::QueryParsed<IsSignQuery>& in) {
    return is_sign(login, in, false);
}

}  // namespace selection
