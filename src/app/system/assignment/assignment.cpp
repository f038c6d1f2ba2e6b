/*
 * Lets the signed-in talent hand in an assignment and list the reviewed ones. The free functions
 * parse and check the request and write the answer, while the service methods do the database work
 * and return an error, or nullopt on success. Add goes through ownership check, insert, task
 * update, log entry and message in that order, and the first failure ends it.
 */
#include "app/system/assignment/assignment.hpp"

#include <string>
#include <vector>

#include "app/dao/brovvik_assignment_info.hpp"
#include "app/dao/brovvik_sec_task_info.hpp"
#include "app/utils/talent_row.hpp"
#include "app/utils/text_limits.hpp"
#include "app/system/message/message.hpp"
#include "app/system/sectasklog/sectasklog.hpp"
#include "app/system/selection/selection.hpp"
#include "app/utils/session_talent_info.hpp"
#include "common/json.hpp"

namespace assignment {

namespace {

constexpr std::int64_t kAssignmentMessage = 29;  // "assignment handed in" in the message dictionary
constexpr std::int64_t kTaskMessage = 2;

// The assignment row of a hand-in: what the talent provides. The review columns (is_review,
// is_ok, revise_opinion, agree_at, reject_at) belong to the review and keep their initial
// values, whatever the request carries.
model::AddAssignmentReq handed_in(const model::AddAssignmentReq& in) {
    // Copied field by field, so a column added to AddAssignmentReq keeps its initial value until
    // it is named here.
    model::AddAssignmentReq row;
    row.task_id = in.task_id;
    row.link_url = in.link_url;
    row.photo_url = in.photo_url;
    row.is_submit = in.is_submit;
    row.create_at = in.create_at;
    row.submit_at = in.submit_at;
    return row;
}

}  // namespace

std::optional<response::Error> assignmentService::Add(frame::Request& r, const model::AddAssignmentReq& in) const {
    auto talent = utils::GetTalentIdFromSession(r);
    if (!talent.ok()) return response::Error(talent.error);

    // Only a sales task of the signed-in talent takes an assignment; nothing is written otherwise.
    const auto& tc = dao::BrovvikSecTaskInfo.Columns;
    auto own = dao::BrovvikSecTaskInfo.Ctx().Where(tc.TaskId, in.task_id).Where(tc.TalentId, talent.value).Count();
    if (!own.ok()) return response::Error(own.message());
    if (*own == 0) return response::Error("sales task not found");

    if (auto st = db::Table<model::AddAssignmentReq>().Insert(handed_in(in)); !st.ok())
        return response::Error(st.message());
    // Matches by task id alone and so relies on the ownership count above having passed.
    auto up = dao::BrovvikSecTaskInfo.Ctx().Where("task_id =? ", in.task_id).Update(db::Map{
        {std::string(tc.TaskStage), 9}, {std::string(tc.AssignmentStatus), 2}, {std::string(tc.RewardStage), 1}});
    if (!up.ok()) return response::Error(up.message());
    // One server time for the log entry and the message; the assignment row keeps the create_at
    // and submit_at of the request.
    const auto now = common::Timestamp::now();
    if (auto st = sectasklog::Add(in.task_id, "上传作业", now); !st.ok()) return response::Error(st.message());
    auto sel = selection::GetDetailByTaskId(in.task_id);
    if (!sel.ok()) return response::Error(sel.message());
    // Values go by position, so they must follow the field order of AddMessageReq.
    model::AddMessageReq msg{kAssignmentMessage, kTaskMessage, talent.value, sel->selection_name, now, 0, 0};
    if (auto st = message::Add(msg); !st.ok()) return response::Error(st.message());
    return std::nullopt;
}

std::optional<response::Error> assignmentService::List(frame::Request& r, model::ListAssignmentRes& out) const {
    auto talent = utils::GetTalentIdFromSession(r);
    if (!talent.ok()) return response::Error(talent.error);

    // handed_in sets no talent on the assignment row, so the owner is found through the tasks:
    // their ids are collected first and then select the assignments.
    const auto& tc = dao::BrovvikSecTaskInfo.Columns;
    auto rows = dao::BrovvikSecTaskInfo.Ctx().Fields(tc.TaskId).Where(tc.TalentId, talent.value).All();
    if (!rows.ok()) return response::Error(rows.message());
    std::vector<std::string> task_ids;
    task_ids.reserve(rows->size());
    for (const auto& row : *rows) task_ids.push_back(row[tc.TaskId].to_string());
    // A talent without tasks gets a success with the list as it was passed in, and no query runs
    // with an empty id list.
    if (task_ids.empty()) return std::nullopt;

    const auto& ac = dao::BrovvikAssignmentInfo.Columns;
    // assignment_id settles the order of rows with the same submit_at, which would otherwise be
    // undefined.
    if (auto st = dao::BrovvikAssignmentInfo.Ctx()
                      .Where(ac.IsReview, 1)
                      .Where("task_id in (?)", task_ids)
                      .Order("submit_at ASC, assignment_id ASC")
                      .Scan(out.assignment_list);
        !st.ok())
        return response::Error(st.message());
    return std::nullopt;
}

void Add(frame::Request& r) {
    model::AddAssignmentReq in;
    if (auto err = r.parse(in); !err.empty()) return response::ParamErr(r, response::Error(err));
    // Texts fit their columns.
    if (auto over = utils::OverLimit({{"task_id", in.task_id, 32},
                                                      {"link_url", in.link_url, 1024},
                                                      {"photo_url", in.photo_url, 1024}});
        !over.empty())
        return response::ParamErr(r, response::Error(over));
    // A filled optional is the error, so this branch is the failure path.
    if (auto err = AssignmentService.Add(r, in)) return response::Code(r, *err);
    response::SuccessWithData(r, boost::json::object{});
}

void List(frame::Request& r) {
    model::ListAssignmentRes out;
    if (auto err = AssignmentService.List(r, out)) return response::Code(r, *err);
    response::SuccessWithData(r, common::to_json(out));
}

}  // namespace assignment
