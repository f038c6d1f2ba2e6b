#pragma once
// A task's delivery address (changed for that task only) and its sample logistics.
#include "app/model/talent_http_result.hpp"
#include "frame/request.hpp"

namespace brovik_task_service {

// POST /brovik/c/t/p/update-logistics-address
model::TalentHttpResult OnUpdateLogisticsAddress(frame::Request& req);
// GET /brovik/c/t/g/get-task-logistics-info
model::TalentHttpResult GetTaskLogisticsInfo(frame::Request& req);

}  // namespace brovik_task_service
