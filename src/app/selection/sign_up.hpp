#pragma once
// Sales-task sign-up: a talent takes on a selection, which creates a sales task with
// snapshots of the talent's data; the ordinary sign-up also credits team rewards and takes
// one of the selection's counted samples. A sign-up replaces the talent's earlier sales task
// for the selection, whose team credit and sample go back. And the two questions the client
// asks first.
#include <optional>
#include <string>

#include <boost/describe.hpp>
#include <boost/json/value.hpp>

#include "app/operation.hpp"
#include "app/selection/records.hpp"
#include "frame/login.hpp"

namespace selection {

struct IsSignQuery {
    boost::json::value selection_id;  // read leniently as an integer (absent: -1)
};
BOOST_DESCRIBE_STRUCT(IsSignQuery, (), (selection_id))

// POST /brovik/c/t/p/sign-up-sec-task
app::Result<SignSecTaskResp> SignUpSecTask(const frame::Login& login, const app::Parsed<SignSecTaskReq>& in);
// POST /brovik/c/t/p/sign-up-sec-task-from-window
app::Result<SignSecTaskResp> SignUpSecTaskFromWindow(const frame::Login& login, const app::Parsed<SignSecTaskReq>& in);
// GET /brovik/c/t/g/is-sign-up-sec-task: a sales task that applied for a sample
app::Result<IsSignSecTask> IsSignUpSecTask(const frame::Login& login, const app::QueryParsed<IsSignQuery>& in);
// GET /brovik/c/t/g/is-create-task: any sales task
app::Result<IsSignSecTask> IsCreateSecTask(const frame::Login& login, const app::QueryParsed<IsSignQuery>& in);

// product_price of a selection's product snapshot (0 when the member is absent or null);
// nullopt when the snapshot is no JSON object or the price no number.
std::optional<double> SnapProductPrice(const std::string& product_snap);

// The amount added to a team's money income: money x task reward / 100, to six decimals.
double TeamMoneyIncome(std::int64_t money, double task_reward);

}  // namespace selection
