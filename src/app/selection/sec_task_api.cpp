#include "app/selection/sec_task_api.hpp"

#include <set>
#include <string>
#include <unordered_map>

#include "app/dao/brovik_task_logistics.hpp"
#include "app/dao/brovvik_sec_task_info.hpp"
#include "app/dao/brovvik_selection_info.hpp"
#include "app/dao/info_third_platform.hpp"
#include "app/model/sec_task_stages.hpp"
#include "app/model/talent_tables.hpp"
#include "app/utils/platform_accounts.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "outbound/kd100.hpp"
#include "db/sql_text.hpp"

namespace selection {

namespace {

namespace json = boost::json;
using db::sql_text::collation_key;

}  // namespace

namespace {

// What the rows of the stage list take from other tables, each read once for all rows.
struct ListSources {
    std::vector<model::InfoThirdPlatform> platforms;
    std::unordered_map<std::int64_t, const model::InfoThirdPlatform*> platform_by_id;
    std::vector<model::BrovvikSelectionInfo> selections;
    std::vector<const model::BrovvikSelectionInfo*> selection_of;  // of each row, in order
    utils::PlatformAccounts accounts;
    std::unordered_map<std::string, std::vector<model::RewardStrategy>> strategies_of;  // by selection key
    std::vector<model::SecTaskInfoDetail> own;
    std::unordered_map<std::string, model::SecTaskInfoDetail*> own_by_selection;  // the first of each
};

const model::BrovvikSelectionInfo kNoSelection{};

// Reads the platforms, the rows' selections, the talent's accounts on their platforms, the
// reward tiers and the talent's own sales tasks of those selections: one statement each.
common::Expected<> read_sources(const std::string& talent_id, const std::vector<ListSecTaskSql>& rows,
                                const std::vector<std::string>& keys, ListSources& src) {
    if (auto st = dao::InfoThirdPlatform.Ctx().Scan(src.platforms); !st.ok()) {
        common::println(st.message());
        return app::Fail(-1, st.message());
    }
    for (const auto& p : src.platforms) src.platform_by_id.emplace(p.platform_id, &p);

    std::vector<std::string> selection_ids;
    {
        std::set<std::string_view> seen;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (seen.insert(keys[i]).second) selection_ids.push_back(rows[i].selection_id);
    }
    if (auto st = dao::BrovvikSelectionInfo.Ctx().Where("selection_id in (?)", selection_ids).Scan(src.selections);
        !st.ok())
        return app::Fail(-1, st.message());
    std::unordered_map<std::string, const model::BrovvikSelectionInfo*> selection_by_id;
    for (const auto& sel : src.selections) selection_by_id.emplace(collation_key(sel.selection_id), &sel);

    std::vector<std::int64_t> platform_ids;
    {
        std::set<std::int64_t> seen;
        for (const auto& key : keys) {
            auto it = selection_by_id.find(key);
            const auto* sel = it == selection_by_id.end() ? &kNoSelection : it->second;
            src.selection_of.push_back(sel);
            if (seen.insert(sel->platform).second) platform_ids.push_back(sel->platform);
        }
    }
    if (auto st = utils::LoadPlatformAccounts(talent_id, platform_ids, src.accounts); !st.ok()) {
        common::println(st.message());
        return app::Fail(-1, st.message());
    }

    std::vector<model::RewardStrategy> strategies;
    if (auto st = db::Table<model::RewardStrategy>()
                      .Where("selection_id in (?)", selection_ids)
                      .OrderAsc("reward_strategy_id")
                      .Scan(strategies);
        !st.ok()) {
        common::println("ffff");  // the lists stay empty
        strategies.clear();
    }
    for (auto& st : strategies) src.strategies_of[collation_key(st.selection_id)].push_back(std::move(st));

    const auto& tc = dao::BrovvikSecTaskInfo.Columns;
    if (auto st = dao::BrovvikSecTaskInfo.Ctx()
                      .Where("talent_id = ? AND selection_id in (?)", talent_id, selection_ids)
                      .OrderAsc(tc.Id)
                      .Scan(src.own);
        !st.ok()) {
        common::println(st.message());
        return app::Fail(-1, st.message());
    }
    for (auto& t : src.own) src.own_by_selection.emplace(collation_key(t.selection_id), &t);  // first one wins
    return {};
}

// Gives each row what it shows of its selection, platform, account, tiers and own task, and
// prints each row's selection. The last row of a selection takes its tiers and its task over,
// the others copy them.
void fill_rows(std::vector<ListSecTaskSql>& rows, const std::vector<std::string>& keys, ListSources& src) {
    std::unordered_map<std::string_view, std::size_t> rows_left;
    for (const auto& k : keys) ++rows_left[k];
    const auto& account_by_platform = src.accounts.by_platform;

    common::PrintedLines lines;
    std::string line, json;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto& row = rows[i];
        const auto* sel = src.selection_of[i];
        if (sel == &kNoSelection) lines.add("没查到选品");
        if (auto it = src.platform_by_id.find(sel->platform); it != src.platform_by_id.end()) {
            row.platform_icon_url = it->second->platform_icon;
            row.platform_name = it->second->platform_name;
        }
        if (auto it = account_by_platform.find(sel->platform); it != account_by_platform.end())
            row.platform_nick_name = it->second->platform_nickname;
        row.selection_name = sel->selection_name;
        row.product_photo_snap = sel->product_photo_snap;
        row.task_ddl = sel->task_ddl;
        const std::string& key = keys[i];
        const bool last = --rows_left[key] == 0;
        if (auto it = src.strategies_of.find(key); it != src.strategies_of.end()) {
            if (last) row.RewardStrategy = std::move(it->second);
            else row.RewardStrategy = it->second;
        }
        if (auto it = src.own_by_selection.find(key); it != src.own_by_selection.end()) {
            if (last) row.SecTaskTable = std::move(*it->second);
            else row.SecTaskTable = *it->second;
        }
        if (sel != &kNoSelection && lines.on()) {
            json.clear();
            common::append_json(json, *sel);
            line.assign("--------------selection: ");
            line.append(json);
            lines.add(line);
        }
    }
    lines.flush();
}

}  // namespace

app::Result<ListSecTaskRes> ListSecTask(const frame::Login& login, const app::Parsed<SecTaskListQuery>& in) {
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-1, talent.error().message);
    ListSecTaskRes out;
    const auto group = model::FindSecTaskGroup(model::SecTaskGrouping::stage, in->task_stage);
    if (!group) return app::Result<ListSecTaskRes>(1, "ok", std::move(out));

    const auto& tc = dao::BrovvikSecTaskInfo.Columns;
    std::vector<ListSecTaskSql> rows;
    if (auto st = model::InGroup(dao::BrovvikSecTaskInfo.Ctx(), *group)
                      .Where(tc.TalentId, *talent)
                      .OrderAsc(tc.Id)
                      .Scan(rows);
        !st.ok())
        return app::Fail(-1, st.message());
    out.count = static_cast<std::int64_t>(rows.size());
    if (rows.empty()) return app::Result<ListSecTaskRes>(1, "ok", std::move(out));

    std::vector<std::string> keys;  // each row's selection, as the database compares them
    keys.reserve(rows.size());
    for (const auto& row : rows) keys.push_back(collation_key(row.selection_id));
    ListSources src;
    if (auto done = read_sources(*talent, rows, keys, src); !done) return app::Fail(done.error());
    fill_rows(rows, keys, src);
    out.sec_task = std::move(rows);
    return app::Result<ListSecTaskRes>(1, "ok", std::move(out));
}

app::Result<ListSecTaskTabRes> ListSecTaskTab(const frame::Login& login, const app::Parsed<SecTaskTabQuery>& in) {
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-1, talent.error().message);
    ListSecTaskTabRes out;
    out.msg = "success";
    const auto group = model::FindSecTaskGroup(model::SecTaskGrouping::tab, in->tab_stage);
    if (!group) return app::Result<ListSecTaskTabRes>(1, "ok", std::move(out));  // no tab: nothing is listed
    const auto& tc = dao::BrovvikSecTaskInfo.Columns;
    auto q = model::InGroup(dao::BrovvikSecTaskInfo.Ctx().Where(tc.TalentId, *talent), *group);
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
    if (!talent.ok()) return app::Fail(-1, talent.error().message);

    // A missing task, another talent's task and a missing shipment are answered alike: ok
    // without data; the reason goes to the log.
    // A task id may be shared by sales tasks of several talents: the caller's row is read
    // (the first of them); whether another talent's row has the id is only asked for the log.
    const auto& tc = dao::BrovvikSecTaskInfo.Columns;
    const auto with_id = dao::BrovvikSecTaskInfo.Ctx().Where(tc.TaskId, task_id);
    std::optional<model::BrovvikSecTaskInfo> task;
    if (auto st = with_id.Fields(tc.TaskId, tc.TalentId, tc.TalentPostAddrSnap)
                      .Where(tc.TalentId, *talent)
                      .OrderAsc(tc.Id)
                      .Scan(task);
        !st.ok() || !task) {
        if (!st.ok()) {
            common::server_log().error("任务表查询失败");
            return app::Fail(-1, st.message());
        }
        auto other = with_id.Fields(tc.Id).Limit(1).One();
        if (other.ok() && !other->empty())
            common::server_log().error("用户id不一致");
        else
            common::server_log().error("任务表查询失败");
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
    // a trace that could not be had is none (why is printed by the query)
    if (auto trace = outbound::GetKDDetails(shipment->company_name, shipment->logistics_number))
        out.logistics_context = std::move(*trace);
    return app::Result<LogisticsDetail>(1, "ok", std::move(out));
}

}  // namespace selection
