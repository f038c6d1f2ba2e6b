/*
 * Finds the selection behind a talent's sales task in two reads, first the task's selection id,
 * then the selection row, both inside the caller's transaction.
 */
#include "app/selection/selection.hpp"

#include "app/dao/brovvik_sec_task_info.hpp"
#include "app/dao/brovvik_selection_info.hpp"
#include "common/log.hpp"

namespace selection {

db::Result<model::BrovvikSelectionInfo> GetDetailByTaskId(db::Tx& tx, const std::string& task_id,
                                                          const std::string& talent_id) {
    const auto& tc = dao::BrovvikSecTaskInfo.Columns;
    auto id = dao::BrovvikSecTaskInfo.Ctx()
                  .Tx(tx)
                  .Fields(tc.SelectionId)
                  .Where(tc.TaskId, task_id)
                  .Where(tc.TalentId, talent_id)
                  .OrderAsc(tc.Id)
                  .One();
    if (!id.ok()) return id.status();
    // An empty record is not a failed query, so it is turned into the no-rows error here.
    if (id->empty()) return db::ErrNoRows;
    const std::string selection_id = (*id)[tc.SelectionId].to_string();
    common::println("selectionId: " + selection_id);

    // A plain record, not an optional, so a missing selection comes back as an error status.
    model::BrovvikSelectionInfo sel;
    if (auto st = dao::BrovvikSelectionInfo.Ctx()
                      .Tx(tx)
                      .Where(dao::BrovvikSelectionInfo.Columns.SelectionId, selection_id)
                      .Scan(sel);
        !st.ok())
        return st;
    return sel;
}

}  // namespace selection
