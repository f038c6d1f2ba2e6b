#pragma once
// The sales tasks of the /brovik/c/api tree: the stage list, the tabs and the sample's
// shipment with its live trace. Answers use the JsonResponse envelope.
#include <optional>
#include <string>
#include <vector>

#include "app/model/sectask.hpp"
#include "frame/request.hpp"
#include "library/response/response.hpp"

namespace sectask {

// task_stage values listed for a stage group of List; empty for an unknown group.
std::vector<std::int64_t> StageGroup(std::int64_t task_stage);
// A parameter holding an integer; missing or not an integer: 0.
std::int64_t IntParam(const frame::Request& r, std::string_view name);

struct secTaskService {
    // The talent's sales tasks of a stage group with their selection, platform and account.
    std::optional<response::Error> List(std::int64_t task_stage, const std::string& talent_id,
                                        model::ListSecTaskRes& out) const;
    // The talent's sales tasks of a tab; a database failure is told in msg with count -1.
    model::ListSecTaskTabRes ListTab(std::int64_t tab_stage, const std::string& talent_id) const;
};
inline constexpr secTaskService SecTaskService{};

// Handlers of secTaskApi.
// GET /brovik/c/api/t/secTask/list and GET /brovik/c/api/selection/list
void List(frame::Request& r);
// GET /brovik/c/api/t/secTask/list-tab
void ListTab(frame::Request& r);
// GET /brovik/c/api/t/secTask/logistics/detail
void ShowLogisticsDetail(frame::Request& r);

}  // namespace sectask
