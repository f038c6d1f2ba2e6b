/*
 * Serves the signed-in talent's sales tasks: a list by group, one task with its selection and
 * withdrawal state, and the marking of the reward stage. Each handler first takes the talent id
 * from the login and puts it in the condition of its sales-task query, so a request reaches only
 * the caller's own rows. The detail handler reads in steps, task, then selection, then income,
 * because each later read needs values of the task row. SecTaskWithdrawStatus does no database
 * work; it turns the modes and income states already read into one number.
 */
#include "app/selection/sec_task.hpp"

#include <optional>
#include <string>
#include <vector>

#include "app/dao/brovvik_sec_task_info.hpp"
#include "app/dao/brovvik_selection_info.hpp"
#include "app/dao/brovvik_talent_income.hpp"
#include "app/model/sec_task_stages.hpp"
#include "app/model/talent_tables.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "db/db.hpp"

namespace selection {

namespace {

constexpr std::int64_t kReturnedPayment = 3;  // income_type of the returned product payment
constexpr std::int64_t kReward = 4;           // income_type of the sales task's reward

}  // namespace

// Starts from 1 and lets the two modes change it in turn. With sample_mode 2 the result is the
// returned payment's state plus one, so 0 gives 1, 1 gives 2 and a missing row gives 1. The reward
// is looked at last and wins: with task_mode 1 and a reward state of 1 the result is 2, even if
// the returned payment had given 4.
std::int64_t SecTaskWithdrawStatus(std::int64_t sample_mode, std::int64_t task_mode,
                                   std::optional<std::int64_t> returned_payment, std::optional<std::int64_t> reward) {
    std::int64_t status = 1;
    if (sample_mode == 2) status = returned_payment ? *returned_payment + 1 : 1;
    if (task_mode == 1 && reward && *reward == 1) status = 2;
    return status;
}

// A stage number that has no group in the executing list is refused with -2 before the database is
// asked. The talent condition is set before the group narrows the query, so a group without a
// condition of its own still lists this talent's tasks only.
app::Result<std::optional<std::vector<model::SecTaskInfoDetail>>> GetExeSecTaskList(
    const frame::Login& login, const app::QueryParsed<ExeSecTaskListQuery>& in) {
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-1, "Get talent info failed");
    auto group = model::FindSecTaskGroup(model::SecTaskGrouping::executing, common::lenient_int(in->taskStage));
    if (!group) return app::Fail(-2, "parse param error");
    const auto& c = dao::BrovvikSecTaskInfo.Columns;
    auto q = model::InGroup(dao::BrovvikSecTaskInfo.Ctx().Where(c.TalentId, *talent), *group);
    std::optional<std::vector<model::SecTaskInfoDetail>> list;
    if (auto st = q.OrderDesc(c.TaskDdl).WithAll().Scan(list); !st.ok()) return app::Fail(-1, st.message());
    return app::Ok(std::move(list));
}

app::Result<SecTaskDetailResp> GetSecTaskDetail(const frame::Login& login,
                                               const app::QueryParsed<SecTaskDetailQuery>& in) {
    // The id is matched as text, so an id with leading zeros is found as well.
    const std::string& task_id = in->task_id;
    auto talent = login.talent_id();
    if (!talent.ok()) {
        common::server_log().error("Get selection task info failed: {}", talent.error().message);
        return app::Fail(-1, "Get task info failed");
    }

    // Only a sales task of the signed-in talent is shown; another's is answered as missing.
    const auto& c = dao::BrovvikSecTaskInfo.Columns;
    // An optional target keeps a missing row (-2) apart from a failed query (-1). Ordering by id
    // makes the choice steady when several rows share the task id.
    std::optional<model::SecTaskInfoDetail> task;
    if (auto st = dao::BrovvikSecTaskInfo.Ctx()
                      .Where(c.TaskId, task_id)
                      .Where(c.TalentId, *talent)
                      .OrderAsc(c.Id)
                      .WithAll()
                      .Scan(task);
        !st.ok()) {
        common::server_log().error("Get selection task info failed: {}", st.message());
        return app::Fail(-1, "Get task info failed");
    }
    if (!task) {
        common::server_log().error("Get selection task info failed, The task does not exist.");
        return app::Fail(-2, "Task Miss");
    }

    SecTaskDetailResp out;
    if (auto st = dao::BrovvikSelectionInfo.Ctx()
                      .Where(dao::BrovvikSelectionInfo.Columns.SelectionId, task->selection_id)
                      .WithAll()
                      .Scan(out.selection_detail);
        !st.ok()) {
        common::server_log().error("Get selection detail failed.");
        return app::Fail(-3, "Get selection detail failed.");
    }

    // The income rows are read only when the task's modes make them count.
    auto income_status = [&](std::int64_t income_type, std::optional<std::int64_t>& status) {
        std::optional<model::BrovvikTalentIncome> income;
        auto st = dao::BrovvikTalentIncome.Ctx()
                      .Fields("withdraw_status")
                      .Where("sectask_id = ? and talent_id = ? and income_type = ?", task->task_id, *talent, income_type)
                      .OrderAsc("id")
                      .Scan(income);
        if (income) status = income->withdraw_status;
        return st;
    };
    // Both stay nullopt unless their mode asks for them, so a task with neither mode costs no
    // income query and ends at status 1.
    std::optional<std::int64_t> returned, reward;
    if (task->sample_mode == 2)
        if (auto st = income_status(kReturnedPayment, returned); !st.ok())
            return app::Fail(-3, "Get return income detail failed.");
    if (task->task_mode == 1)
        if (auto st = income_status(kReward, reward); !st.ok()) return app::Fail(-3, "Get reward income detail failed.");
    out.withdraw_status = SecTaskWithdrawStatus(task->sample_mode, task->task_mode, returned, reward);
    // The move comes last because the status above still reads the modes from task.
    out.sec_task_info = std::move(task);
    return app::Ok(std::move(out));
}

// Sets reward_stage to 1 on all of the talent's tasks for the selection, not on a single task id.
// The number of rows changed is not looked at, so success does not tell that a task was found.
app::Result<model::SecTaskInfoDetail> UpdateRewardStage(const frame::Login& login,
                                                       const app::QueryParsed<RewardStageQuery>& in) {
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-1, "Get talent id failed");
    const std::string& selection_id = in->selection_id;
    auto up = dao::BrovvikSecTaskInfo.Ctx()
                  .Where("talent_id =? and selection_id =?", *talent, selection_id)
                  .Update(db::Map{{std::string(dao::BrovvikSecTaskInfo.Columns.RewardStage), 1}});
    if (!up.ok()) return app::Fail(-1, "update failed");
    return app::Ok(model::SecTaskInfoDetail{});
}

}  // namespace selection
