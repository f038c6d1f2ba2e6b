/*
 * Turns the stage ranges that kTaskTabs lists for a tab into the text of an SQL condition on
 * task_stage.
 */
#include "app/task/task_stage.hpp"

namespace task {

std::string tab_condition(TaskTab tab) {
    std::vector<std::string> parts;
    for (const auto& r : kTaskTabs) {
        if (r.tab != tab) continue;
        const std::string first = std::to_string(r.first), last = std::to_string(r.last);
        if (r.first == r.last) parts.push_back("task_stage = " + first);
        else if (r.first == -kNoStageBound) parts.push_back("task_stage <= " + last);
        else if (r.last == kNoStageBound) parts.push_back("task_stage >= " + first);
        else parts.push_back("task_stage >= " + first + " and task_stage <= " + last);
    }
    if (parts.size() == 1) return parts.front();
    // The brackets keep ranges joined by or as one condition beside other conditions: 1..1 and
    // 3..5 give (task_stage = 1 or task_stage >= 3 and task_stage <= 5).
    std::string out = "(";
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? " or " : "") + parts[i];
    return out + ")";
}

}  // namespace task
