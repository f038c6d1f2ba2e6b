/*
 * Turns a stage group into a query condition, one term per span joined by "or".
 */
#include "app/model/task_stages.hpp"

#include <string>

namespace model {

// kCompletedStages gives "task_stage = 3 or task_stage >= 15"; a group without spans leaves q
// unfiltered. column goes into the text as it stands, so pass a fixed name.
db::Query InGroup(db::Query q, const TaskStageGroup& g, std::string_view column) {
    std::string out;
    const std::string col(column);
    for (const auto& s : g.stages) {
        if (!out.empty()) out += " or ";
        if (s.first == s.last) {
            out += col + " = " + std::to_string(s.first);
        } else if (s.first == -kNoStageBound) {
            out += col + " <= " + std::to_string(s.last);
        } else if (s.last == kNoStageBound) {
            out += col + " >= " + std::to_string(s.first);
        } else {
            out += col + " >= " + std::to_string(s.first) + " and " + col + " <= " + std::to_string(s.last);
        }
    }
    if (out.empty()) return q;
    return std::move(q).Where(out);
}

}  // namespace model
