#pragma once
// The talent's tasks by withdrawal state.
#include "app/model/talent_http_result.hpp"
#include "frame/request.hpp"

namespace brovik_task_service {

// GET /brovik/c/t/g/get-withdraw-task-info: data = model::WithdrawTaskInfoList, the tasks
// that can be withdrawn (withdraw_status 2), are being withdrawn (3) and were withdrawn (4).
model::TalentHttpResult GetWithdrawTaskInfo(frame::Request& req);

}  // namespace brovik_task_service
