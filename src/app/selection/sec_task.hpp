#pragma once
// The talent's sales tasks: the executing list, one sales task with its selection and the
// withdrawal state of its income, and the reward stage.
#include <optional>

#include <string>
#include <vector>

#include <boost/describe.hpp>
#include <boost/json/value.hpp>

#include "app/model/selection_tables.hpp"
#include "app/operation.hpp"
#include "app/selection/records.hpp"
#include "frame/login.hpp"

namespace selection {

struct ExeSecTaskListQuery {
    boost::json::value taskStage;  // read leniently as an integer
};
BOOST_DESCRIBE_STRUCT(ExeSecTaskListQuery, (), (taskStage))

struct SecTaskDetailQuery {
    std::string task_id = "-1";
};
BOOST_DESCRIBE_STRUCT(SecTaskDetailQuery, (), (task_id))

struct RewardStageQuery {
    std::string selection_id;
};
BOOST_DESCRIBE_STRUCT(RewardStageQuery, (), (selection_id))

// GET /brovik/c/t/g/get-exe-sec-task-list: the executing group (4) or those that reached
// their reward (5).
app::Result<std::optional<std::vector<model::SecTaskInfoDetail>>> GetExeSecTaskList(
    const frame::Login& login, const app::QueryParsed<ExeSecTaskListQuery>& in);
// GET /brovik/c/t/g/get-sec-task-detail
app::Result<SecTaskDetailResp> GetSecTaskDetail(const frame::Login& login,
                                               const app::QueryParsed<SecTaskDetailQuery>& in);
// GET /brovik/c/t/g/update-reward-stage: answers an empty sales task.
app::Result<model::SecTaskInfoDetail> UpdateRewardStage(const frame::Login& login,
                                                       const app::QueryParsed<RewardStageQuery>& in);

// Withdrawal state of a sales task's income, from its mode columns and the withdraw_status
// of its returned-payment income (sample_mode 2) and reward income (task_mode 1); nullopt
// stands for a missing income row. 1 = can be withdrawn, 2 = being withdrawn, and so on.
std::int64_t SecTaskWithdrawStatus(std::int64_t sample_mode, std::int64_t task_mode,
                                   std::optional<std::int64_t> returned_payment,
                                   std::optional<std::int64_t> reward);

}  // namespace selection
