// Pure pieces of the sales-promotion side: the stage groups, the withdrawal state, the
// product price of a snapshot and the team's income.
#include <gtest/gtest.h>

#include "app/selection/sec_task.hpp"
#include "app/model/sec_task_stages.hpp"
#include "app/selection/sign_up.hpp"

namespace {

TEST(SalesTask, StageGroups) {
    using model::StageGroup;
    EXPECT_EQ(StageGroup(1), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(StageGroup(2), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(StageGroup(3), (std::vector<std::int64_t>{6, 7, 8}));
    EXPECT_EQ(StageGroup(4), (std::vector<std::int64_t>{5, 9, 10}));
    for (int other : {0, 5, 7, -1}) EXPECT_TRUE(StageGroup(other).empty()) << other;
}

TEST(SalesTask, WithdrawStatus) {
    using selection::SecTaskWithdrawStatus;
    struct Case {
        std::int64_t sample_mode, task_mode;
        std::optional<std::int64_t> returned, reward;
        std::int64_t want;
    } cases[] = {
        {2, 0, 2, std::nullopt, 3},  // returned payment being withdrawn: one more
        {2, 0, std::nullopt, std::nullopt, 1},
        {2, 1, 2, 1, 2},             // a reward that can be withdrawn wins
        {2, 1, 2, 2, 3},
        {1, 1, std::nullopt, 1, 2},
        {1, 1, std::nullopt, 3, 1},
        {1, 2, 5, 1, 1},             // neither mode counts
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecTaskWithdrawStatus(c.sample_mode, c.task_mode, c.returned, c.reward), c.want)
            << c.sample_mode << "/" << c.task_mode;
}

TEST(SalesTask, ProductPriceOfTheSnapshot) {
    using selection::SnapProductPrice;
    EXPECT_EQ(SnapProductPrice(R"({"product_price":99.5,"x":1})"), 99.5);
    EXPECT_EQ(SnapProductPrice(R"({"product_name":"a"})"), 0.0);
    EXPECT_EQ(SnapProductPrice(R"({"product_price":null})"), 0.0);
    for (const char* bad : {"", "null", "[1]", R"({"product_price":"9"})", "{"})
        EXPECT_FALSE(SnapProductPrice(bad)) << bad;
}

TEST(SalesTask, TeamMoneyIncome) {
    using selection::TeamMoneyIncome;
    EXPECT_DOUBLE_EQ(TeamMoneyIncome(5, 200), 10.0);
    EXPECT_DOUBLE_EQ(TeamMoneyIncome(3, 0.01), 0.0003);
    EXPECT_DOUBLE_EQ(TeamMoneyIncome(1, 0.00001), 0.0);  // below six decimals
}

}  // namespace
