#include "app/task/task_list.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/mp11.hpp>

#include "app/dao/all.hpp"
#include "app/utils/platform_accounts.hpp"
#include "app/dao/info_third_platform.hpp"
#include "app/dao/project_info.hpp"
#include "app/dao/recruit_strategy.hpp"
#include "app/model/talent_tables.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "db/sql_text.hpp"

namespace task {

namespace {


// What the briefs of a list are made from: the task rows with their projects, the
// platforms and the talent's accounts. The briefs are views of these rows.
struct BriefSources {
    std::vector<TaskBriefRow> tasks;
    std::vector<model::InfoThirdPlatform> platforms;
    utils::PlatformAccounts accounts;
};

// Reads the tasks that `tasks` (a query on brovik_task_info, its conditions naming columns
// as brovik_task_info.column) finds, and makes the brief of every task, in order. Three
// statements whatever the number of tasks: the task rows with their projects (each project
// joined to its task), the platforms, and the talent's accounts on the platforms of those
// projects. A missing row leaves its fields empty. Returns a failure record or nothing.
common::Expected<> build_briefs(const std::string& talent_id, const db::Query& tasks, BriefSources& src,
                                std::vector<TaskInfoBrief>& out) {
    out.clear();
    if (auto st = tasks.LeftJoin("project_info", "project_info.project_id = brovik_task_info.project_id")
                      .Fields("brovik_task_info.task_id", "brovik_task_info.task_status",
                              "brovik_task_info.task_stage", "brovik_task_info.script_status",
                              "brovik_task_info.sketch_status", "brovik_task_info.link_status",
                              "brovik_task_info.data_status", "brovik_task_info.task_reward",
                              "brovik_task_info.script_break_rate", "brovik_task_info.sketch_break_rate",
                              "brovik_task_info.link_break_rate", "brovik_task_info.data_break_rate",
                              "brovik_task_info.cur_break_at", "brovik_task_info.fee_form", "project_info.project_name",
                              "project_info.project_platform", "project_info.product_photo_snap")
                      .Scan(src.tasks);
        !st.ok()) {
        // The answer names the read that fails as the tasks, the platforms and the
        // projects are read one after the other: the tasks, else (when there are some) the
        // platforms, else the projects.
        auto n = tasks.Count();
        if (!n.ok()) return app::Fail(-1, "Get task list failed");
        if (*n == 0) return {};
        if (!dao::InfoThirdPlatform.Ctx().Scan(src.platforms).ok()) return app::Fail(-1, "Get platform failed");
        return app::Fail(-1, "Get fullproject info failed");
    }
    const auto& rows = src.tasks;
    if (rows.empty()) return {};

    if (auto st = dao::InfoThirdPlatform.Ctx().Scan(src.platforms); !st.ok())
        return app::Fail(-1, "Get platform failed");
    std::unordered_map<std::int64_t, const model::InfoThirdPlatform*> platform_by_id;
    for (const auto& p : src.platforms) platform_by_id.emplace(p.platform_id, &p);

    // The talent's accounts on the platforms of those projects (platform 0 stands for a
    // task whose project is gone, as its empty project row would ask for).
    std::vector<std::int64_t> platform_ids;
    {
        std::unordered_set<std::int64_t> seen;
        for (const auto& t : rows)
            if (seen.insert(t.project_platform).second) platform_ids.push_back(t.project_platform);
    }
    if (!utils::LoadPlatformAccounts(talent_id, platform_ids, src.accounts).ok())
        return app::Fail(-1, "Get account info failed");
    const auto& account_by_platform = src.accounts.by_platform;

    out.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& t = rows[i];
        TaskInfoBrief& b = out[i];
        b.task_id = t.task_id;
        if (auto it = platform_by_id.find(t.project_platform); it != platform_by_id.end()) {
            b.platform_icon_url = it->second->platform_icon;
            b.platform_name = it->second->platform_name;
        }
        if (auto it = account_by_platform.find(t.project_platform); it != account_by_platform.end())
            b.platform_nick_name = it->second->platform_nickname;
        b.project_name = t.project_name;
        b.product_photo_snap = t.product_photo_snap;
        b.task_status = t.task_status;
        b.task_stage = t.task_stage;
        b.script_status = static_cast<std::uint64_t>(t.script_status);
        b.sketch_status = static_cast<std::uint64_t>(t.sketch_status);
        b.link_status = static_cast<std::uint64_t>(t.link_status);
        b.data_status = static_cast<std::uint64_t>(t.data_status);
        b.task_reward = t.task_reward;
        b.break_rate = t.script_break_rate + t.sketch_break_rate + t.link_break_rate + t.data_break_rate;
        b.cur_break_at = t.cur_break_at;
        b.fee_form = t.fee_form;
    }
    return {};
}

}  // namespace

app::Result<app::JsonText> GetTaskBriefList(const frame::Login& login) {
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-1, "Get talent info failed");

    common::println("talent_id = " + *talent);
    BriefSources src;
    std::vector<TaskInfoBrief> briefs;
    if (auto built = build_briefs(*talent,
                                  dao::BrovikTaskInfo.Ctx().Where("brovik_task_info.talent_id", *talent), src, briefs);
        !built)
        return app::Fail(built.error());

    // Every task goes to the full list and to the list of its tab; a list without tasks is
    // null. The keys and their order are those of TaskInfoBriefList, each member
    // written from the list it holds. Each brief is written as JSON once, straight into
    // the full list, and the tabs copy its text from there.
    struct Span {
        std::size_t begin, end;
        TaskTab tab;
    };
    std::vector<Span> spans;
    spans.reserve(briefs.size());
    std::string out;
    bool first = true;
    bool all_written = false;
    boost::mp11::mp_for_each<common::members_of<TaskInfoBriefList>>([&](auto D) {
        out.append(first ? "{" : ",");
        first = false;
        common::append_json_text(out, D.name);
        out.push_back(':');
        if (D.pointer == &TaskInfoBriefList::all_Task_info_list) {
            if (briefs.empty()) {
                out.append("null");
            } else {
                out.reserve(briefs.size() * 1100 + 256);
                for (std::size_t i = 0; i < briefs.size(); ++i) {
                    out.push_back(i ? ',' : '[');
                    const std::size_t begin = out.size();
                    common::append_json(out, briefs[i]);
                    spans.push_back({begin, out.size(), tab_of(briefs[i].task_stage)});
                }
                out.push_back(']');
            }
            all_written = true;
            return;
        }
        const TaskTabMembers* tab = nullptr;
        for (const auto& t : kTaskTabLists)
            if (t.list == D.pointer) tab = &t;
        if (!tab || !all_written) throw std::logic_error("a task list member out of place");
        bool any = false;
        for (const auto& sp : spans) {
            if (sp.tab != tab->tab) continue;
            out.push_back(any ? ',' : '[');
            any = true;
            out.append(out, sp.begin, sp.end - sp.begin);
        }
        if (any) out.push_back(']');
        else out.append("null");
    });
    out.push_back('}');
    return app::Ok(app::JsonText{std::move(out)});
}

app::Result<app::JsonText> GetExeTaskBriefList(const frame::Login& login, const app::QueryParsed<ExeTaskQuery>& in) {
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-1, "Get talent info failed");

    const auto group =
        model::FindTaskStageGroup(model::TaskGrouping::deliverable, common::lenient_int(in->taskStage, 0));
    if (!group) return app::Fail(-2, "parse param error");

    BriefSources src;
    std::vector<TaskInfoBrief> briefs;
    if (auto built = build_briefs(*talent,
                                  model::InGroup(dao::BrovikTaskInfo.Ctx().Where("brovik_task_info.talent_id", *talent),
                                                 *group, "brovik_task_info.task_stage"),
                                  src, briefs);
        !built)
        return app::Fail(built.error());
    if (briefs.empty()) return app::Result<app::JsonText>(0, "success");
    app::JsonText list;
    common::append_json(list.text, briefs);
    return app::Ok(std::move(list));
}

namespace {
// The talent's tasks counted per stage: rows of "COUNT(*)" and task_stage.
db::Result<std::vector<db::Row>> counts_by_stage(const std::string& talent_id) {
    const auto& c = dao::BrovikTaskInfo.Columns;
    return dao::BrovikTaskInfo.Ctx().Fields("COUNT(*)", c.TaskStage).Where(c.TalentId, talent_id).Group(c.TaskStage).All();
}
}  // namespace

app::Result<> GetExeTaskNum(const frame::Login& login) {
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-1, "Get talent info failed");
    auto rows = counts_by_stage(*talent);
    if (!rows.ok()) return app::Fail(-1, "Get talent info failed");
    if (rows->empty()) return app::Ok();
    return app::Ok(db::to_json(*rows));
}

app::Result<TaskNum> GetTaskNum(const frame::Login& login) {
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-1, "Get talent info failed");
    // One count per stage, each added to the whole and to its stage's tab.
    auto rows = counts_by_stage(*talent);
    if (!rows.ok()) return app::Fail(-1, "Get account info failed");
    TaskNum num;
    for (const auto& row : *rows) {
        const std::int64_t n = row["COUNT(*)"].to_int();
        num.all_num += n;
        const db::Value& stage = row[dao::BrovikTaskInfo.Columns.TaskStage];
        if (stage.is_null()) continue;  // in no tab
        const TaskTab tab = tab_of(stage.to_int());
        for (const auto& t : kTaskTabLists)
            if (t.tab == tab) num.*t.count += n;
    }
    return app::Ok(num);
}

app::Result<TaskDetail> GetTaskDetail(const frame::Login& login, const app::QueryParsed<TaskIdParam>& in) {
    auto task = LoadOwnTask(login, in->task_id);
    if (!task.ok()) return app::Fail(-1, "Get task info failed");

    TaskDetail detail;
    detail.task_info = *task;

    if (auto st = dao::ProjectInfo.Ctx()
                      .Where(dao::ProjectInfo.Columns.ProjectId, task->project_id)
                      .WithAll()
                      .Scan(detail.project_detail);
        !st.ok())
        return app::Fail(-3, "data query failed");
    const std::int64_t product_id = detail.project_detail ? detail.project_detail->product_id : 0;
    const std::int64_t project_type = detail.project_detail ? detail.project_detail->project_type : 0;

    if (auto st = dao::BrovvikProductPhoto.Ctx()
                      .Where("product_id = ? and symbol = 1", product_id)
                      .Scan(detail.product_photo);
        !st.ok())
        return app::Fail(-3, "data query failed");

    std::optional<model::BrovvikTalentIncome> income;
    if (auto st = dao::BrovvikTalentIncome.Ctx().Where("task_id = ? and income_type = 1", task->task_id).Scan(income);
        !st.ok())
        return app::Fail(-3, "Get task income detail failed.");
    detail.withdraw_status = income ? income->withdraw_status + 1 : 1;

    if (project_type == 1) {
        if (auto st = dao::RecruitStrategy.Ctx()
                          .Where("project_id = ? and strategy_id = ?", task->project_id, task->strategy_id)
                          .Scan(detail.strategy);
            !st.ok())
            return app::Fail(-3, "data query failed");
    }
    return app::Ok(std::move(detail));
}

}  // namespace task
