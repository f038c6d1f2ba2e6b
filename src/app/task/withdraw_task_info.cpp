/*
 * Answers the signed-in talent's tasks split into three lists by withdraw_status. The tasks are
 * read first, then the platforms and the projects they refer to, each with one query into a map,
 * so the loop that builds the answer runs no SQL. A failed read ends the call with -1, while a
 * project or platform that is not found only leaves its texts empty.
 */
#include "app/task/withdraw_task_info.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/dao/brovik_task_info.hpp"
#include "app/dao/info_third_platform.hpp"
#include "app/dao/project_info.hpp"
#include "app/model/dictionary.hpp"
#include "app/model/project_tables.hpp"
#include "db/db.hpp"

namespace task {

using app::Fail;

app::Result<WithdrawTaskInfoList> GetWithdrawTaskInfo(const frame::Login& login) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");

    std::vector<model::BrovikTaskInfo> tasks;
    if (auto st = dao::BrovikTaskInfo.Ctx()
                      .Where(dao::BrovikTaskInfo.Columns.TalentId, *talent)
                      .Where("withdraw_status IN(?)", std::vector<int>{2, 3, 4})
                      .Scan(tasks);
        !st.ok())
        return Fail(-1, "Get task list failed");

    // Keyed by the id as decimal text, the same form in which the loop below looks up
    // project_platform. The whole table is read, but only when there is a task to show.
    std::map<std::string, model::InfoThirdPlatform> platforms;
    if (!tasks.empty()) {
        std::vector<model::InfoThirdPlatform> rows;
        if (auto st = dao::InfoThirdPlatform.Ctx().Scan(rows); !st.ok()) return Fail(-1, "Get platform failed");
        for (auto& p : rows) platforms[std::to_string(p.platform_id)] = std::move(p);
    }

    // Every project of the list in one statement.
    std::set<std::string> project_ids;
    // The set drops repeats, so ten tasks of one project ask for a single id.
    for (const auto& t : tasks) project_ids.insert(t.project_id);
    std::map<std::string, model::ProjectInfo> projects;
    if (!project_ids.empty()) {
        const auto& pc = dao::ProjectInfo.Columns;
        std::vector<model::ProjectInfo> rows;
        // Only these four columns are fetched; the other members of ProjectInfo keep their
        // defaults, so a new project value in the answer needs its column added here.
        if (auto st = dao::ProjectInfo.Ctx()
                          .Fields(pc.ProjectId, pc.ProjectName, pc.ProductPhotoSnap, pc.ProjectPlatform)
                          .Where("project_id in (?)", std::vector<std::string>(project_ids.begin(), project_ids.end()))
                          .Scan(rows);
            !st.ok())
            return Fail(-1, "Get fullproject info failed");
        // The key is copied into the map before the assignment moves the row.
        for (auto& p : rows) projects[p.project_id] = std::move(p);
    }

    WithdrawTaskInfoList out;
    for (const auto& t : tasks) {
        WithdrawTaskInfo info;
        info.task_id = t.task_id;
        model::ProjectInfo project;  // a missing project gives empty values
        if (auto p = projects.find(t.project_id); p != projects.end()) project = p->second;
        info.project_name = project.project_name;
        info.product_photo = project.product_photo_snap;
        if (auto p = platforms.find(std::to_string(project.project_platform)); p != platforms.end()) {
            info.platform_icon_url = p->second.platform_icon;
            info.platform_name = p->second.platform_name;
        }
        info.task_reward = t.task_reward;
        info.settle_amount = t.settle_amount;
        info.complete_date = t.complete_date;
        info.withdraw_date = t.withdraw_date;
        info.checked = false;
        // The query lets only 2, 3 and 4 through, so the last branch means 4. Another status added
        // to the query would land among the withdrawn tasks unless it gets its own branch.
        auto* list = t.withdraw_status == 2   ? &out.can_withdraw_task_info_list
                     : t.withdraw_status == 3 ? &out.withdrawing_task_info_list
                                              : &out.withdrawed_task_info_list;
        // A list is created with its first task, which is why a state without tasks stays null
        // instead of an empty array.
        if (!*list) list->emplace();
        (*list)->push_back(std::move(info));
    }
    return app::Ok(std::move(out));
}

}  // namespace task
