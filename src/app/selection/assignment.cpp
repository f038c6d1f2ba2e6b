#include "app/selection/assignment.hpp"

#include <string>
#include <vector>

#include "app/dao/brovvik_assignment_info.hpp"
#include "app/dao/brovvik_sec_task_info.hpp"
#include "app/utils/talent_row.hpp"
#include "app/utils/text_limits.hpp"
#include "app/selection/message.hpp"
#include "app/selection/sec_task_log.hpp"
#include "app/selection/selection.hpp"
#include "common/json.hpp"

namespace selection {

namespace {

constexpr std::int64_t kAssignmentMessage = 29;  // "assignment handed in" in the message dictionary
constexpr std::int64_t kTaskMessage = 2;

// The assignment row of a hand-in: what the talent provides. The review columns (is_review,
// is_ok, revise_opinion, agree_at, reject_at) belong to the review and keep their initial
// values, whatever the request carries.
AddAssignmentReq handed_in(const AddAssignmentReq& in) {
    AddAssignmentReq row;
    row.task_id = in.task_id;
    row.link_url = in.link_url;
    row.photo_url = in.photo_url;
    row.is_submit = in.is_submit;
    row.create_at = in.create_at;
    row.submit_at = in.submit_at;
    return row;
}

}  // namespace

app::Result<> AddAssignment(const frame::Login& login, const app::Parsed<AddAssignmentReq>& parsed) {
    if (!parsed.ok()) return app::Fail(3000, parsed.error);
    const AddAssignmentReq& in = parsed.value;
    // Texts fit their columns.
    if (auto over = utils::OverLimit(
            {{"task_id", in.task_id, 32}, {"link_url", in.link_url, 1024}, {"photo_url", in.photo_url, 1024}});
        !over.empty())
        return app::Fail(3000, over);
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-1, talent.error);

    // Only a sales task of the signed-in talent takes an assignment; nothing is written otherwise.
    const auto& tc = dao::BrovvikSecTaskInfo.Columns;
    auto own = dao::BrovvikSecTaskInfo.Ctx().Where(tc.TaskId, in.task_id).Where(tc.TalentId, talent.value).Count();
    if (!own.ok()) return app::Fail(-1, own.message());
    if (*own == 0) return app::Fail(-1, "sales task not found");

    if (auto st = db::Table<AddAssignmentReq>().Insert(handed_in(in)); !st.ok()) return app::Fail(-1, st.message());
    auto up = dao::BrovvikSecTaskInfo.Ctx().Where("task_id =? ", in.task_id).Update(db::Map{
        {std::string(tc.TaskStage), 9}, {std::string(tc.AssignmentStatus), 2}, {std::string(tc.RewardStage), 1}});
    if (!up.ok()) return app::Fail(-1, up.message());
    const auto now = common::Timestamp::now();
    if (auto st = AddSecTaskLog(in.task_id, "上传作业", now); !st.ok()) return app::Fail(-1, st.message());
    auto sel = GetDetailByTaskId(in.task_id);
    if (!sel.ok()) return app::Fail(-1, sel.message());
    AddMessageReq msg{kAssignmentMessage, kTaskMessage, talent.value, sel->selection_name, now, 0, 0};
    if (auto st = AddMessage(msg); !st.ok()) return app::Fail(-1, st.message());
    return app::Result<>(1, "ok", boost::json::object{});
}

app::Result<ListAssignmentRes> ListAssignment(const frame::Login& login) {
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-1, talent.error);

    ListAssignmentRes out;
    const auto& tc = dao::BrovvikSecTaskInfo.Columns;
    auto rows = dao::BrovvikSecTaskInfo.Ctx().Fields(tc.TaskId).Where(tc.TalentId, talent.value).All();
    if (!rows.ok()) return app::Fail(-1, rows.message());
    std::vector<std::string> task_ids;
    task_ids.reserve(rows->size());
    for (const auto& row : *rows) task_ids.push_back(row[tc.TaskId].to_string());
    if (task_ids.empty()) return app::Result<ListAssignmentRes>(1, "ok", std::move(out));

    const auto& ac = dao::BrovvikAssignmentInfo.Columns;
    if (auto st = dao::BrovvikAssignmentInfo.Ctx()
                      .Where(ac.IsReview, 1)
                      .Where("task_id in (?)", task_ids)
                      .Order("submit_at ASC, assignment_id ASC")
                      .Scan(out.assignment_list);
        !st.ok())
        return app::Fail(-1, st.message());
    return app::Result<ListAssignmentRes>(1, "ok", std::move(out));
}

}  // namespace selection
