// Choice of the price row and the money of a new task.
#include <gtest/gtest.h>

#include <vector>

#include "app/task/sign_up.hpp"

namespace {

model::InfoPricingStrategy row(std::int64_t id, std::int64_t rate) {
    model::InfoPricingStrategy r;
    r.id = id;
    r.service_rate = rate;
    return r;
}

TEST(TaskPricing, GreatestRateAndTheLaterRowOfEqualRates) {
    using task::ChoosePricing;
    struct Case {
        std::vector<model::InfoPricingStrategy> rows;
        std::int64_t want_id;  // 0: none
    } cases[] = {
        {{row(1, 80), row(2, 120)}, 2},
        {{row(1, 120), row(2, 80)}, 1},
        {{row(1, 100), row(2, 100), row(3, 50)}, 2},
        {{row(1, 0)}, 1},
        {{row(1, 1000), row(2, 20)}, 2},
        {{row(1, 1000)}, 0},
        {{}, 0},
    };
    for (const auto& cs : cases) {
        const auto* got = ChoosePricing(cs.rows);
        EXPECT_EQ(got ? got->id : 0, cs.want_id);
    }
}

TEST(TaskPricing, MoneyByFeeForm) {
    using task::ComputeTaskMoney;
    auto fixed = ComputeTaskMoney(2, 1000, 0, 100, 0);
    EXPECT_DOUBLE_EQ(fixed.payment, 1000);
    EXPECT_DOUBLE_EQ(fixed.charge, 100);
    EXPECT_DOUBLE_EQ(fixed.reward, 900);
    EXPECT_EQ(fixed.rate, 100);
    auto quoted = ComputeTaskMoney(3, 0, 0, 100, 900);
    EXPECT_DOUBLE_EQ(quoted.reward, 900);
    EXPECT_NEAR(quoted.payment, 1000, 1e-9);
    EXPECT_NEAR(quoted.charge, 100, 1e-9);
    auto exchange = ComputeTaskMoney(1, 999, 50, 300, 0);
    EXPECT_DOUBLE_EQ(exchange.payment, 50);
    EXPECT_DOUBLE_EQ(exchange.charge, 50);
    EXPECT_DOUBLE_EQ(exchange.reward, 0);
    EXPECT_EQ(exchange.rate, 0);
    auto other = ComputeTaskMoney(4, 999, 50, 300, 10);
    EXPECT_EQ(other.payment + other.charge + other.reward, 0);
    EXPECT_EQ(other.rate, 0);
}

}  // namespace

// A talent's own price is stored only when it and its amounts fit DECIMAL(12,2).
TEST(TaskPricing, OwnOfferMustFitTheAmountColumns) {
    using task::ComputeTaskMoney;
    using task::QuotedAmountsFit;
    EXPECT_TRUE(QuotedAmountsFit(900, ComputeTaskMoney(3, 0, 0, 100, 900)));
    EXPECT_TRUE(QuotedAmountsFit(0, ComputeTaskMoney(3, 0, 0, 100, 0)));
    EXPECT_TRUE(QuotedAmountsFit(9999999999, ComputeTaskMoney(3, 0, 0, 0, 9999999999)));
    EXPECT_FALSE(QuotedAmountsFit(-1, ComputeTaskMoney(3, 0, 0, 100, -1)));
    EXPECT_FALSE(QuotedAmountsFit(10000000000, ComputeTaskMoney(3, 0, 0, 0, 10000000000)));
    EXPECT_FALSE(QuotedAmountsFit(1000000000, ComputeTaskMoney(3, 0, 0, 900, 1000000000)));  // payment 10^10
    EXPECT_FALSE(QuotedAmountsFit(INT64_MAX, ComputeTaskMoney(3, 0, 0, 100, INT64_MAX)));
}
