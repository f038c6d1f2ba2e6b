/*
 * Turns the signed-in talent's task rows into JSON for lists, counters and a detail page. Both
 * list handlers fetch the rows through brief_columns and pass them to build_briefs, which joins in
 * project, platform and account data in memory; one then splits the briefs into tabs, the other
 * filters by stage in the query. The tab table model::kTaskTabLists drives both the split and the
 * tab counters, so a tab's list, condition and counter are looked up from one place. The detail
 * handler works alone: it loads one own task, then uses that row's ids and the project's fields to
 * choose the remaining queries.
 */
#include "app/service/brovik_task_service/task_list.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/mp11.hpp>

#include "app/dao/all.hpp"
#include "app/utils/platform_accounts.hpp"
#include "app/dao/info_third_platform.hpp"
#include "app/dao/project_info.hpp"
#include "app/dao/recruit_strategy.hpp"
#include "app/model/task_stage.hpp"
#include "app/model/talent_tables.hpp"
#include "app/service/brovik_task_service/common.hpp"
#include "app/utils/session_talent_info.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "db/sql_text.hpp"

namespace brovik_task_service {

namespace {

using db::sql_text::collation_key;

// Builds the brief of every task, in order. The project, platform-account and platform of
// all rows are read with one statement each, whatever the number of tasks; a missing row
// leaves its fields empty. Returns a failure record or nothing.
std::optional<model::TalentHttpResult> build_briefs(const std::string& talent_id,
                                                    const std::vector<model::BrovikTaskInfo>& tasks,
                                                    std::vector<model::TaskInfoBrief>& out) {
    // Without tasks no statement runs, and the project query below never receives an empty id list
    // for its "in (?)".
    out.clear();
    if (tasks.empty()) return std::nullopt;

    std::vector<model::InfoThirdPlatform> platforms;
    if (auto st = dao::InfoThirdPlatform.Ctx().Scan(platforms); !st.ok())
        return model::Fail(-1, "Get platform failed");
    // The map points into platforms, as project_by_id later points into projects, so neither
    // vector may grow or be reordered until the briefs are built. On a duplicate id emplace keeps
    // the first row.
    std::unordered_map<std::int64_t, const model::InfoThirdPlatform*> platform_by_id;
    for (const auto& p : platforms) platform_by_id.emplace(p.platform_id, &p);

    // Projects of the tasks.
    std::vector<std::string> project_ids;
    {
        std::set<std::string> seen;
        // Ids are compared by collation_key here, when the projects are indexed and when a task
        // looks up its project. The three must stay the same: with raw text in one of them, a
        // project whose id is spelled differently from the task's but has the same key would be
        // fetched and then not found.
        for (const auto& t : tasks)
            if (seen.insert(collation_key(t.project_id)).second) project_ids.push_back(t.project_id);
    }
    const auto& pc = dao::ProjectInfo.Columns;
    std::vector<model::ProjectInfo> projects;
    if (auto st = dao::ProjectInfo.Ctx()
                      .Fields(pc.ProjectId, pc.ProjectName, pc.ProjectPlatform, pc.ProductPhotoSnap)
                      .Where("project_id in (?)", project_ids)
                      .Scan(projects);
        !st.ok())
        return model::Fail(-1, "Get fullproject info failed");
    std::unordered_map<std::string, const model::ProjectInfo*> project_by_id;
    for (const auto& p : projects) project_by_id.emplace(collation_key(p.project_id), &p);

    // The talent's accounts on the platforms of those projects (platform 0 stands for a
    // task whose project is gone, as its empty project row would ask for).
    static const model::ProjectInfo no_project{};
    // Runs parallel to tasks: project_of[i] is the project of tasks[i] and is never null, because
    // no_project fills the gaps. The brief loop below can therefore dereference it unchecked, and
    // it goes by index for the same reason.
    std::vector<const model::ProjectInfo*> project_of;
    project_of.reserve(tasks.size());
    std::vector<std::int64_t> platform_ids;
    {
        std::set<std::int64_t> seen;
        for (const auto& t : tasks) {
            auto it = project_by_id.find(collation_key(t.project_id));
            const model::ProjectInfo* p = it == project_by_id.end() ? &no_project : it->second;
            project_of.push_back(p);
            if (seen.insert(p->project_platform).second) platform_ids.push_back(p->project_platform);
        }
    }
    utils::PlatformAccounts accounts;
    if (!utils::LoadPlatformAccounts(talent_id, platform_ids, accounts).ok())
        return model::Fail(-1, "Get account info failed");
    const auto& account_by_platform = accounts.by_platform;

    out.reserve(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const auto& t = tasks[i];
        const auto* p = project_of[i];
        model::TaskInfoBrief b;
        b.task_id = t.task_id;
        if (auto it = platform_by_id.find(p->project_platform); it != platform_by_id.end()) {
            b.platform_icon_url = it->second->platform_icon;
            b.platform_name = it->second->platform_name;
        }
        if (auto it = account_by_platform.find(p->project_platform); it != account_by_platform.end())
            b.platform_nick_name = it->second->platform_nickname;
        b.project_name = p->project_name;
        b.product_photo_snap = p->product_photo_snap;
        b.task_status = t.task_status;
        b.task_stage = t.task_stage;
        // The casts assume statuses of zero or more; a negative one would show as a huge number.
        b.script_status = static_cast<std::uint64_t>(t.script_status);
        b.sketch_status = static_cast<std::uint64_t>(t.sketch_status);
        b.link_status = static_cast<std::uint64_t>(t.link_status);
        b.data_status = static_cast<std::uint64_t>(t.data_status);
        b.task_reward = t.task_reward;
        // The brief shows one rate, the sum over the four deliverables: rates of 1, 0, 2 and 0
        // give 3.
        b.break_rate = t.script_break_rate + t.sketch_break_rate + t.link_break_rate + t.data_break_rate;
        b.cur_break_at = t.cur_break_at;
        b.fee_form = t.fee_form;
        out.push_back(std::move(b));
    }
    return std::nullopt;
}

// The task columns a brief shows.
db::Query brief_columns(db::Query q) {
    // Must name every task column build_briefs reads, since a column left out would not be loaded
    // and its field would keep its default without any error. ProjectId is not shown in the brief
    // but is needed to find the project.
    const auto& c = dao::BrovikTaskInfo.Columns;
    return q.Fields(c.TaskId, c.ProjectId, c.TaskStatus, c.TaskStage, c.ScriptStatus, c.SketchStatus, c.LinkStatus,
                    c.DataStatus, c.TaskReward, c.ScriptBreakRate, c.SketchBreakRate, c.LinkBreakRate, c.DataBreakRate,
                    c.CurBreakAt, c.FeeForm);
}

}  // namespace

int ExeTaskStage(long long key) {
    static constexpr int stages[] = {7, 9, 11, 13};
    // The range test has to precede the lookup, which shifts by one: key 1 reads stages[0], which
    // is 7, and key 4 reads stages[3], which is 13. No entry of the table is 0, so 0 is free to
    // mean a refused key.
    if (key < 1 || key > 4) return 0;
    return stages[key - 1];
}

model::TalentHttpResult GetTaskBriefList(frame::Request& req) {
    auto talent = utils::GetTalentIdFromSession(req);
    if (!talent.ok()) return model::Fail(-1, "Get talent info failed");

    common::println("talent_id = " + talent.value);
    std::vector<model::BrovikTaskInfo> tasks;
    if (auto st = brief_columns(dao::BrovikTaskInfo.Ctx())
                      .Where(dao::BrovikTaskInfo.Columns.TalentId, talent.value)
                      .Scan(tasks);
        !st.ok())
        return model::Fail(-1, "Get task list failed");

    std::vector<model::TaskInfoBrief> briefs;
    if (auto fail = build_briefs(talent.value, tasks, briefs)) return *fail;

    // Every task goes to the full list and to the list of its tab; a list without tasks is
    // null. The keys and their order are those of model::TaskInfoBriefList, each member
    // written from the list it holds. Each brief is written as JSON once and its text used
    // in both lists.
    std::string all, tabs[std::size(model::kTaskTabLists)];
    // Returns a reference so that the caller appends to the tab's text in place. A tab missing
    // from kTaskTabLists throws instead of silently dropping the task from its list.
    auto tab_text = [&](model::TaskTab tab) -> std::string& {
        for (std::size_t i = 0; i < std::size(model::kTaskTabLists); ++i)
            if (model::kTaskTabLists[i].tab == tab) return tabs[i];
        throw std::logic_error("a task tab without its list");
    };
    // 512 bytes per brief is only an estimate to save reallocations; longer briefs still fit.
    all.reserve(briefs.size() * 512);
    std::string one;
    for (const auto& b : briefs) {
        one.clear();
        common::append_json(one, b);
        // The lists are left without their closing bracket while they grow. After briefs A and B
        // of one tab, both all and that tab's text hold "[A,B"; the bracket is added when the list
        // is copied to the output, and a text that is still empty marks a list without tasks.
        for (std::string* list : {&all, &tab_text(model::tab_of(b.task_stage))}) {
            list->push_back(list->empty() ? '[' : ',');
            list->append(one);
        }
    }
    std::string out;
    // Each brief appears twice in the answer, in the full list and in one tab, hence twice the
    // size of all, plus room for keys and punctuation.
    out.reserve(all.size() * 2 + 128);
    bool first = true;
    // Walks the described members of the list type and finds the text for each by comparing member
    // pointers. A list member added to the type needs an entry in kTaskTabLists, or the request
    // throws here.
    boost::mp11::mp_for_each<common::members_of<model::TaskInfoBriefList>>([&](auto D) {
        const std::string* list = D.pointer == &model::TaskInfoBriefList::all_Task_info_list ? &all : nullptr;
        for (std::size_t i = 0; i < std::size(model::kTaskTabLists); ++i)
            if (model::kTaskTabLists[i].list == D.pointer) list = &tabs[i];
        if (!list) throw std::logic_error("a task list member without its tab");
        out.append(first ? "{" : ",");
        first = false;
        common::append_json_text(out, D.name);
        out.push_back(':');
        if (list->empty()) out.append("null");
        else out.append(*list).push_back(']');
    });
    out.push_back('}');
    return model::OkJson(std::move(out));
}

model::TalentHttpResult GetExeTaskBriefList(frame::Request& req) {
    auto talent = utils::GetTalentIdFromSession(req);
    if (!talent.ok()) return model::Fail(-1, "Get talent info failed");

    int stage = ExeTaskStage(req.query_int("taskStage"));
    if (stage == 0) return model::Fail(-2, "parse param error");

    const auto& c = dao::BrovikTaskInfo.Columns;
    std::vector<model::BrovikTaskInfo> tasks;
    if (auto st = brief_columns(dao::BrovikTaskInfo.Ctx()).Where(c.TalentId, talent.value).Where(c.TaskStage, stage).Scan(tasks);
        !st.ok())
        return model::Fail(-1, "Get task list failed");

    std::vector<model::TaskInfoBrief> briefs;
    if (auto fail = build_briefs(talent.value, tasks, briefs)) return *fail;
    // No matching task answers null data, not an empty array.
    if (briefs.empty()) return model::Ok(nullptr);
    std::string list;
    common::append_json(list, briefs);
    return model::OkJson(std::move(list));
}

model::TalentHttpResult GetExeTaskNum(frame::Request& req) {
    auto talent = utils::GetTalentIdFromSession(req);
    if (!talent.ok()) return model::Fail(-1, "Get talent info failed");
    const auto& c = dao::BrovikTaskInfo.Columns;
    // The result has one row per stage that has tasks. A stage without tasks has no row at all, so
    // a reader must take its absence as zero.
    auto rows = dao::BrovikTaskInfo.Ctx()
                    .Fields("COUNT(*)", c.TaskStage)
                    .Where(c.TalentId, talent.value)
                    .Group(c.TaskStage)
                    .All();
    if (!rows.ok()) return model::Fail(-1, "Get talent info failed");
    if (rows->empty()) return model::Ok(nullptr);
    return model::Ok(db::to_json(*rows));
}

model::TalentHttpResult GetTaskNum(frame::Request& req) {
    auto talent = utils::GetTalentIdFromSession(req);
    if (!talent.ok()) return model::Fail(-1, "Get talent info failed");
    // Serves as the common start of all the counts below. The loop relies on Where leaving base
    // unchanged; otherwise the tab conditions would pile up from one pass to the next.
    auto base = dao::BrovikTaskInfo.Ctx().Where(dao::BrovikTaskInfo.Columns.TalentId, talent.value);
    model::TaskNum num;
    auto all = base.Count();
    if (!all.ok()) return model::Fail(-1, "Get account info failed");
    num.all_num = *all;
    for (const auto& t : model::kTaskTabLists) {
        auto n = base.Where(model::tab_condition(t.tab)).Count();
        if (!n.ok()) return model::Fail(-1, "Get account info failed");
        // The table entry holds a pointer to the counter's member, so a further tab is counted
        // through its entry alone. all_num comes from its own count, not from adding up the tabs.
        num.*t.count = *n;
    }
    return model::Ok(common::to_json(num));
}

model::TalentHttpResult GetTaskDetail(frame::Request& req) {
    const std::string task_id = req.query_string("task_id");

    std::optional<model::BrovikTaskInfo> task;
    // An ok status must mean that task is filled, because it is dereferenced right after without a
    // test.
    if (auto st = LoadOwnTask(req, task_id, task); !st.ok()) return model::Fail(-1, "Get task info failed");

    model::TaskDetail detail;
    detail.task_info = *task;

    if (auto st = dao::ProjectInfo.Ctx()
                      .Where(dao::ProjectInfo.Columns.ProjectId, task->project_id)
                      .WithAll()
                      .Scan(detail.project_detail);
        !st.ok())
        return model::Fail(-3, "data query failed");
    // A missing project is not a failure. Both values fall back to 0, so the photo query looks for
    // product 0 and the recruit tier is skipped.
    const std::int64_t product_id = detail.project_detail ? detail.project_detail->product_id : 0;
    const std::int64_t project_type = detail.project_detail ? detail.project_detail->project_type : 0;

    if (auto st = dao::BrovvikProductPhoto.Ctx()
                      .Where("product_id = ? and symbol = 1", product_id)
                      .Scan(detail.product_photo);
        !st.ok())
        return model::Fail(-3, "data query failed");

    std::optional<model::BrovvikTalentIncome> income;
    if (auto st = dao::BrovvikTalentIncome.Ctx().Where("task_id = ? and income_type = 1", task->task_id).Scan(income);
        !st.ok())
        return model::Fail(-3, "Get task income detail failed.");
    // The answer is the stored status shifted up by one: stored 1 shows as 2. A task without an
    // income row of type 1 shows 1, the same as a stored 0.
    detail.withdraw_status = income ? income->withdraw_status + 1 : 1;

    // For other project types strategy stays as it was constructed and no query runs. The tier is
    // matched by project and strategy id together.
    if (project_type == 1) {
        if (auto st = dao::RecruitStrategy.Ctx()
                          .Where("project_id = ? and strategy_id = ?", task->project_id, task->strategy_id)
                          .Scan(detail.strategy);
            !st.ok())
            return model::Fail(-3, "data query failed");
    }
    return model::Ok(common::to_json(detail));
}

}  // namespace brovik_task_service
