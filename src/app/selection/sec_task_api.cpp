#include "app/selection/sec_task_api.hpp"

#include <set>
#include <string>
#include <unordered_map>

#include "app/dao/brovik_task_logistics.hpp"
#include "app/dao/brovvik_sec_task_info.hpp"
#include "app/dao/brovvik_selection_info.hpp"
#include "app/dao/info_third_platform.hpp"
#include "app/model/talent_tables.hpp"
#include "app/selection/sec_task_stage.hpp"
#include "app/utils/platform_accounts.hpp"
#include "common/escape.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "outbound/kd100.hpp"
#include "db/sql_text.hpp"

namespace selection {

namespace {

namespace json = boost::json;
using db::sql_text::collation_key;

}  // namespace

app::Result<ListSecTaskRes> ListSecTask(const frame::Login& login, const app::Parsed<SecTaskListQuery>& in) {
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-1, talent.error);
    const std::string& talent_id = talent.value;
    ListSecTaskRes out;
    const auto group = FindSecTaskGroup(SecTaskList::stage, in->task_stage);
    if (!group) return app::Result<ListSecTaskRes>(1, "ok", std::move(out));

    const auto& tc = dao::BrovvikSecTaskInfo.Columns;
    std::vector<ListSecTaskSql> rows;
    if (auto st = InGroup(dao::BrovvikSecTaskInfo.Ctx(), *group)
                      .Where(tc.TalentId, talent_id)
                      .OrderAsc(tc.Id)
                      .Scan(rows);
        !st.ok())
        return app::Fail(-1, st.message());
    out.count = static_cast<std::int64_t>(rows.size());
    if (rows.empty()) return app::Result<ListSecTaskRes>(1, "ok", std::move(out));

    std::vector<model::InfoThirdPlatform> platforms;
    if (auto st = dao::InfoThirdPlatform.Ctx().Scan(platforms); !st.ok()) {
        common::println(st.message());
        return app::Fail(-1, st.message());
    }
    std::unordered_map<std::string, const model::InfoThirdPlatform*> platform_by_id;
    for (const auto& p : platforms) platform_by_id.emplace(std::to_string(p.platform_id), &p);

    // The selections of all rows, then what depends on them, one statement each.
    std::vector<std::string> selection_ids;
    {
        std::set<std::string> seen;
        for (const auto& row : rows)
            if (seen.insert(collation_key(row.selection_id)).second) selection_ids.push_back(row.selection_id);
    }
    std::vector<model::BrovvikSelectionInfo> selections;
    if (auto st = dao::BrovvikSelectionInfo.Ctx().Where("selection_id in (?)", selection_ids).Scan(selections); !st.ok())
        return app::Fail(-1, st.message());
    std::unordered_map<std::string, const model::BrovvikSelectionInfo*> selection_by_id;
    for (const auto& s : selections) selection_by_id.emplace(collation_key(s.selection_id), &s);

    static const model::BrovvikSelectionInfo no_selection{};
    std::vector<const model::BrovvikSelectionInfo*> selection_of;
    std::vector<std::int64_t> platform_ids;
    {
        std::set<std::int64_t> seen;
        for (const auto& row : rows) {
            auto it = selection_by_id.find(collation_key(row.selection_id));
            const auto* s = it == selection_by_id.end() ? &no_selection : it->second;
            selection_of.push_back(s);
            if (seen.insert(s->platform).second) platform_ids.push_back(s->platform);
        }
    }
    utils::PlatformAccounts accounts;
    if (auto st = utils::LoadPlatformAccounts(talent_id, platform_ids, accounts); !st.ok()) {
        common::println(st.message());
        return app::Fail(-1, st.message());
    }
    const auto& account_by_platform = accounts.by_platform;

    std::vector<model::RewardStrategy> strategies;
    if (auto st = db::Table<model::RewardStrategy>()
                      .Where("selection_id in (?)", selection_ids)
                      .OrderAsc("reward_strategy_id")
                      .Scan(strategies);
        !st.ok()) {
        common::println("ffff");  // the lists stay empty
        strategies.clear();
    }
    std::unordered_map<std::string, std::vector<model::RewardStrategy>> strategies_of;
    for (auto& s : strategies) strategies_of[collation_key(s.selection_id)].push_back(std::move(s));

    std::vector<model::SecTaskInfoDetail> own;
    if (auto st = dao::BrovvikSecTaskInfo.Ctx()
                      .Where("talent_id = ? AND selection_id in (?)", talent_id, selection_ids)
                      .OrderAsc(tc.Id)
                      .Scan(own);
        !st.ok()) {
        common::println(st.message());
        return app::Fail(-1, st.message());
    }
    std::unordered_map<std::string, model::SecTaskInfoDetail*> own_by_selection;
    for (auto& t : own) own_by_selection.emplace(collation_key(t.selection_id), &t);  // first one wins

    // The rows of each selection: the last row of a selection takes its tiers and its task
    // over, the others copy them.
    std::vector<std::string> keys;
    keys.reserve(rows.size());
    std::unordered_map<std::string_view, std::size_t> rows_left;
    for (const auto& row : rows) keys.push_back(collation_key(row.selection_id));
    for (const auto& k : keys) ++rows_left[k];

    common::PrintedLines lines;
    std::string line, json;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto& row = rows[i];
        const auto* s = selection_of[i];
        if (s == &no_selection) lines.add("没查到选品");
        const std::string platform = std::to_string(s->platform);
        if (auto it = platform_by_id.find(platform); it != platform_by_id.end()) {
            row.platform_icon_url = it->second->platform_icon;
            row.platform_name = it->second->platform_name;
        }
        if (auto it = account_by_platform.find(s->platform); it != account_by_platform.end())
            row.platform_nick_name = it->second->platform_nickname;
        row.selection_name = s->selection_name;
        row.product_photo_snap = s->product_photo_snap;
        row.task_ddl = s->task_ddl;
        const std::string& key = keys[i];
        const bool last = --rows_left[key] == 0;
        if (auto it = strategies_of.find(key); it != strategies_of.end()) {
            if (last) row.RewardStrategy = std::move(it->second);
            else row.RewardStrategy = it->second;
        }
        if (auto it = own_by_selection.find(key); it != own_by_selection.end()) {
            if (last) row.SecTaskTable = std::move(*it->second);
            else row.SecTaskTable = *it->second;
        }
        if (s != &no_selection) {
            json.clear();
            common::append_json(json, *s);
            line.assign("--------------selection: ");
            common::append_escaped_control(line, json);
            lines.add(line);
        }
    }
    lines.flush();
    out.sec_task = std::move(rows);
    return app::Result<ListSecTaskRes>(1, "ok", std::move(out));
}

app::Result<ListSecTaskTabRes> ListSecTaskTab(const frame::Login& login, const app::Parsed<SecTaskTabQuery>& in) {
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-1, talent.error);
    ListSecTaskTabRes out;
    out.msg = "success";
    const auto group = FindSecTaskGroup(SecTaskList::tab, in->tab_stage);
    if (!group) return app::Result<ListSecTaskTabRes>(1, "ok", std::move(out));  // no tab: nothing is listed
    const auto& tc = dao::BrovvikSecTaskInfo.Columns;
    auto q = InGroup(dao::BrovvikSecTaskInfo.Ctx().Where(tc.TalentId, talent.value), *group);
    // A database failure is told in msg with count -1.
    if (auto st = q.OrderDesc(tc.TaskDdl).WithAll().Scan(out.SecTaskTable); !st.ok()) {
        out.msg = st.message();
        out.count = -1;
        out.SecTaskTable.reset();
    } else {
        out.count = out.SecTaskTable ? static_cast<std::int64_t>(out.SecTaskTable->size()) : 0;
    }
    return app::Result<ListSecTaskTabRes>(1, "ok", std::move(out));
}

app::Result<LogisticsDetail> ShowLogisticsDetail(const frame::Login& login,
                                                const app::Parsed<LogisticsDetailQuery>& in) {
    const std::string& task_id = in->task_id;
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-1, talent.error);

    // A missing task, another talent's task and a missing shipment are answered alike: ok
    // without data; the reason goes to the log.
    const auto& tc = dao::BrovvikSecTaskInfo.Columns;
    std::optional<model::BrovvikSecTaskInfo> task;
    if (auto st = dao::BrovvikSecTaskInfo.Ctx()
                      .Fields(tc.TaskId, tc.TalentId, tc.TalentPostAddrSnap)
                      .Where(tc.TaskId, task_id)
                      .OrderAsc(tc.Id)
                      .Scan(task);
        !st.ok() || !task) {
        common::server_log().error("任务表查询失败");
        if (!st.ok()) return app::Fail(-1, st.message());
        return app::Result<LogisticsDetail>(1, "ok");
    }
    if (task->talent_id != talent.value) {
        common::server_log().error("用户id不一致");
        return app::Result<LogisticsDetail>(1, "ok");
    }

    LogisticsDetail out;
    out.address_snap = task->talent_post_addr_snap;
    std::optional<model::BrovikTaskLogistics> shipment;
    if (auto st = dao::BrovikTaskLogistics.Ctx().Where("task_id", task_id).Scan(shipment); !st.ok() || !shipment) {
        common::server_log().error("物流信息表查询失败");
        if (!st.ok()) return app::Fail(-1, st.message());
        return app::Result<LogisticsDetail>(1, "ok");
    }
    out.logistics_company = shipment->company_name;
    out.logistics_number = shipment->logistics_number;
    out.logistics_context = outbound::GetKDDetails(shipment->company_name, shipment->logistics_number);
    return app::Result<LogisticsDetail>(1, "ok", std::move(out));
}

}  // namespace selection
