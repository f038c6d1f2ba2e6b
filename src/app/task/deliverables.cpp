#include "app/task/deliverables.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/dao/all.hpp"
#include "app/model/project_tables.hpp"
#include "app/task/own_task.hpp"
#include "app/utils/step_answer.hpp"
#include "app/utils/messages.hpp"
#include "app/utils/task_log.hpp"
#include "common/json.hpp"

namespace task {

namespace {

// The records of the versions of each kind, as read.
using Script = model::BrovvikScriptInfo;
using Sketch = TaskSketchInfo;
using Link = model::BrovvikLinkInfo;
using Data = model::BrovvikDataInfo;

// What differs between the four kinds of deliverable.
struct Kind {
    db::Query (*rows)();     // the version rows' table
    std::string_view word;   // name of the rows in failure texts
    std::string_view key;    // key column of the version rows
    std::string_view status_column;
    std::int64_t model::BrovikTaskInfo::*status;
    std::int64_t overdue_code;  // cur_default_type cleared on submission (9 clears for every kind)
    std::int64_t handed_in_stage;
    std::int64_t message_id;
    std::string_view log_text;
    // The failure codes of a submission's writes (count of unsubmitted rows, marking, stage,
    // log) are -1, -3, -4, -5, moved this much lower.
    std::int64_t submit_code_shift;
    struct Traits {
        bool update_in_place = false;       // an unsubmitted version is updated (else deleted and inserted anew)
        bool has_pictures = false;          // versions carry brovvik_sketch_photo rows
        bool pending_by_submit_at = false;  // pending version picked in submit_at order
    } traits;
};

using model::BrovikTaskInfo;
const Kind kScript{rows_of<dao::BrovvikScriptInfo>, "BrovvikScriptInfo", "script_id", "script_status",
                   &BrovikTaskInfo::script_status, 1, 8, 10, "上传脚本", 2,
                   {.update_in_place = true, .pending_by_submit_at = true}};
const Kind kSketch{rows_of<dao::BrovvikSketchInfo>, "BrovvikSketchInfo", "sketch_id", "sketch_status",
                   &BrovikTaskInfo::sketch_status, 3, 10, 11, "上传初稿", 0,
                   {.has_pictures = true, .pending_by_submit_at = true}};
const Kind kLink{rows_of<dao::BrovvikLinkInfo>, "BrovvikLinkInfo", "link_id", "link_status",
                 &BrovikTaskInfo::link_status, 5, 12, 12, "上传链接", 0, {}};
const Kind kData{rows_of<dao::BrovvikDataInfo>, "BrovvikDataInfo", "data_id", "data_status",
                 &BrovikTaskInfo::data_status, 7, 14, 13, "上传数据", 0, {}};

constexpr std::int64_t kOverdueAnyKind = 9;
constexpr std::int64_t kNothingToSubmit = -10;  // a submission without a saved version

std::string text(std::string_view word, std::string_view what) {
    std::string s(word);
    s += ' ';
    s += what;
    return s;
}

// Pictures of a sketch version: one per comma-separated piece of photo_url, in order (an
// empty photo_url gives one picture with an empty address).
std::vector<model::BrovvikSketchPhoto> sketch_pictures(std::int64_t sketch_id, const AddTaskSketchRequest& r,
                                                       const common::Timestamp& now) {
    std::vector<model::BrovvikSketchPhoto> out;
    std::string_view rest = r.photo_url;
    while (true) {
        auto comma = rest.find(',');
        model::BrovvikSketchPhoto p;
        p.sketch_id = sketch_id;
        p.photo_url = std::string(rest.substr(0, comma));
        p.symbol = r.type;
        p.create_at = now;
        out.push_back(std::move(p));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

// Saving a version: `fields` are the columns the request sets (from a request that could be
// read: else -1 and why). The whole save is one
// transaction that first locks the task row, so two saves of one task run one after the
// other (exactly one pending version remains, with its own pictures), and a failed step
// leaves everything as it was (a draft being replaced keeps its row and pictures).
app::Result<> add_version(const frame::Login& login, const std::string& parse_error, const Kind& k,
                          const std::string& task_id, const db::Map& request_fields,
                          const AddTaskSketchRequest* sketch = nullptr) {
    if (!parse_error.empty()) return app::Fail(-1, parse_error);
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-5, "Get task info failed");

    utils::StepAnswer failure;  // the answer of the step that failed
    // When the commit itself fails, nothing was saved: the answer is that of the save step.
    app::Failure save_failed = app::Fail(-3, text(k.word, "insert failed"));
    const auto& tc = dao::BrovikTaskInfo.Columns;
    bool began = false;
    auto st = db::Transaction([&](db::Tx& tx) -> db::Status {
        // A transaction that meets a conflict runs again: every run starts afresh.
        began = true;
        failure.clear();
        save_failed = app::Fail(-3, text(k.word, "insert failed"));
        db::Map fields = request_fields;
        std::optional<model::BrovikTaskInfo> task;
        auto read = dao::BrovikTaskInfo.Ctx()
                        .Tx(tx)
                        .Where(tc.TaskId, task_id)
                        .Where(tc.TalentId, *talent)
                        .ForUpdate()
                        .Scan(task);
        if (!read.ok() || !task) return failure.refuse(-5, "Get task info failed");

        auto pending = k.rows().Tx(tx).Fields(k.key).Where("task_id = ? and is_submit = 0", task_id).ForUpdate().All();
        if (!pending.ok()) return failure.refuse(-2, text(k.word, "find failed"));
        std::vector<std::int64_t> pending_ids;
        for (const auto& row : *pending) pending_ids.push_back(row[k.key].to_int());

        const auto now = common::Timestamp::now();
        if (k.traits.update_in_place && !pending_ids.empty()) {
            save_failed = app::Fail(-4, text(k.word, "update failed"));
            fields.emplace_back("create_at", now);
            if (auto r = k.rows().Tx(tx).Where("task_id = ? and is_submit = 0", task_id).Update(fields); !r.ok())
                return failure.refuse(-4, text(k.word, "update failed"));
        } else {
            if (!pending_ids.empty()) {
                if (k.traits.has_pictures) {
                    if (auto r = dao::BrovvikSketchPhoto.Ctx().Tx(tx).Where("sketch_id in (?)", pending_ids).Delete();
                        !r.ok())
                        return failure.refuse(-3, "BrovvikSketchPhoto delete failed");
                }
                if (auto r = k.rows().Tx(tx).Where(std::string(k.key) + " in (?)", pending_ids).Delete(); !r.ok())
                    return failure.refuse(-3, text(k.word, "delete failed"));
            }
            db::Map row{{"task_id", task_id}};
            row.insert(row.end(), fields.begin(), fields.end());
            row.emplace_back("create_at", now);
            row.emplace_back("is_submit", 0);
            row.emplace_back("is_review", 0);
            row.emplace_back("is_ok", 0);
            auto id = k.rows().Tx(tx).InsertAndGetId(row);
            if (!id.ok()) return failure.refuse(-3, text(k.word, "insert failed"));
            if (k.traits.has_pictures && sketch) {
                if (auto r = dao::BrovvikSketchPhoto.Ctx().Tx(tx).Insert(sketch_pictures(*id, *sketch, now)); !r.ok())
                    return failure.refuse(-3, "BrovvikSketchPhoto insert failed");
            }
        }

        // First version uploaded: 1 -> 2; revised version after a return: 3 -> 4.
        const std::int64_t status = (*task).*k.status;
        if (status == 1 || status == 3) {
            if (auto r = dao::BrovikTaskInfo.Ctx()
                             .Tx(tx)
                             .Where(tc.TaskId, task->task_id)
                             .Update(db::Map{{std::string(k.status_column), status + 1}});
                !r.ok())
                return failure.refuse(-6, "BrovikTaskInfo update failed");
        }
        return {};
    });
    if (!failure.answer()) return app::Fail(failure.answer().error());
    // The transaction could not begin (so the task could not be read) or could not commit.
    if (!st.ok()) return began ? save_failed : app::Fail(-5, "Get task info failed");
    return app::Ok();
}

// Handing in the saved version: one transaction that first locks the task row (so a save
// and a submission of one task take turns), hands in the latest saved version, clears an
// overdue marker of this kind (or of any kind) and settles the breach rows, moves the task
// to its handed-in stage and writes the log line and the message. A failed step leaves
// nothing written; with nothing saved there is nothing to hand in, and nothing is written
// either: a penalty is cleared only by a hand-in.
app::Result<> submit_version(const frame::Login& login, const std::string& task_id, const Kind& k) {
    const auto& tc = dao::BrovikTaskInfo.Columns;

    utils::StepAnswer failure;  // the answer of the step that failed
    bool began = false;
    auto st = db::Transaction([&](db::Tx& tx) -> db::Status {
        began = true;
        failure.clear();  // a run again after a conflict starts afresh
        auto task = LoadOwnTask(login, task_id, &tx);
        if (!task.ok()) return failure.refuse(-1, "BrovikTaskInfo find failed");

        auto pending = k.rows()
                           .Tx(tx)
                           .Fields(k.key)
                           .Where("task_id = ? and is_submit = 0", task->task_id)
                           .Order(std::string(k.key) + " desc")
                           .Limit(1)
                           .ForUpdate()
                           .All();
        if (!pending.ok()) return failure.refuse(-1 - k.submit_code_shift, text(k.word, "find failed"));
        const std::int64_t status = (*task).*k.status;
        if (pending->empty() || (status != 2 && status != 4)) return failure.refuse(kNothingToSubmit, "nothing to submit");
        const std::int64_t version = pending->front()[k.key].to_int();

        const auto now = common::Timestamp::now();
        if (auto r = k.rows().Tx(tx).Where(std::string(k.key) + " = ?", version).Update(db::Map{{"is_submit", 1},
                                                                                              {"submit_at", now}});
            !r.ok())
            return failure.refuse(-3 - k.submit_code_shift, text(k.word, "update failed"));

        if (task->cur_default_type == k.overdue_code || task->cur_default_type == kOverdueAnyKind) {
            if (auto r = dao::BrovikTaskInfo.Ctx()
                             .Tx(tx)
                             .Where(tc.TaskId, task->task_id)
                             .Update(db::Map{{std::string(tc.CurDefaultType), 0},
                                             {std::string(tc.RealPayment), db::Raw("all_payment")},
                                             {std::string(tc.ErrBreakRate), 0}});
                !r.ok())
                return failure.refuse(-2, "BrovikTaskInfo update failed");
            if (auto r = db::Table<model::BrovikContractInfo>()
                             .Tx(tx)
                             .Where("task_id = ? and default_status in (?)", task->task_id, std::vector<int>{1, 3, 4})
                             .Update(db::Map{{"default_status", 2}});
                !r.ok())
                return failure.refuse(-2, "BrovikContractInfo update failed");
        }

        if (auto r = dao::BrovikTaskInfo.Ctx()
                         .Tx(tx)
                         .Where(tc.TaskId, task->task_id)
                         .Update(db::Map{{std::string(tc.TaskStage), k.handed_in_stage}});
            !r.ok())
            return failure.refuse(-4 - k.submit_code_shift, "BrovikTaskInfo update failed");
        if (auto r = utils::AddTaskLog(tx, task->task_id, std::string(k.log_text), now); !r.ok())
            return failure.refuse(-5 - k.submit_code_shift, "BrovvikTaskLog insert failed");
        auto project = LoadTaskProject(*task, dao::ProjectInfo.Columns.ProjectName, &tx);
        if (!project.ok()) return failure.refuse(-8, "ProjectInfo find failed");
        if (auto r = utils::AddMessages(
                tx, {utils::TalentMessage(k.message_id, 2, task->talent_id, project->project_name, now)});
            !r.ok())
            return failure.refuse(-9, "BrovvikMessageInfo insert failed");
        return {};
    });
    if (!failure.answer()) return app::Fail(failure.answer().error());
    // The transaction could not begin (the task could not be read) or could not commit:
    // nothing was handed in.
    if (!st.ok()) return began ? app::Fail(-3 - k.submit_code_shift, text(k.word, "update failed"))
                               : app::Fail(-1, "BrovikTaskInfo find failed");
    return app::Ok();
}

// Pictures of sketch versions, one statement for all of them.
db::Status load_pictures(std::vector<TaskSketchInfo>& sketches) {
    if (sketches.empty()) return {};
    std::vector<std::int64_t> ids;
    for (const auto& s : sketches) ids.push_back(s.sketch_id);
    std::vector<model::BrovvikSketchPhoto> photos;
    if (auto st = dao::BrovvikSketchPhoto.Ctx().Where("sketch_id in (?)", ids).OrderAsc("id").Scan(photos); !st.ok())
        return st;
    std::unordered_map<std::int64_t, std::vector<model::BrovvikSketchPhoto>> by_sketch;
    for (auto& ph : photos) by_sketch[ph.sketch_id].push_back(std::move(ph));
    for (auto& s : sketches)
        if (auto it = by_sketch.find(s.sketch_id); it != by_sketch.end()) s.Photo = it->second;
    return {};
}

// The versions of a task of the talent, the reviewed ones (in submit_at order) or the pending
// one, sketches with their pictures. A task that is not the talent's, and a task without
// such versions, give no data (null).
template <class Rec>
Versions<Rec> versions(const frame::Login& login, const TaskIn& in, const Kind& k, bool pending_one) {
    const std::string& task_id = in->task_id;
    auto task = LoadOwnTask(login, task_id);
    if (task.no_rows()) return Versions<Rec>(0, "success");
    if (!task.ok()) return app::Fail(-1, task.message());
    auto q = pending_one ? k.rows().Where("is_review = 0 and task_id = ?", task_id)
                         : k.rows().Where("is_submit = 1 and is_review = 1 and task_id = ?", task_id);
    if (!pending_one || k.traits.pending_by_submit_at) q = q.Order("submit_at asc");
    if (pending_one) q = q.Limit(1);
    std::vector<Rec> rows;
    if (auto st = q.Scan(rows); !st.ok()) return app::Fail(-1, st.message());
    if constexpr (std::is_same_v<Rec, TaskSketchInfo>) {
        if (auto st = load_pictures(rows); !st.ok()) return app::Fail(-2, st.message());
    }
    if (rows.empty()) return Versions<Rec>(0, "success");
    return app::Ok(std::move(rows));
}

template <class Rec>
app::Result<Rec> pending(const frame::Login& login, const TaskIn& in, const Kind& k) {
    auto rows = versions<Rec>(login, in, k, true);
    if (!rows.data) return app::Result<Rec>(rows.code, std::move(rows.msg));
    return app::Ok(std::move(rows.data->front()));
}

}  // namespace

app::Result<> AddTaskScript(const frame::Login& login, const app::Parsed<AddTaskScriptRequest>& in) {
    return add_version(login, in.error, kScript, in->task_id, {{"title", in->title}, {"content", in->content}});
}

app::Result<> AddTaskSketch(const frame::Login& login, const app::Parsed<AddTaskSketchRequest>& in) {
    if (!in.ok()) return app::Fail(-1, in.error);
    const AddTaskSketchRequest& r = *in;
    // One picture per comma-separated piece of photo_url.
    if (static_cast<std::size_t>(std::count(r.photo_url.begin(), r.photo_url.end(), ',')) + 1 > kMaxSketchPictures)
        return app::Fail(-1, "too many pictures: at most " + std::to_string(kMaxSketchPictures) + " per version");
    return add_version(login, in.error, kSketch, r.task_id,
                       {{"title", r.title}, {"type", r.type}, {"content", r.content}}, &r);
}

app::Result<> AddTaskLink(const frame::Login& login, const app::Parsed<AddTaskLinkRequest>& in) {
    return add_version(login, in.error, kLink, in->task_id, {{"link_url", in->link_url}, {"photo_url", in->photo_url}});
}

app::Result<> AddTaskData(const frame::Login& login, const app::Parsed<AddTaskDataRequest>& in) {
    const AddTaskDataRequest& r = *in;
    return add_version(login, in.error, kData, r.task_id,
                       {{"play_number", r.play_number},
                        {"like_number", r.like_number},
                        {"comment_number", r.comment_number},
                        {"collect_number", r.collect_number},
                        {"photo_url", r.photo_url}});
}

app::Result<> SubmitTaskScript(const frame::Login& l, const TaskIn& in) { return submit_version(l, in->task_id, kScript); }
app::Result<> SubmitTaskSketch(const frame::Login& l, const TaskIn& in) { return submit_version(l, in->task_id, kSketch); }
app::Result<> SubmitTaskLink(const frame::Login& l, const TaskIn& in) { return submit_version(l, in->task_id, kLink); }
app::Result<> SubmitTaskData(const frame::Login& l, const TaskIn& in) { return submit_version(l, in->task_id, kData); }

Versions<Script> GetTaskScript(const frame::Login& l, const TaskIn& in) { return versions<Script>(l, in, kScript, false); }
Versions<Sketch> GetTaskSketch(const frame::Login& l, const TaskIn& in) { return versions<Sketch>(l, in, kSketch, false); }
Versions<Link> GetTaskLink(const frame::Login& l, const TaskIn& in) { return versions<Link>(l, in, kLink, false); }
Versions<Data> GetTaskData(const frame::Login& l, const TaskIn& in) { return versions<Data>(l, in, kData, false); }

app::Result<Script> GetUnSubmitTaskScript(const frame::Login& l, const TaskIn& in) { return pending<Script>(l, in, kScript); }
app::Result<Sketch> GetUnSubmitTaskSketch(const frame::Login& l, const TaskIn& in) { return pending<Sketch>(l, in, kSketch); }
app::Result<Link> GetUnSubmitTaskLink(const frame::Login& l, const TaskIn& in) { return pending<Link>(l, in, kLink); }
app::Result<Data> GetUnSubmitTaskData(const frame::Login& l, const TaskIn& in) { return pending<Data>(l, in, kData); }

}  // namespace task
