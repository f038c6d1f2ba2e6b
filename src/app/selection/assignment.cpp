#include "app/selection/assignment.hpp"

#include <optional>
#include <string>
#include <vector>

#include "app/dao/brovvik_assignment_info.hpp"
#include "app/dao/brovvik_sec_task_info.hpp"
#include "app/utils/step_answer.hpp"
#include "app/utils/messages.hpp"
#include "app/utils/talent_row.hpp"
#include "app/utils/task_log.hpp"
#include "app/utils/text_limits.hpp"
#include "app/selection/selection.hpp"
#include "common/json.hpp"

namespace selection {

namespace {

constexpr std::int64_t kAssignmentMessage = 29;  // "assignment handed in" in the message dictionary
constexpr std::int64_t kTaskMessage = 2;

// The assignment row of a hand-in: what the talent provides, handed in now. The review
// columns (is_review, is_ok, revise_opinion, agree_at, reject_at) belong to the review and
// keep their initial values, and the time stamps are the server's, whatever the request
// carries (a hand-in cannot be dated back).
model::BrovvikAssignmentInfo handed_in(const model::BrovvikAssignmentInfo& in, const common::Timestamp& now) {
    model::BrovvikAssignmentInfo row;  // assignment_id 0: the database gives the row its id
    row.task_id = in.task_id;
    row.link_url = in.link_url;
    row.photo_url = in.photo_url;
    row.is_submit = in.is_submit;
    row.create_at = now;
    row.submit_at = now;
    return row;
}

}  // namespace

app::Result<> AddAssignment(const frame::Login& login, const app::Parsed<model::BrovvikAssignmentInfo>& parsed) {
    if (!parsed.ok()) return app::Fail(3000, parsed.error);
    const model::BrovvikAssignmentInfo& in = parsed.value;
    // Texts fit their columns.
    if (auto fits = utils::OverLimit(
            {{"task_id", in.task_id, 32}, {"link_url", in.link_url, 1024}, {"photo_url", in.photo_url, 1024}});
        !fits)
        return app::Fail(3000, fits.error().message);
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-1, talent.error().message);

    // The hand-in is one transaction: the sales task of the signed-in talent is locked first
    // (another talent's, or none, takes no assignment), and a failure at any step leaves
    // nothing written, so a retry does not add rows.
    const auto& tc = dao::BrovvikSecTaskInfo.Columns;
    utils::StepAnswer failure;  // the answer of the step that failed (-1)
    auto fail = [&](std::string msg) { return failure.refuse(-1, std::move(msg)); };
    auto st = db::Transaction([&](db::Tx& tx) -> db::Status {
        failure.clear();  // a run again after a conflict starts afresh
        const auto mine = dao::BrovvikSecTaskInfo.Ctx().Tx(tx).Where(tc.TaskId, in.task_id).Where(tc.TalentId, *talent);
        auto own = mine.Fields(tc.Id).ForUpdate().All();
        if (!own.ok()) return fail(own.message());
        if (own->empty()) return fail("sales task not found");

        const auto now = common::Timestamp::now();
        if (auto r = dao::BrovvikAssignmentInfo.Ctx().Tx(tx).Insert(handed_in(in, now)); !r.ok())
            return fail(r.message());
        auto up = mine.Update(db::Map{
            {std::string(tc.TaskStage), 9}, {std::string(tc.AssignmentStatus), 2}, {std::string(tc.RewardStage), 1}});
        if (!up.ok()) return fail(up.message());
        if (auto r = utils::AddTaskLog(tx, in.task_id, "上传作业", now); !r.ok()) return fail(r.message());
        auto sel = GetDetailByTaskId(tx, in.task_id, *talent);
        if (!sel.ok()) return fail(sel.message());
        if (auto r = utils::AddMessages(
                tx, {utils::TalentMessage(kAssignmentMessage, kTaskMessage, *talent, sel->selection_name, now)});
            !r.ok())
            return fail(r.message());
        return {};
    });
    if (!failure.answer()) return app::Fail(failure.answer().error());
    if (!st.ok()) return app::Fail(-1, st.message());
    return app::Result<>(1, "ok", boost::json::object{});
}

app::Result<ListAssignmentRes> ListAssignment(const frame::Login& login) {
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-1, talent.error().message);

    ListAssignmentRes out;
    const auto& tc = dao::BrovvikSecTaskInfo.Columns;
    auto rows = dao::BrovvikSecTaskInfo.Ctx().Fields(tc.TaskId).Where(tc.TalentId, *talent).All();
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
