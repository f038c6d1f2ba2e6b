// The ids the server draws: talent ids from the time of day, task and team ids from the tails
// of their parts, random digit strings.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "app/utils/ids.hpp"
#include "common/datetime.hpp"

TEST(GetUuid, TalentIdIsTwoHourMinuteAndFourDigits) {
    auto before = common::Timestamp::now();
    std::string id = utils::GetTalentId();
    auto after = common::Timestamp::now();
    ASSERT_TRUE(std::regex_match(id, std::regex("2[0-9]{8}"))) << id;
    int hour = std::stoi(id.substr(1, 2)), minute = std::stoi(id.substr(3, 2));
    bool matches = (hour == before.hour && minute == before.minute) || (hour == after.hour && minute == after.minute);
    EXPECT_TRUE(matches) << id;
}

TEST(GetUuid, TaskAndTeamIdsTakeTheTails) {
    for (int i = 0; i < 50; ++i) {
        std::string task = utils::GetTaskId("P1234", "E8", "200000034");
        ASSERT_TRUE(std::regex_match(task, std::regex("34834[0-9]{5}"))) << task;
        std::string team = utils::GetTeamId("", "S456", "200000034");
        ASSERT_TRUE(std::regex_match(team, std::regex("45634[0-9]{5}"))) << team;
    }
    // Ids are drawn, not counted: a run of them is not all alike.
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) seen.insert(utils::GetTaskId("12", "3", "45"));
    EXPECT_GT(seen.size(), 15u);
}

TEST(GetUuid, RandomString) {
    EXPECT_EQ(utils::GetRandomString(0), "");
    EXPECT_EQ(utils::GetRandomString(-3), "");
    bool leading_zero = false;
    for (int i = 0; i < 200; ++i) {
        std::string s = utils::GetRandomString(6);
        ASSERT_TRUE(std::regex_match(s, std::regex("[0-9]{6}"))) << s;
        leading_zero |= s[0] == '0';
    }
    EXPECT_TRUE(leading_zero);
}
