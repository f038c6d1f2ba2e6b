/*
 * Finds or makes a talent's team for a project or selection, lists a leader's teams with the
 * takings of the ended ones, and lists the tasks of one team. Making a team and looking it up both
 * select rows through teams_for, so they agree on which team is meant. Creation runs in one
 * transaction behind a lock on the talent's row: it counts, then either returns the first team or
 * copies data from the source row and inserts. Ids, types and states that arrive as loose JSON
 * values are turned into text and integers before use.
 */
#include "app/talent/team.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "app/dao/brovik_task_info.hpp"
#include "app/dao/brovvik_sec_task_info.hpp"
#include "app/dao/brovvik_selection_info.hpp"
#include "app/dao/brovvik_talent_team.hpp"
#include "app/dao/project_info.hpp"
#include "app/model/project_tables.hpp"
#include "app/model/sec_task_stages.hpp"
#include "app/model/selection_tables.hpp"
#include "app/model/talent_tables.hpp"
#include "app/model/task_stages.hpp"
#include "app/utils/talent_row.hpp"
#include "app/utils/text_limits.hpp"
#include "app/utils/ids.hpp"
#include "common/json.hpp"
#include "db/db.hpp"

namespace talent {

namespace {

namespace json = boost::json;
using app::Fail;

// Every other value, such as 0, 2 or -1, is treated as a selection.
constexpr std::int64_t kProjectTeam = 1;
constexpr std::size_t kMaxIdText = 64;  // project and selection ids
// Bounds the team id that GetBrovvikTeamDetail accepts.
constexpr std::size_t kMaxTeamId = 32;

const auto& kTeam = dao::BrovvikTalentTeam.Columns;

// The talent's teams for the project (project_type 1) or the selection.
db::Query teams_for(const std::string& talent_id, std::int64_t project_type, const std::string& project_id,
                    const std::string& selection_id) {
    // The talent condition applies in both cases. Only the id that matches the type is compared;
    // the other one is ignored, even when the request fills it in.
    auto q = dao::BrovvikTalentTeam.Ctx().Where(kTeam.TalentId, talent_id);
    if (project_type == kProjectTeam) return q.Where(kTeam.ProjectId, project_id);
    return q.Where(kTeam.SelectionId, selection_id);
}

// What a new team copies from its project or selection.
struct TeamSource {
    std::string name;
    std::int64_t platform = 0;
    // Still the raw JSON text; only the main picture taken from it by MainPhotoOf goes into the
    // team.
    std::string photo_snap;
};

// What a new team copies from the row of its project (project_type 1) or selection;
// ErrNoRows when there is none.
db::Result<TeamSource> team_source(db::Tx& tx, const AddVeskTeamReq& in) {
    const auto& pc = dao::ProjectInfo.Columns;
    const auto& sc = dao::BrovvikSelectionInfo.Columns;
    // One flag picks the table and all its column names together. The two tables name the same
    // things differently, so a mixed choice would ask for a column the table does not have.
    const bool project = in.project_type == kProjectTeam;
    const std::string_view name = project ? pc.ProjectName : sc.SelectionName;
    const std::string_view platform = project ? pc.ProjectPlatform : sc.Platform;
    const std::string_view photos = project ? pc.ProductPhotoSnap : sc.ProductPhotoSnap;
    const db::Query table = project ? dao::ProjectInfo.Ctx().Where(pc.ProjectId, in.project_id)
                                    : dao::BrovvikSelectionInfo.Ctx().Where(sc.SelectionId, in.selection_id);
    auto row = table.Tx(tx).Fields(name, platform, photos).One();
    if (!row.ok()) return row.status();
    // A missing source row becomes an error here, so no team is made for an unknown project or
    // selection.
    if (row->empty()) return db::ErrNoRows;
    return TeamSource{(*row)[name].to_string(), (*row)[platform].to_int(), (*row)[photos].to_string()};
}

// The avatar and nickname of a sign-up's talent snapshot ("" when it is not a JSON object).
void snapshot_person(const std::string& snap, BrovvikTeamTaskInfo& out) {
    // Every early return leaves out as it was, with empty texts, so one unreadable snapshot does
    // not spoil the whole task list.
    if (snap.empty()) return;
    boost::system::error_code ec;
    // The overload with an error code reports bad JSON through ec instead of throwing.
    json::value v = json::parse(snap, ec);
    if (ec || !v.is_object()) return;
    const auto& o = v.get_object();
    // The two fields are taken independently: a nickname of the wrong type does not cost the
    // avatar.
    if (auto* a = o.if_contains("avatar"); a && a->is_string()) out.avatar = std::string(a->get_string());
    if (auto* n = o.if_contains("talent_wx_nickname"); n && n->is_string())
        out.talent_wx_nickname = std::string(n->get_string());
}

}  // namespace

// For photos with symbol 1 and url a, symbol 0 and url b, symbol 1 and url c, the loop sets a,
// skips b and ends with c. Callers must tell nullopt (unusable text) from an empty string (valid
// text without a main photo).
std::optional<std::string> MainPhotoOf(std::string_view product_photo_snap) {
    boost::system::error_code ec;
    json::value v = json::parse(product_photo_snap, ec);
    if (ec) return std::nullopt;
    std::string photo;
    // A JSON null counts as a list without photos, not as an error.
    if (v.is_null()) return photo;
    if (!v.is_array()) return std::nullopt;
    for (const auto& e : v.get_array()) {
        if (e.is_null()) continue;
        if (!e.is_object()) return std::nullopt;
        const auto& o = e.get_object();
        const auto* symbol = o.if_contains("symbol");
        const auto* url = o.if_contains("photo_url");
        // Types are checked on each photo object, not just the main one. A single symbol given as
        // the text "1" makes the whole snapshot unusable.
        if (symbol && !symbol->is_number() && !symbol->is_null()) return std::nullopt;
        if (url && !url->is_string() && !url->is_null()) return std::nullopt;
        // There is no break, so a later main photo replaces an earlier one. If that later one has
        // no url, the result goes back to an empty string.
        if (symbol && symbol->is_number() && common::lenient_int(*symbol) == 1)
            photo = (url && url->is_string()) ? std::string(url->get_string()) : std::string();
    }
    return photo;
}

// Repeating the call is harmless: once a team exists, its id is returned and nothing is written.
app::Result<std::string> AddVeskTeam(const frame::Login& login, const app::Parsed<AddVeskTeamReq>& parsed) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    const std::string& tid = *talent;
    if (!parsed.ok()) return Fail(-2, "params error");
    const AddVeskTeamReq& in = *parsed;
    // Both ids are measured whatever the type, because both are stored in the new row.
    if (auto fits = utils::OverLimit({{"project_id", in.project_id, kMaxIdText}, {"selection_id", in.selection_id, kMaxIdText}});
        !fits)
        return Fail(-2, fits.error().message);

    // Behind the talent's row lock: calls at once for one project or selection find the
    // team the first one made.
    app::Result<std::string> result;
    // The lambda reports twice: its status decides the fate of the transaction, while result holds
    // the answer for the client. A path that needs its own code must set result before it returns
    // an error.
    db::Status st = dao::BrovvikTalentTeam.Transaction([&](db::Tx& tx) -> db::Status {
        // The answer for the error returns that set nothing more specific: a failed lock, a failed
        // count or a missing source row.
        result = Fail(-3, "data query failed");
        // Must come before the count. Of two calls at once, the second waits here until the first
        // has finished and then counts its team; without the lock both could count 0 and insert.
        if (auto locked = utils::LockTalent(tx, tid); !locked.ok()) return locked.status();
        const auto mine = teams_for(tid, in.project_type, in.project_id, in.selection_id).Tx(tx);
        // A locking read, which in MySQL sees the latest committed rows and not an older snapshot.
        auto n = mine.ForUpdate().Count();
        if (!n.ok()) return n.status();
        if (*n > 0) {
            model::BrovvikTalentTeam first;
            // The lowest id wins, so with several matching teams each call names the same one.
            if (auto st = mine.Fields(kTeam.TeamId).OrderAsc("id").Scan(first); !st.ok()) {
                result = Fail(-5, "data query failed");
                return st;
            }
            result = app::Ok(std::move(first.team_id));
            return {};
        }

        auto src = team_source(tx, in);
        if (!src.ok()) return src.status();
        auto photo = MainPhotoOf(src->photo_snap);
        if (!photo) {
            // The returned error ends the transaction, and result gives the client the more
            // precise reason.
            result = Fail(-3, "json Unmarshal failed");
            return db::Status::Error("json Unmarshal failed");
        }

        NewTalentTeam team;
        team.team_id = utils::GetTeamId(in.project_id, in.selection_id, tid);
        team.talent_id = tid;
        // The creator is also the leader. GetBrovvikTeamList selects on this column, so a team
        // stored without it would not be listed.
        team.leader_tid = tid;
        team.project_id = in.project_id;
        team.selection_id = in.selection_id;
        team.project_type = in.project_type;
        team.project_name = src->name;
        team.project_photo = *photo;
        team.platform = src->platform;
        team.team_status = 1;
        team.create_at = common::Timestamp::now();
        if (auto st = dao::BrovvikTalentTeam.Ctx().Tx(tx).Insert(team); !st.ok()) {
            result = Fail(-4, "BrovvikTalentTeam Insert failed");
            return st;
        }
        // Set before the commit has happened, which is why the check after the transaction is
        // needed.
        result = app::Ok(team.team_id);
        return {};
    });
    // Covers a transaction that fails after the lambda succeeded, for instance at the commit: the
    // id in result would then name a team that was not stored. Failures set inside the lambda have
    // a non-zero code and pass through unchanged.
    if (!st.ok() && result.code == 0) return Fail(-3, "data query failed");
    return result;
}

// Only reads and takes no lock. Having no team is a normal answer, with num 0 and an empty
// team_id.
app::Result<GetLeadVeskTeamIdRsp> GetLeadVeskTeamId(const frame::Login& login,
                                                    const app::QueryParsed<LeadTeamTypeQuery>& type,
                                                    const app::Parsed<LeadTeamIds>& ids) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    // The fallback -1 differs from kProjectTeam, so a request without a usable type is looked up
    // as a selection.
    const std::int64_t project_type = common::lenient_int(type->project_type, -1);
    const std::string project_id = common::value_text(ids->project_id);
    const std::string selection_id = common::value_text(ids->selection_id);
    if (auto fits = utils::OverLimit({{"project_id", project_id, kMaxIdText}, {"selection_id", selection_id, kMaxIdText}});
        !fits)
        return Fail(-2, fits.error().message);

    const auto mine = teams_for(*talent, project_type, project_id, selection_id);
    GetLeadVeskTeamIdRsp out;
    auto n = mine.Count();
    if (!n.ok()) return Fail(-3, "data query failed");
    out.num = *n;
    if (*n > 0) {
        model::BrovvikTalentTeam first;
        // Uses the same order as AddVeskTeam, so both calls name the same team.
        if (auto st = mine.Fields(kTeam.TeamId).OrderAsc("id").Scan(first); !st.ok()) return Fail(-5, "data query failed");
        out.team_id = first.team_id;
    }
    return app::Ok(std::move(out));
}

app::Result<GetVeskTeamListRsp> GetBrovvikTeamList(const frame::Login& login, const app::QueryParsed<TeamListQuery>& in) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    const std::int64_t status = common::lenient_int(in->status, 0);
    // 0 doubles as the fallback for a missing status, so it cannot be asked for as a state.
    if (status == 0) return Fail(-2, "parse param error");

    const auto teams = dao::BrovvikTalentTeam.Ctx();
    GetVeskTeamListRsp out;
    auto n = teams.Where("talent_id = ? and team_status = ?", *talent, status).Count();
    if (!n.ok()) return Fail(-3, "mysql select failed");
    out.num = *n;
    // With a count of 0 the list query is skipped and vesk_team_list stays nullopt.
    if (out.num > 0) {
        if (auto st = teams.Where("leader_tid = ? and team_status = ?", *talent, status).Scan(out.vesk_team_list);
            !st.ok())
            return Fail(-3, "mysql select failed");
    }
    // The takings always cover teams in state 3, whatever state was asked for: a request with
    // status 1 still gets the totals of the ended teams.
    const auto ended = teams.Where("talent_id = ? and team_status = ?", *talent, 3);
    auto points = ended.Sum(kTeam.PointIncome);
    if (!points.ok()) return Fail(-3, "mysql select failed");
    auto money = ended.Sum(kTeam.MoneyIncome);
    if (!money.ok()) return Fail(-3, "mysql select failed");
    // The sum is converted to a whole number, dropping any fraction; the money keeps its decimals.
    out.point_income = static_cast<std::int64_t>(*points);
    out.money_income = *money;
    return app::Ok(std::move(out));
}

app::Result<std::optional<std::vector<BrovvikTeamTaskInfo>>> GetBrovvikTeamDetail(
    const app::QueryParsed<TeamDetailQuery>& in) {
    const std::string id = common::value_text(in->id);
    const std::int64_t type = common::lenient_int(in->type, 0);
    const std::int64_t stage = common::lenient_int(in->stage, 0);
    if (id.empty() || type == 0 || stage == 0 || id.size() > kMaxTeamId) return Fail(-2, "parse param error");

    // The team's tasks of the stage group of each kind of task (the team_detail rows of the
    // tables of stages).
    const char* const of_team = "team_id = ? or lead_team_id = ?";
    // Stays empty for a type other than 1 or 2, or for a stage the tables do not list; both are
    // then refused below, before any query runs.
    std::optional<db::Query> team_tasks;
    if (type == 1) {
        if (auto g = model::FindTaskStageGroup(model::TaskGrouping::team_detail, stage))
            team_tasks = model::InGroup(dao::BrovikTaskInfo.Ctx().Where(of_team, id, id), *g);
    } else if (type == 2) {
        if (auto g = model::FindSecTaskGroup(model::SecTaskGrouping::team_detail, stage))
            team_tasks = model::InGroup(dao::BrovvikSecTaskInfo.Ctx().Where(of_team, id, id), *g);
    }
    if (!team_tasks) return Fail(-2, "parse param error");

    // Created by the first add, so a team without matching tasks gives nullopt and not an empty
    // list.
    std::optional<std::vector<BrovvikTeamTaskInfo>> list;
    // Brings the rows of both task tables into one record, so the branches below differ only in
    // which columns they pass.
    auto add = [&](const std::string& snap, std::int64_t point, double money, std::int64_t task_stage,
                   std::int64_t default_status) {
        BrovvikTeamTaskInfo info;
        snapshot_person(snap, info);
        info.point_income = point;
        info.money_income = money;
        info.task_stage = task_stage;
        info.cur_default_status = default_status;
        if (!list) list.emplace();
        list->push_back(std::move(info));
    };
    if (type == 1) {
        std::vector<model::BrovikTaskInfo> rows;
        const auto& c = dao::BrovikTaskInfo.Columns;
        if (auto st = team_tasks->Fields(c.TalentPersonalInfoSnap, c.TeamPoint, c.TeamIncome, c.TaskStage, c.CurDefaultType)
                          .Scan(rows);
            !st.ok())
            return Fail(-3, "mysql select failed");
        for (const auto& t : rows)
            add(t.talent_personal_info_snap, t.team_point, t.team_income, t.task_stage, t.cur_default_type);
    } else {
        std::vector<model::BrovvikSecTaskInfo> rows;
        const auto& c = dao::BrovvikSecTaskInfo.Columns;
        if (auto st = team_tasks->Fields(c.TalentPersonalInfoSnap, c.TeamPoint, c.TeamIncome, c.TaskReward, c.TaskStage)
                          .Scan(rows);
            !st.ok())
            return Fail(-3, "mysql select failed");
        // Here team_income is a percentage of task_reward: 5 with a reward of 150 gives 5 * 150 /
        // 100 = 7.5. The query above reads no default type for these tasks, so 0 is passed.
        for (const auto& t : rows)
            add(t.talent_personal_info_snap, t.team_point,
                static_cast<double>(t.team_income) * t.task_reward / 100.0, t.task_stage, 0);
    }
    return app::Ok(std::move(list));
}

}  // namespace talent
