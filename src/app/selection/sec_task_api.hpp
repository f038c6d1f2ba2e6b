#pragma once
// The sales tasks of the /brovik/c/api tree: the stage list, the tabs and the sample's
// shipment with its live trace. Answers use the api envelope (code 1 success).
#include <cstdint>
#include <string>

#include <boost/describe.hpp>

#include "app/operation.hpp"
#include "app/selection/records.hpp"
#include "frame/login.hpp"

namespace selection {

struct SecTaskListQuery {
    std::int64_t task_stage = 0;  // the stage group (model::kSecTaskGroups); any other number lists nothing
};
BOOST_DESCRIBE_STRUCT(SecTaskListQuery, (), (task_stage))

struct SecTaskTabQuery {
    std::int64_t tab_stage = 0;  // the tab (model::kSecTaskGroups); any other number lists nothing
};
BOOST_DESCRIBE_STRUCT(SecTaskTabQuery, (), (tab_stage))

struct LogisticsDetailQuery {
    std::string task_id;
};
BOOST_DESCRIBE_STRUCT(LogisticsDetailQuery, (), (task_id))

// GET /brovik/c/api/t/secTask/list and GET /brovik/c/api/selection/list: the talent's sales
// tasks of a stage group with their selection, platform and account.
app::Result<ListSecTaskRes> ListSecTask(const frame::Login& login, const app::Parsed<SecTaskListQuery>& in);
// GET /brovik/c/api/t/secTask/list-tab: the talent's sales tasks of a tab; a database
// failure is told in msg with count -1.
app::Result<ListSecTaskTabRes> ListSecTaskTab(const frame::Login& login, const app::Parsed<SecTaskTabQuery>& in);
// GET /brovik/c/api/t/secTask/logistics/detail
app::Result<LogisticsDetail> ShowLogisticsDetail(const frame::Login& login,
                                                const app::Parsed<LogisticsDetailQuery>& in);

}  // namespace selection
