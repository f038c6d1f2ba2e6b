#pragma once
// The groupings of project tasks by their stage (task_stage of brovik_task_info): every tab,
// counter and list of this server that groups project tasks finds its group in the one table
// below, kTaskStageGroups, and spells no stage condition of its own. The groupings of sales
// tasks are in app/model/sec_task_stages.hpp.
//
// The stages: 1 signed up, 2 still in the sign-up phase, 3 ended before execution, 4-6
// execution before the first deliverable, 7 awaiting the script, 9 the sketch, 11 the link,
// 13 the data (8, 10, 12, 14: that deliverable under review), 15 finished, 16 ended otherwise.
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "db/db.hpp"

namespace model {

// Stages from first to last, both included; kNoStageBound stands for no bound on that side.
struct StageSpan {
    std::int64_t first, last;
};
inline constexpr std::int64_t kNoStageBound = std::numeric_limits<std::int64_t>::max();

// What reads a group; the group's number says which of its groups it is.
enum class TaskGrouping {
    tab,          // the tabs of the task list and their counters; number: TaskTab
    my_counter,   // the counters of the talent's own page where they differ from the tabs; number: MyTaskCounter
    deliverable,  // the list of tasks awaiting one deliverable; number: its taskStage key
    team_detail,  // a team's project tasks; number: its stage
};

// The tabs of the talent's task screens.
enum class TaskTab : std::int64_t { sign_up = 1, going_on = 2, completed = 3 };
// The counters of the talent's own page with a grouping of their own.
enum class MyTaskCounter : std::int64_t { applied = 1, ended = 2 };

struct TaskStageGroup {
    TaskGrouping grouping;
    std::int64_t number;
    std::span<const StageSpan> stages;  // empty: every stage
};

inline constexpr StageSpan kSignUpStages[] = {{-kNoStageBound, 2}};
inline constexpr StageSpan kGoingOnStages[] = {{4, 14}};
inline constexpr StageSpan kCompletedStages[] = {{3, 3}, {15, kNoStageBound}};
inline constexpr StageSpan kAppliedStages[] = {{1, 1}};
inline constexpr StageSpan kEndedCounterStages[] = {{3, 3}, {5, 5}, {16, 16}};
inline constexpr StageSpan kScriptAwaited[] = {{7, 7}};
inline constexpr StageSpan kSketchAwaited[] = {{9, 9}};
inline constexpr StageSpan kLinkAwaited[] = {{11, 11}};
inline constexpr StageSpan kDataAwaited[] = {{13, 13}};
inline constexpr StageSpan kFinishedStages[] = {{15, 15}};
inline constexpr StageSpan kEndedOtherwiseStages[] = {{16, 16}};

inline constexpr TaskStageGroup kTaskStageGroups[] = {
    // The tabs: each task of the task list (get-task-brief-list) goes to the one tab of its
    // stage, and get-task-num counts them the same way (sign_up_num, going_on_num,
    // completed_num). The "my" counter exe_task_num (get-my-info-num) counts going_on.
    {TaskGrouping::tab, static_cast<std::int64_t>(TaskTab::sign_up), kSignUpStages},       // awaiting selection
    {TaskGrouping::tab, static_cast<std::int64_t>(TaskTab::going_on), kGoingOnStages},     // samples, deliverables, reviews
    {TaskGrouping::tab, static_cast<std::int64_t>(TaskTab::completed), kCompletedStages},  // not selected, finished, ended
    // The counters of get-my-info-num that group otherwise than the tabs: apply_task_num
    // counts stage 1 alone; end_task_num counts 3, 5 and 16 (5 is also going on, 15 is not
    // counted).
    {TaskGrouping::my_counter, static_cast<std::int64_t>(MyTaskCounter::applied), kAppliedStages},
    {TaskGrouping::my_counter, static_cast<std::int64_t>(MyTaskCounter::ended), kEndedCounterStages},
    // get-task-exe-list?taskStage=1..4: the tasks awaiting the script, sketch, link or data.
    {TaskGrouping::deliverable, 1, kScriptAwaited},
    {TaskGrouping::deliverable, 2, kSketchAwaited},
    {TaskGrouping::deliverable, 3, kLinkAwaited},
    {TaskGrouping::deliverable, 4, kDataAwaited},
    // get-brovvik-team-detail?type=1&stage=1..4: all of a team's tasks, those going on,
    // finished, ended otherwise.
    {TaskGrouping::team_detail, 1, {}},
    {TaskGrouping::team_detail, 2, kGoingOnStages},
    {TaskGrouping::team_detail, 3, kFinishedStages},
    {TaskGrouping::team_detail, 4, kEndedOtherwiseStages},
};

// Whether a stage belongs to the group.
constexpr bool in_group(const TaskStageGroup& g, std::int64_t stage) {
    if (g.stages.empty()) return true;
    for (const auto& s : g.stages)
        if ((s.first == -kNoStageBound || stage >= s.first) && (s.last == kNoStageBound || stage <= s.last))
            return true;
    return false;
}

// The group of a grouping's number; nullopt when it has none of that number.
constexpr std::optional<TaskStageGroup> FindTaskStageGroup(TaskGrouping grouping, std::int64_t number) {
    for (const auto& g : kTaskStageGroups)
        if (g.grouping == grouping && g.number == number) return g;
    return std::nullopt;
}

// The group of a tab or of a "my" counter (always in the table).
constexpr TaskStageGroup TabGroup(TaskTab tab) {
    return *FindTaskStageGroup(TaskGrouping::tab, static_cast<std::int64_t>(tab));
}
constexpr TaskStageGroup MyCounterGroup(MyTaskCounter counter) {
    return *FindTaskStageGroup(TaskGrouping::my_counter, static_cast<std::int64_t>(counter));
}

// The tab of a stage.
constexpr TaskTab tab_of(std::int64_t stage) {
    for (TaskTab t : {TaskTab::sign_up, TaskTab::going_on, TaskTab::completed})
        if (in_group(TabGroup(t), stage)) return t;
    return TaskTab::completed;  // not reached: the tabs cover every stage
}

// q narrowed to the group's tasks, by their stage in column (the bounds are the table's own
// numbers, written into the condition).
db::Query InGroup(db::Query q, const TaskStageGroup& g, std::string_view column = "task_stage");

}  // namespace model
