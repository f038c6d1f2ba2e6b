#pragma once
// Task sign-up: a talent takes on a project, which creates a task priced from the chosen
// recruit tier and the service's price list, with snapshots of the talent's data.
#include <cstdint>
#include <vector>

#include "app/model/project_tables.hpp"
#include "app/model/talent_http_result.hpp"
#include "frame/request.hpp"

namespace brovik_task_service {

// POST /brovik/c/t/p/sign-up-task
model::TalentHttpResult SignUpTask(frame::Request& req);
// GET /brovik/c/t/g/is-sign-up-task
model::TalentHttpResult IsSignUpTask(frame::Request& req);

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

}  // namespace brovik_task_service
