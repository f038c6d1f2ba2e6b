#pragma once
// The groupings of sales tasks (rows of brovvik_sec_task_info): every list and counter of this
// server that groups sales tasks finds its group in the one table below, kSecTaskGroups, and
// spells no condition of its own. The groupings of project tasks are in
// app/model/task_stages.hpp.
//
// The stages (task_stage): 1 to be confirmed, 2 under review, 3 signed up, 4 refused, 5
// lapsed, 6 sample to send, 7 sample sent, 8 sample received, 9 work under review, 10 closed.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "db/db.hpp"

namespace model {

// What reads a group; the group's number is the one the client sends in its parameter.
enum class SecTaskGrouping {
    stage,        // /brovik/c/api/t/secTask/list, task_stage
    tab,          // /brovik/c/api/t/secTask/list-tab, tab_stage; also the "my" counters
    executing,    // /brovik/c/t/g/get-exe-sec-task-list, taskStage
    team_detail,  // /brovik/c/t/g/get-brovvik-team-detail with type 2, stage
};

// The tabs of the list-tab screen, whose groups the sales-task counters of the talent's own
// page (get-my-info-num) count too.
enum class SecTaskTab : std::int64_t { all = 1, sample_applied = 2, with_sales = 3, past_deadline = 4 };

struct SecTaskGroup {
    SecTaskGrouping grouping;
    std::int64_t number;
    // The condition on brovvik_sec_task_info ("" for every sales task); a "(?)" takes the
    // values as a list, a "?" the first value.
    std::string_view condition;
    std::span<const std::int64_t> values;
};

inline constexpr std::int64_t kAnyStage[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
inline constexpr std::int64_t kSignedUpStages[] = {2, 3};
inline constexpr std::int64_t kSampleStages[] = {6, 7, 8};
inline constexpr std::int64_t kAssignmentStages[] = {5, 9, 10};
inline constexpr std::int64_t kSampleAppliedFreeStages[] = {3, 4, 5};
inline constexpr std::int64_t kLapsedToReceivedStages[] = {5, 6, 7, 8};
inline constexpr std::int64_t kWorkReviewStages[] = {9};
inline constexpr std::int64_t kOne[] = {1};
inline constexpr std::int64_t kZero[] = {0};

// The sign-up's own rules on one earlier sales task (a sales-task sign-up replaces it only
// while it has not moved past these): past the sign-up stages (3, and 6 for a granted sample)
// the work has begun; a sample sent (task_stage 7 or 8) or obtained (the free_stage values of
// the sample-applied tab) is given once; free_stage 1 is applied for and not yet sent, the only
// sample a replaced task gives back.
inline constexpr std::int64_t kLastSignUpStage = 6;
inline constexpr std::int64_t kSampleSentStages[] = {7, 8};
inline constexpr std::int64_t kSampleApplied = 1;

constexpr std::int64_t tab_number(SecTaskTab t) { return static_cast<std::int64_t>(t); }

inline constexpr SecTaskGroup kSecTaskGroups[] = {
    // secTask/list?task_stage=1..4
    {SecTaskGrouping::stage, 1, "task_stage in (?)", kAnyStage},
    {SecTaskGrouping::stage, 2, "task_stage in (?)", kSignedUpStages},
    {SecTaskGrouping::stage, 3, "task_stage in (?)", kSampleStages},
    {SecTaskGrouping::stage, 4, "task_stage in (?)", kAssignmentStages},
    // secTask/list-tab?tab_stage=1..4; the counters all_sec_task_num, get_sample_sec_task_num,
    // exe_sec_task_num and end_sec_task_num of get-my-info-num count these four groups.
    {SecTaskGrouping::tab, tab_number(SecTaskTab::all), "", {}},
    {SecTaskGrouping::tab, tab_number(SecTaskTab::sample_applied), "free_stage in (?)", kSampleAppliedFreeStages},
    {SecTaskGrouping::tab, tab_number(SecTaskTab::with_sales), "sale_num_all > ?", kZero},
    {SecTaskGrouping::tab, tab_number(SecTaskTab::past_deadline), "task_ddl < NOW()", {}},
    // get-exe-sec-task-list?taskStage=4,5: all, those whose reward is reached
    {SecTaskGrouping::executing, 4, "", {}},
    {SecTaskGrouping::executing, 5, "reward_stage = ?", kOne},
    // get-brovvik-team-detail?type=2&stage=1..3: all of a team's sales tasks, those from
    // lapsed to sample received (5-8), those whose work is under review (9)
    {SecTaskGrouping::team_detail, 1, "", {}},
    {SecTaskGrouping::team_detail, 2, "task_stage in (?)", kLapsedToReceivedStages},
    {SecTaskGrouping::team_detail, 3, "task_stage = ?", kWorkReviewStages},
};

// The group of a grouping's number; nullopt when it has no such group.
std::optional<SecTaskGroup> FindSecTaskGroup(SecTaskGrouping grouping, std::int64_t number);
// The group of a tab (always in the table).
SecTaskGroup SecTabGroup(SecTaskTab tab);

// The task_stage values of a group of the stage list; empty for a number without a group.
std::vector<std::int64_t> StageGroup(std::int64_t task_stage);

// q narrowed to the group's sales tasks.
db::Query InGroup(db::Query q, const SecTaskGroup& group);

}  // namespace model
