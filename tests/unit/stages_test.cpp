// The tables of stage groupings: the tab of every project-task stage, and the conditions that
// the counters, the deliverable list and the team detail of each kind of task run.
#include <gtest/gtest.h>

#include <string>

#include "app/model/sec_task_stages.hpp"
#include "app/model/task_stages.hpp"
#include "db/db.hpp"

namespace {

db::Query tasks() { return db::Query("brovik_task_info", "default"); }

std::string task_condition(model::TaskGrouping grouping, std::int64_t number) {
    auto g = model::FindTaskStageGroup(grouping, number);
    if (!g) return "none";
    return model::InGroup(tasks(), *g).WhereText();
}

std::string sec_condition(model::SecTaskGrouping grouping, std::int64_t number) {
    auto g = model::FindSecTaskGroup(grouping, number);
    if (!g) return "none";
    return model::InGroup(db::Query("brovvik_sec_task_info", "default"), *g).WhereText();
}

}  // namespace

TEST(TaskStages, EveryStageIsInOneTab) {
    using model::TaskTab;
    struct Case {
        std::int64_t stage;
        TaskTab tab;
    } cases[] = {{-1, TaskTab::sign_up}, {0, TaskTab::sign_up},     {1, TaskTab::sign_up},
                 {2, TaskTab::sign_up},  {3, TaskTab::completed},   {4, TaskTab::going_on},
                 {5, TaskTab::going_on}, {14, TaskTab::going_on},   {15, TaskTab::completed},
                 {16, TaskTab::completed}, {99, TaskTab::completed}};
    for (const auto& c : cases) {
        EXPECT_EQ(model::tab_of(c.stage), c.tab) << c.stage;
        int tabs = 0;
        for (TaskTab t : {TaskTab::sign_up, TaskTab::going_on, TaskTab::completed})
            tabs += model::in_group(model::TabGroup(t), c.stage);
        EXPECT_EQ(tabs, 1) << c.stage;
    }
}

// The conditions each reader runs; the "my" counters that group otherwise than the tabs have
// rows of their own.
TEST(TaskStages, ConditionsOfCountersListsAndTeams) {
    using G = model::TaskGrouping;
    const struct {
        G grouping;
        std::int64_t number;
        const char* condition;
    } cases[] = {
        {G::tab, 1, "task_stage <= 2"},
        {G::tab, 2, "task_stage >= 4 and task_stage <= 14"},
        {G::tab, 3, "task_stage = 3 or task_stage >= 15"},
        {G::tab, 4, "none"},
        {G::my_counter, static_cast<std::int64_t>(model::MyTaskCounter::applied), "task_stage = 1"},
        {G::my_counter, static_cast<std::int64_t>(model::MyTaskCounter::ended),
         "task_stage = 3 or task_stage = 5 or task_stage = 16"},
        {G::deliverable, 0, "none"},
        {G::deliverable, 1, "task_stage = 7"},
        {G::deliverable, 2, "task_stage = 9"},
        {G::deliverable, 3, "task_stage = 11"},
        {G::deliverable, 4, "task_stage = 13"},
        {G::deliverable, 5, "none"},
        {G::team_detail, 1, ""},
        {G::team_detail, 2, "task_stage >= 4 and task_stage <= 14"},
        {G::team_detail, 3, "task_stage = 15"},
        {G::team_detail, 4, "task_stage = 16"},
        {G::team_detail, 5, "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(task_condition(c.grouping, c.number), c.condition)
            << static_cast<int>(c.grouping) << " " << c.number;
    // A column named with its table.
    EXPECT_EQ(model::InGroup(tasks(), *model::FindTaskStageGroup(G::deliverable, 2), "brovik_task_info.task_stage")
                  .WhereText(),
              "brovik_task_info.task_stage = 9");
}

TEST(SecTaskStages, ConditionsOfListsCountersAndTeams) {
    using G = model::SecTaskGrouping;
    const struct {
        G grouping;
        std::int64_t number;
        const char* condition;
    } cases[] = {
        {G::tab, 1, ""},
        {G::tab, 2, "free_stage in ([3 4 5])"},
        {G::tab, 3, "sale_num_all > 0"},
        {G::tab, 4, "task_ddl < NOW()"},
        {G::tab, 5, "none"},
        {G::executing, 4, ""},
        {G::executing, 5, "reward_stage = 1"},
        {G::executing, 1, "none"},
        {G::team_detail, 1, ""},
        {G::team_detail, 2, "task_stage in ([5 6 7 8])"},
        {G::team_detail, 3, "task_stage = 9"},
        {G::team_detail, 4, "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sec_condition(c.grouping, c.number), c.condition) << static_cast<int>(c.grouping) << " " << c.number;
}
