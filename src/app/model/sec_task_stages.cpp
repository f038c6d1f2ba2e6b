/*
 * Picks a row of kSecTaskGroups by a linear scan on grouping and number, and turns its condition
 * and values into a Where on the caller's query.
 */
#include "app/model/sec_task_stages.hpp"

namespace model {

std::optional<SecTaskGroup> FindSecTaskGroup(SecTaskGrouping grouping, std::int64_t number) {
    for (const auto& g : kSecTaskGroups)
        if (g.grouping == grouping && g.number == number) return g;
    return std::nullopt;
}

SecTaskGroup SecTabGroup(SecTaskTab tab) { return *FindSecTaskGroup(SecTaskGrouping::tab, tab_number(tab)); }

std::vector<std::int64_t> StageGroup(std::int64_t task_stage) {
    auto g = FindSecTaskGroup(SecTaskGrouping::stage, task_stage);
    if (!g) return {};
    return {g->values.begin(), g->values.end()};
}

db::Query InGroup(db::Query q, const SecTaskGroup& group) {
    if (group.condition.empty()) return q;
    if (group.condition.ends_with("(?)"))
        return std::move(q).Where(group.condition, std::vector<std::int64_t>(group.values.begin(), group.values.end()));
    // A condition without values, such as "task_ddl < NOW()", has to leave here: front() below is
    // undefined on an empty span.
    if (group.values.empty()) return std::move(q).Where(group.condition);
    return std::move(q).Where(group.condition, group.values.front());
}

}  // namespace model
