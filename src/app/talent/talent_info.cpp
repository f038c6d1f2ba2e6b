/*
 * Serves the signed-in talent's own profile and counters. Each handler first takes the talent id
 * from the login and reaches rows only through that id, never through one named in the request.
 * The two writing handlers then check the parsed request and its text lengths before any statement
 * runs. The first filling-in works inside a transaction because its phone columns are worked out
 * there, while the other handlers run plain statements. The handlers share no state, and a
 * database error reaches the client only as a code and a short message.
 */
#include "app/talent/talent_info.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/dao/brovik_task_info.hpp"
#include "app/dao/brovik_talent_info.hpp"
#include "app/dao/brovvik_sec_task_info.hpp"
#include "app/dao/brovvik_talent_team.hpp"
#include "app/model/sec_task_stages.hpp"
#include "app/model/talent_tables.hpp"
#include "app/model/task_stages.hpp"
#include "app/utils/talent_row.hpp"
#include "app/utils/text_limits.hpp"
#include "common/json.hpp"
#include "db/db.hpp"

namespace talent {

namespace {

using app::Fail;

// The request's profile texts fit their columns.
common::Expected<> profile_over_limit(const TalentSelfInputInfo& in) {
    // Each entry gives the name, the value and the limit of one text. Only the filling-in writes
    // all three, so only it uses this list.
    return utils::OverLimit({{"avatar", in.avatar, 512},
                      {"talent_wx_nickname", in.talent_wx_nickname, 128},
                      {"talent_phone_number", in.talent_phone_number, 32}});
}

}  // namespace

// The checks run from login to parsing to lengths, so a request with several problems answers with
// the first of them.
app::Result<> OnPostTalentInfo(const frame::Login& login, const app::Parsed<TalentSelfInputInfo>& parsed) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    if (!parsed.ok()) return Fail(-2, parsed.error);
    // A copy, because is_bind_info is overwritten below and the parsed request is const.
    TalentSelfInputInfo in = *parsed;
    if (auto fits = profile_over_limit(in); !fits) return Fail(-2, fits.error().message);
    // Replaces whatever the client sent, so a filled-in profile is stored with 1 in every case.
    in.is_bind_info = 1;

    const auto& c = dao::BrovikTalentInfo.Columns;
    // The typed phone number is stored unproven unless it is the talent's proven one.
    db::Status st = dao::BrovikTalentInfo.Transaction([&](db::Tx& tx) -> db::Status {
        // Runs on tx, so the phone decision and the update below belong to the same transaction.
        // Its columns are appended to the set, not written separately.
        auto phone = utils::TypedPhoneColumns(tx, *talent, in.talent_phone_number);
        if (!phone.ok()) return phone.status();
        db::Map set{{std::string(c.Avatar), in.avatar}, {std::string(c.TalentWxNickname), in.talent_wx_nickname}};
        for (auto& col : *phone) set.push_back(std::move(col));
        set.insert(set.end(), {{std::string(c.TalentAgeBracket), in.talent_age_bracket},
                               {std::string(c.TalentNationality), in.talent_nationality},
                               {std::string(c.VisitStoreRegion), in.visit_store_region},
                               {std::string(c.IsBindInfo), in.is_bind_info}});
        // One statement writes profile, phone columns and flag, so they change together or not at
        // all.
        return dao::BrovikTalentInfo.Ctx().Tx(tx).Where(c.Id, *talent).Update(set).status();
    });
    // A failure in working out the phone columns and a failed update both end here with -4.
    if (!st.ok()) return Fail(-4, "update failed");
    return app::Ok();
}

// Takes the same request type as the filling-in but stores two fields. The phone number, age
// bracket, nationality, region and is_bind_info keep their stored values even if the request
// carries others.
app::Result<> OnUpdateTalentInfo(const frame::Login& login, const app::Parsed<TalentSelfInputInfo>& parsed) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    if (!parsed.ok()) return Fail(-2, parsed.error);
    const TalentSelfInputInfo& in = *parsed;
    // The phone number is not measured here because it is not written.
    if (auto fits = utils::OverLimit({{"avatar", in.avatar, 512}, {"talent_wx_nickname", in.talent_wx_nickname, 128}});
        !fits)
        return Fail(-2, fits.error().message);

    const auto& c = dao::BrovikTalentInfo.Columns;
    auto r = dao::BrovikTalentInfo.Ctx()
                 .Where("id = ?", *talent)
                 .Update(db::Map{{std::string(c.TalentWxNickname), in.talent_wx_nickname},
                                 {std::string(c.Avatar), in.avatar}});
    if (!r.ok()) return Fail(-4, "update failed");
    return app::Ok();
}

// Both failures carry the same message, so only the code tells a login problem (-1) from a failed
// query (-2).
app::Result<model::BrovikTalentInfo> GetTalentInfo(const frame::Login& login) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    model::BrovikTalentInfo info;
    if (auto st = dao::BrovikTalentInfo.Ctx().Where(dao::BrovikTalentInfo.Columns.Id, *talent).Scan(info);
        !st.ok())
        return Fail(-2, "Get talent info failed");
    return app::Ok(std::move(info));
}

app::Result<TalentInfoNum> GetMyInfoNum(const frame::Login& login) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    const std::string& tid = *talent;

    // These three queries are const bases: Where returns a new query and leaves the base as it
    // was. That is why teams can be narrowed to status 2 and then to status 3 without the
    // conditions piling up.
    const auto tasks = dao::BrovikTaskInfo.Ctx().Where(dao::BrovikTaskInfo.Columns.TalentId, tid);
    const auto teams = dao::BrovvikTalentTeam.Ctx().Where(dao::BrovvikTalentTeam.Columns.TalentId, tid);
    const auto sec_tasks = dao::BrovvikSecTaskInfo.Ctx().Where(dao::BrovvikSecTaskInfo.Columns.TalentId, tid);

    // The task and sales-task counters group as the tables of stages say (the rows that name
    // these counters).
    auto task_group = [&](const model::TaskStageGroup& g) { return model::InGroup(tasks, g); };
    auto sec_tab = [&](model::SecTaskTab tab) { return model::InGroup(sec_tasks, model::SecTabGroup(tab)); };

    // Must be declared before the list below, which holds pointers into it.
    TalentInfoNum num;
    // One count statement per counter, in the order of the record.
    const std::vector<std::pair<db::Query, std::int64_t*>> counts = {
        {tasks, &num.all_task_num},
        {task_group(model::MyCounterGroup(model::MyTaskCounter::applied)), &num.apply_task_num},
        {task_group(model::TabGroup(model::TaskTab::going_on)), &num.exe_task_num},
        {task_group(model::MyCounterGroup(model::MyTaskCounter::ended)), &num.end_task_num},
        {teams.Where("team_status = ?", 2), &num.exe_team_num},
        {teams.Where("team_status = ?", 3), &num.end_team_num},
        {sec_tab(model::SecTaskTab::all), &num.all_sec_task_num},
        {sec_tab(model::SecTaskTab::sample_applied), &num.get_sample_sec_task_num},
        {sec_tab(model::SecTaskTab::with_sales), &num.exe_sec_task_num},
        {sec_tab(model::SecTaskTab::past_deadline), &num.end_sec_task_num},
    };
    // Each count is written through its pointer into num. The first failing count ends the
    // request, so a partly filled record is never returned.
    for (const auto& [q, out] : counts) {
        auto n = q.Count();
        if (!n.ok()) return Fail(-2, "Get task num failed");
        *out = *n;
    }
    return app::Ok(num);
}

}  // namespace talent
