#pragma once
// Task sign-up: a talent takes on a project, which creates a task priced from the chosen
// recruit tier and the service's price list, with snapshots of the talent's data.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe.hpp>
#include <boost/json/value.hpp>

#include "app/model/project_tables.hpp"
#include "app/operation.hpp"
#include "frame/login.hpp"

namespace task {

// Body of a sign-up.
struct SignTaskInfo {
    std::string project_id;
    std::uint64_t address_id = 0;
    std::int64_t strategy_id = 0;
    std::int64_t offer = 0;  // the talent's own price, for a self-quoted tier
};
BOOST_DESCRIBE_STRUCT(SignTaskInfo, (), (project_id, address_id, strategy_id, offer))

// The project asked about (read with common::lenient_int: a text that
// is not a number is 0, a fraction is cut off; absent: -1).
struct IsSignQuery {
    boost::json::value project_id;
};
BOOST_DESCRIBE_STRUCT(IsSignQuery, (), (project_id))

// Whether the talent has a task in a project.
struct IsSign {
    std::int64_t is_sign = 0;
    std::int64_t is_agree = 0;  // task_status of the task, 0 without one
    std::optional<model::BrovikTaskInfo> task_info;
};
BOOST_DESCRIBE_STRUCT(IsSign, (), (is_sign, is_agree, task_info))

// POST /brovik/c/t/p/sign-up-task: data = the new task's id.
app::Result<> SignUpTask(const frame::Login& login, const app::Parsed<SignTaskInfo>& in);
// GET /brovik/c/t/g/is-sign-up-task?project_id=
app::Result<IsSign> IsSignUpTask(const frame::Login& login, const app::QueryParsed<IsSignQuery>& in);

// The money of a new task.
struct TaskMoney {
    double reward = 0;       // task_reward, settle_amount
    double payment = 0;      // all_payment, real_payment
    double charge = 0;       // service_charge
    std::int64_t rate = 0;   // service_rate, per mille
};

// Picks the price row of a tier among the matching rows, in the order given: the greatest
// service_rate, the later row winning a tie. Rows with a rate of 1000 or more do not count.
// nullptr when no row counts.
const model::InfoPricingStrategy* ChoosePricing(const std::vector<model::InfoPricingStrategy>& rows);

// Money of a task of the tier (offer and service charge taken as whole numbers) for the
// chosen price row's rate and, for a self-quoted tier, the talent's own offer.
TaskMoney ComputeTaskMoney(std::int64_t fee_form, std::int64_t tier_offer, std::int64_t tier_service_charge,
                           std::int64_t rate, std::int64_t talent_offer);

// The amount columns of a task are DECIMAL(12,2): in cents, at most this.
inline constexpr double kMaxTaskAmountCents = 999999999999.0;
// Whether a talent's own offer and the amounts made from it can be stored: the offer is
// not negative and every amount, rounded to cents, is finite, not negative and within the
// columns.
bool QuotedAmountsFit(std::int64_t offer, const TaskMoney& m);

}  // namespace task
