#pragma once
// A task's delivery address (changed for that task only) and its sample logistics.
#include <cstdint>
#include <optional>
#include <string>

#include <boost/describe.hpp>

#include "app/model/project_tables.hpp"
#include "app/operation.hpp"
#include "frame/login.hpp"

namespace task {

// Body of a change of a task's delivery address. default_tag is accepted and ignored.
struct TaskLogisticsAddress {
    std::int64_t region_code = 0;
    std::string detail_addr;
    std::string phone_number;
    std::string receiver_name;
    std::int64_t default_tag = 0;
    std::string task_id;
};
BOOST_DESCRIBE_STRUCT(TaskLogisticsAddress, (),
                      (region_code, detail_addr, phone_number, receiver_name, default_tag, task_id))

struct TaskLogisticsQuery {
    std::string task_id = "-1";
};
BOOST_DESCRIBE_STRUCT(TaskLogisticsQuery, (), (task_id))

// POST /brovik/c/t/p/update-logistics-address
app::Result<> OnUpdateLogisticsAddress(const frame::Login& login, const app::Parsed<TaskLogisticsAddress>& in);
// GET /brovik/c/t/g/get-task-logistics-info?task_id=: data = the task's logistics row or null.
app::Result<std::optional<model::BrovikTaskLogistics>> GetTaskLogisticsInfo(const frame::Login& login,
                                                                             const app::QueryParsed<TaskLogisticsQuery>& in);

}  // namespace task
