#pragma once
// Sales-task sign-up: a talent takes on a selection, which creates a sales task with
// snapshots of the talent's data; the ordinary sign-up also credits team rewards and takes
// one of the selection's counted samples. A sign-up replaces the talent's earlier sales task
// for the selection, whose team credit and sample go back. And the two questions the client
// asks first.
#include <optional>
#include <string>

#include "app/model/talent_http_result.hpp"
#include "frame/request.hpp"

namespace brovik_sectask_service {

// POST /brovik/c/t/p/sign-up-sec-task
model::TalentHttpResult SignUpSecTask(frame::Request& req);
// POST /brovik/c/t/p/sign-up-sec-task-from-window
model::TalentHttpResult SignUpSecTaskFromWindow(frame::Request& req);
// GET /brovik/c/t/g/is-sign-up-sec-task: a sales task that applied for a sample
model::TalentHttpResult IsSignUpSecTask(frame::Request& req);
// GET /brovik/c/t/g/is-create-task: any sales task
model::TalentHttpResult IsCreateSecTask(frame::Request& req);

// product_price of a selection's product snapshot (0 when the member is absent or null);
// nullopt when the snapshot is no JSON object or the price no number.
std::optional<double> SnapProductPrice(const std::string& product_snap);

// The amount added to a team's money income: money x task reward / 100, to six decimals.
double TeamMoneyIncome(std::int64_t money, double task_reward);

}  // namespace brovik_sectask_service
