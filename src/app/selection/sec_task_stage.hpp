#pragma once
// The groups of a talent's sales tasks that the lists offer. Every list of sales tasks
// narrows the talent's rows by the one table below.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "db/db.hpp"

namespace selection {

// The lists that offer groups, each by the number in its own parameter.
enum class SecTaskList {
    stage,      // /brovik/c/api/t/secTask/list, task_stage
    tab,        // /brovik/c/api/t/secTask/list-tab, tab_stage
    executing,  // /brovik/c/t/g/get-exe-sec-task-list, taskStage
};

struct SecTaskGroup {
    SecTaskList list;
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
inline constexpr std::int64_t kOne[] = {1};
inline constexpr std::int64_t kZero[] = {0};

inline constexpr SecTaskGroup kSecTaskGroups[] = {
    {SecTaskList::stage, 1, "task_stage in (?)", kAnyStage},
    {SecTaskList::stage, 2, "task_stage in (?)", kSignedUpStages},
    {SecTaskList::stage, 3, "task_stage in (?)", kSampleStages},
    {SecTaskList::stage, 4, "task_stage in (?)", kAssignmentStages},
    {SecTaskList::tab, 1, "", {}},                                  // all
    {SecTaskList::tab, 2, "free_stage in (?)", kSampleAppliedFreeStages},
    {SecTaskList::tab, 3, "sale_num_all > ?", kZero},               // with sales
    {SecTaskList::tab, 4, "task_ddl < NOW()", {}},                  // past the deadline
    {SecTaskList::executing, 4, "", {}},                            // all
    {SecTaskList::executing, 5, "reward_stage = ?", kOne},          // reward reached
};

// The group of a list's number; nullopt when the list has no such group.
std::optional<SecTaskGroup> FindSecTaskGroup(SecTaskList list, std::int64_t number);

// The task_stage values of a group of the stage list; empty for a number without a group.
std::vector<std::int64_t> StageGroup(std::int64_t task_stage);

// q narrowed to the group's sales tasks.
db::Query InGroup(db::Query q, const SecTaskGroup& group);

}  // namespace selection
