#pragma once
// The talent's sales tasks: the executing list, one sales task with its selection and the
// withdrawal state of its income, and the reward stage.
#include <optional>

#include "app/model/talent_http_result.hpp"
#include "frame/request.hpp"

namespace brovik_sectask_service {

// GET /brovik/c/t/g/get-exe-sec-task-list
model::TalentHttpResult GetExeSecTaskList(frame::Request& req);
// GET /brovik/c/t/g/get-sec-task-detail
model::TalentHttpResult GetSecTaskDetail(frame::Request& req);
// GET /brovik/c/t/g/update-reward-stage
model::TalentHttpResult UpdateRewardStage(frame::Request& req);

// Withdrawal state of a sales task's income, from its mode columns and the withdraw_status
// of its returned-payment income (sample_mode 2) and reward income (task_mode 1); nullopt
// stands for a missing income row. 1 = can be withdrawn, 2 = being withdrawn, and so on.
std::int64_t SecTaskWithdrawStatus(std::int64_t sample_mode, std::int64_t task_mode,
                                   std::optional<std::int64_t> returned_payment,
                                   std::optional<std::int64_t> reward);

}  // namespace brovik_sectask_service
