/*
 * Takes the four deliverables of a task (script, sketch, link, data) through saving, handing in
 * and reading back, with one shared routine per step and a Kind describing the differences.
 * add_version stores a pending version and raises the task's status for that kind from 1 to 2 or
 * from 3 to 4. submit_version hands in only at status 2 or 4, then marks the version, moves the
 * task stage and writes a log row and a message. The reads return the reviewed versions or one
 * still awaiting review. Each routine first ties the task to the signed-in talent.
 */
#include "app/service/brovik_task_service/deliverables.hpp"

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
#include "app/model/task_stage.hpp"
#include "app/service/brovik_task_service/common.hpp"
#include "app/utils/session_talent_info.hpp"
#include "common/json.hpp"

namespace brovik_task_service {

namespace {

// Fixes the record type at compile time, so that Kind can hold a plain function pointer and the
// shared routines can reach a table without knowing its type.
template <class Rec>
db::Query rows_of() {
    return db::Table<Rec>();
}

// What differs between the four kinds of deliverable.
struct Kind {
    db::Query (*rows)();     // the version rows' table
    std::string_view word;   // name of the rows in failure texts
    std::string_view key;    // key column of the version rows
    std::string_view status_column;
    // Has to name the same column as status_column: the status is read through this member and
    // written through that name.
    std::int64_t model::BrovikTaskInfo::*status;
    bool update_in_place;    // an unsubmitted version is updated (else deleted and inserted anew)
    bool has_pictures;       // versions carry brovvik_sketch_photo rows
    std::int64_t overdue_code;  // cur_default_type cleared on submission (9 clears for every kind)
    // The task_stage written when a version of this kind is handed in.
    std::int64_t handed_in_stage;
    std::string_view log_text;
    std::int64_t message_id;
    bool pending_by_submit_at;  // pending version picked in submit_at order
    // Failure codes of the submission: count of unsubmitted rows, marking, stage, log.
    std::int64_t count_fail, mark_fail, stage_fail, log_fail;
};

// The one kind updated in place: a script saved again before submission keeps its script_id. Its
// failure codes also start at -3, where those of the other kinds start at -1.
const Kind kScript{.rows = rows_of<model::BrovvikScriptInfo>, .word = "BrovvikScriptInfo", .key = "script_id",
                   .status_column = "script_status", .status = &model::BrovikTaskInfo::script_status,
                   .update_in_place = true, .has_pictures = false, .overdue_code = 1, .handed_in_stage = 8,
                   .log_text = "上传脚本", .message_id = 10, .pending_by_submit_at = true,
                   .count_fail = -3, .mark_fail = -5, .stage_fail = -6, .log_fail = -7};
// The one kind with picture rows, so replacing a version also means replacing its
// brovvik_sketch_photo rows.
const Kind kSketch{.rows = rows_of<model::BrovvikSketchInfo>, .word = "BrovvikSketchInfo", .key = "sketch_id",
                   .status_column = "sketch_status", .status = &model::BrovikTaskInfo::sketch_status,
                   .update_in_place = false, .has_pictures = true, .overdue_code = 3, .handed_in_stage = 10,
                   .log_text = "上传初稿", .message_id = 11, .pending_by_submit_at = true,
                   .count_fail = -1, .mark_fail = -3, .stage_fail = -4, .log_fail = -5};
// Links and data keep photo_url in the version row itself, so has_pictures is false for both.
const Kind kLink{.rows = rows_of<model::BrovvikLinkInfo>, .word = "BrovvikLinkInfo", .key = "link_id",
                 .status_column = "link_status", .status = &model::BrovikTaskInfo::link_status,
                 .update_in_place = false, .has_pictures = false, .overdue_code = 5, .handed_in_stage = 12,
                 .log_text = "上传链接", .message_id = 12, .pending_by_submit_at = false,
                 .count_fail = -1, .mark_fail = -3, .stage_fail = -4, .log_fail = -5};
const Kind kData{.rows = rows_of<model::BrovvikDataInfo>, .word = "BrovvikDataInfo", .key = "data_id",
                 .status_column = "data_status", .status = &model::BrovikTaskInfo::data_status,
                 .update_in_place = false, .has_pictures = false, .overdue_code = 7, .handed_in_stage = 14,
                 .log_text = "上传数据", .message_id = 13, .pending_by_submit_at = false,
                 .count_fail = -1, .mark_fail = -3, .stage_fail = -4, .log_fail = -5};

constexpr std::int64_t kOverdueAnyKind = 9;

std::string text(std::string_view word, std::string_view what) {
    std::string s(word);
    s += ' ';
    s += what;
    return s;
}

// Pictures of a sketch version: one per comma-separated piece of photo_url, in order (an
// empty photo_url gives one picture with an empty address).
std::vector<model::BrovvikSketchPhoto> sketch_pictures(std::int64_t sketch_id, const model::AddTaskSketchRequest& r,
                                                       const common::Timestamp& now) {
    std::vector<model::BrovvikSketchPhoto> out;
    // For "a,b" the first pass takes "a" and drops "a,"; the second finds no comma, takes "b" and
    // ends. A trailing comma counts: "a," gives a second picture with an empty address.
    std::string_view rest = r.photo_url;
    while (true) {
        auto comma = rest.find(',');
        model::BrovvikSketchPhoto p;
        p.sketch_id = sketch_id;
        p.photo_url = std::string(rest.substr(0, comma));
        // All pictures of one request share its type as their symbol.
        p.symbol = r.type;
        p.create_at = now;
        out.push_back(std::move(p));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

// Saving a version: `fields` are the columns the request sets. The whole save is one
// transaction that first locks the task row, so two saves of one task run one after the
// other (exactly one pending version remains, with its own pictures), and a failed step
// leaves everything as it was (a draft being replaced keeps its row and pictures).
model::TalentHttpResult add_version(frame::Request& req, const Kind& k, const std::string& task_id,
                                    const db::Map& request_fields, const model::AddTaskSketchRequest* sketch = nullptr) {
    // A caller who is not signed in gets the same reply as one asking for a task that is not
    // theirs.
    auto talent = utils::GetTalentIdFromSession(req);
    if (!talent.ok()) return model::Fail(-5, "Get task info failed");

    std::optional<model::TalentHttpResult> failure;
    // Keeps the reply for the end of add_version and returns the error status that fails the
    // transaction. The reply is built before msg is moved away, so the two lines cannot change
    // places.
    auto fail = [&](std::int64_t code, std::string msg) {
        failure = model::Fail(code, msg);
        return db::Status::Error(std::move(msg));
    };
    // When the commit itself fails, nothing was saved: the answer is that of the save step.
    model::TalentHttpResult save_failed = model::Fail(-3, text(k.word, "insert failed"));
    const auto& tc = dao::BrovikTaskInfo.Columns;
    bool began = false;
    auto st = db::Transaction([&](db::Tx& tx) -> db::Status {
        // A transaction that meets a conflict runs again: every run starts afresh.
        began = true;
        failure.reset();
        save_failed = model::Fail(-3, text(k.word, "insert failed"));
        // A fresh copy for each run: the update path appends create_at, and on a shared map a
        // second run would append it again.
        db::Map fields = request_fields;
        std::optional<model::BrovikTaskInfo> task;
        // Ownership check and lock in one statement. LoadOwnTask does not serve here, because it
        // takes no transaction and locks nothing.
        auto read = dao::BrovikTaskInfo.Ctx()
                        .Tx(tx)
                        .Where(tc.TaskId, task_id)
                        .Where(tc.TalentId, talent.value)
                        .ForUpdate()
                        .Scan(task);
        if (!read.ok() || !task) return fail(-5, "Get task info failed");

        // is_submit = 0 is what makes a version pending; versions already handed in are not
        // touched by a save.
        auto pending = k.rows().Tx(tx).Fields(k.key).Where("task_id = ? and is_submit = 0", task_id).ForUpdate().All();
        if (!pending.ok()) return fail(-2, text(k.word, "find failed"));
        std::vector<std::int64_t> pending_ids;
        for (const auto& row : *pending) pending_ids.push_back(row[k.key].to_int());

        const auto now = common::Timestamp::now();
        if (k.update_in_place && !pending_ids.empty()) {
            // From here on a failed commit counts as a failed update, -4, instead of the insert
            // failure, -3, set at the start of the run.
            save_failed = model::Fail(-4, text(k.word, "update failed"));
            fields.emplace_back("create_at", now);
            if (auto r = k.rows().Tx(tx).Where("task_id = ? and is_submit = 0", task_id).Update(fields); !r.ok())
                return fail(-4, text(k.word, "update failed"));
        } else {
            if (!pending_ids.empty()) {
                // Pictures point to their version by sketch_id, so they are deleted along with it;
                // otherwise they would stay behind without a version.
                if (k.has_pictures) {
                    if (auto r = dao::BrovvikSketchPhoto.Ctx().Tx(tx).Where("sketch_id in (?)", pending_ids).Delete();
                        !r.ok())
                        return fail(-3, "BrovvikSketchPhoto delete failed");
                }
                if (auto r = k.rows().Tx(tx).Where(std::string(k.key) + " in (?)", pending_ids).Delete(); !r.ok())
                    return fail(-3, text(k.word, "delete failed"));
            }
            db::Map row{{"task_id", task_id}};
            row.insert(row.end(), fields.begin(), fields.end());
            row.emplace_back("create_at", now);
            // The zeros make the row pending: submit_version looks for is_submit = 0 and
            // pending_version for is_review = 0.
            row.emplace_back("is_submit", 0);
            row.emplace_back("is_review", 0);
            row.emplace_back("is_ok", 0);
            auto id = k.rows().Tx(tx).InsertAndGetId(row);
            if (!id.ok()) return fail(-3, text(k.word, "insert failed"));
            // The pictures need the id of the new version, so they can be written only after its
            // insert.
            if (k.has_pictures && sketch) {
                if (auto r = dao::BrovvikSketchPhoto.Ctx().Tx(tx).Insert(sketch_pictures(*id, *sketch, now)); !r.ok())
                    return fail(-3, "BrovvikSketchPhoto insert failed");
            }
        }

        // First version uploaded: 1 -> 2; revised version after a return: 3 -> 4.
        const std::int64_t status = (*task).*k.status;
        // At other values the status stays as it is: saving again at 2 or 4 replaces the draft
        // without moving on. The value was read under the row lock, so no other save can have
        // changed it since.
        if (status == 1 || status == 3) {
            if (auto r = dao::BrovikTaskInfo.Ctx()
                             .Tx(tx)
                             .Where(tc.TaskId, task->task_id)
                             .Update(db::Map{{std::string(k.status_column), status + 1}});
                !r.ok())
                return fail(-6, "BrovikTaskInfo update failed");
        }
        return {};
    });
    // Tested before st: a failed step sets both, and only this reply carries the step's own code
    // and text.
    if (failure) return *failure;
    // The transaction could not begin (so the task could not be read) or could not commit.
    if (!st.ok()) return began ? save_failed : model::Fail(-5, "Get task info failed");
    return model::Ok();
}

// Handing in the saved version. Each write is its own statement; a failure keeps the
// writes before it.
model::TalentHttpResult submit_version(frame::Request& req, const Kind& k) {
    const std::string task_id = req.get_string("task_id");

    std::optional<model::BrovikTaskInfo> task;
    // The overdue marker, the status and the ids used below all come from this one reading of the
    // task.
    if (auto st = LoadOwnTask(req, task_id, task); !st.ok()) return model::Fail(-1, "BrovikTaskInfo find failed");
    const auto& tc = dao::BrovikTaskInfo.Columns;

    // An overdue marker of this kind (or of any kind) is cleared and the breach rows settled.
    if (task->cur_default_type == k.overdue_code || task->cur_default_type == kOverdueAnyKind) {
        // Takes the breach back on the task. db::Raw puts all_payment into the statement as a
        // column name, so the database copies the row's own value; a plain string would be sent as
        // text. For a script this runs at marker 1 or 9, while a marker of 3 is left for the
        // sketch.
        if (auto r = dao::BrovikTaskInfo.Ctx()
                         .Where(tc.TaskId, task->task_id)
                         .Update(db::Map{{std::string(tc.CurDefaultType), 0},
                                         {std::string(tc.RealPayment), db::Raw("all_payment")},
                                         {std::string(tc.ErrBreakRate), 0}});
            !r.ok())
            return model::Fail(-2, "BrovikTaskInfo update failed");
        // Rows in default_status 1, 3 or 4 become 2; rows in another status keep theirs.
        if (auto r = db::Table<model::BrovikContractInfo>()
                         .Where("task_id = ? and default_status in (?)", task->task_id, std::vector<int>{1, 3, 4})
                         .Update(db::Map{{"default_status", 2}});
            !r.ok())
            return model::Fail(-2, "BrovikContractInfo update failed");
    }

    auto unsubmitted = k.rows().Where("task_id = ? and is_submit = 0", task->task_id).Count();
    if (!unsubmitted.ok()) return model::Fail(k.count_fail, text(k.word, "find failed"));

    const std::int64_t status = (*task).*k.status;
    // Needs exactly one unsubmitted version and a status that add_version has raised to 2 or 4.
    // Otherwise nothing is handed in and the reply is still Ok, so a second call after a success
    // finds a count of 0 and writes no second log row or message.
    if (*unsubmitted == 1 && (status == 2 || status == 4)) {
        const auto now = common::Timestamp::now();
        // submit_at is set here and not on saving; the reads sort by it. The same `now` goes into
        // the log and the message, so the three times agree.
        if (auto r = k.rows()
                         .Where("task_id = ? and is_submit = 0", task->task_id)
                         .Update(db::Map{{"is_submit", 1}, {"submit_at", now}});
            !r.ok())
            return model::Fail(k.mark_fail, text(k.word, "update failed"));
        // The stage depends on the kind: 8 for a script, 10 for a sketch, 12 for a link, 14 for
        // data. The kind's own status column is not changed here.
        if (auto r = dao::BrovikTaskInfo.Ctx()
                         .Where(tc.TaskId, task->task_id)
                         .Update(db::Map{{std::string(tc.TaskStage), k.handed_in_stage}});
            !r.ok())
            return model::Fail(k.stage_fail, "BrovikTaskInfo update failed");
        if (auto st = dao::BrovvikTaskLog.Ctx().Insert(
                db::Map{{"task_id", task->task_id}, {"content", std::string(k.log_text)}, {"log_at", now}});
            !st.ok())
            return model::Fail(k.log_fail, "BrovvikTaskLog insert failed");
        // The message row stores the project's name, not its id, so the name has to be looked up
        // first.
        model::ProjectInfo project;
        if (auto st = dao::ProjectInfo.Ctx()
                          .Fields(dao::ProjectInfo.Columns.ProjectName)
                          .Where(dao::ProjectInfo.Columns.ProjectId, task->project_id)
                          .Scan(project);
            !st.ok())
            return model::Fail(-8, "ProjectInfo find failed");
        // message_id tells which kind was handed in, from 10 for a script to 13 for data. The
        // message starts unread and not deleted.
        if (auto st = dao::BrovvikMessageInfo.Ctx().Insert(db::Map{{"message_id", k.message_id},
                                                                      {"message_type", 2},
                                                                      {"talent_id", task->talent_id},
                                                                      {"project_name", project.project_name},
                                                                      {"created_at", now},
                                                                      {"is_readed", 0},
                                                                      {"is_deleted", 0}});
            !st.ok())
            return model::Fail(-9, "BrovvikMessageInfo insert failed");
    }
    return model::Ok();
}

// The task id of the read operations, checked against the signed-in talent. Returns a
// reply when the caller is to answer at once (code 0 and null for a task that is not
// the talent's).
std::optional<model::TalentHttpResult> own_task_id(frame::Request& req, std::string& task_id) {
    task_id = req.get_string("task_id");
    std::optional<model::BrovikTaskInfo> task;
    auto st = LoadOwnTask(req, task_id, task);
    // Has to come before the general test: no_rows is an error status too and would otherwise be
    // answered with -1.
    if (st.no_rows()) return model::Ok(nullptr);
    if (!st.ok()) return model::Fail(-1, st.message());
    return std::nullopt;
}

// Pictures of sketch versions, one statement for all of them.
db::Status load_pictures(std::vector<model::TaskSketchInfo>& sketches) {
    // Without versions there are no ids for the list in the query below.
    if (sketches.empty()) return {};
    std::vector<std::int64_t> ids;
    for (const auto& s : sketches) ids.push_back(s.sketch_id);
    std::vector<model::BrovvikSketchPhoto> photos;
    if (auto st = dao::BrovvikSketchPhoto.Ctx().Where("sketch_id in (?)", ids).OrderAsc("id").Scan(photos); !st.ok())
        return st;
    // Grouping lets each version find its pictures with one lookup. Pictures are appended in the
    // order read, so each group stays sorted by id.
    std::unordered_map<std::int64_t, std::vector<model::BrovvikSketchPhoto>> by_sketch;
    for (auto& ph : photos) by_sketch[ph.sketch_id].push_back(std::move(ph));
    for (auto& s : sketches)
        if (auto it = by_sketch.find(s.sketch_id); it != by_sketch.end()) s.Photo = it->second;
    return {};
}

// Answers an array of the versions both submitted and reviewed, oldest submission first, or null
// when there are none. Rec sets the shape of each element and has to fit the columns of the table
// that k.rows reads.
template <class Rec>
model::TalentHttpResult reviewed_versions(frame::Request& req, const Kind& k) {
    std::string task_id;
    if (auto reply = own_task_id(req, task_id)) return *reply;
    std::vector<Rec> rows;
    if (auto st = k.rows()
                      .Where("is_submit = 1 and is_review = 1 and task_id = ?", task_id)
                      .Order("submit_at asc")
                      .Scan(rows);
        !st.ok())
        return model::Fail(-1, st.message());
    // A compile-time branch, because load_pictures accepts only TaskSketchInfo rows and the call
    // would not compile for another Rec.
    if constexpr (std::is_same_v<Rec, model::TaskSketchInfo>) {
        if (auto st = load_pictures(rows); !st.ok()) return model::Fail(-2, st.message());
    }
    if (rows.empty()) return model::Ok(nullptr);
    return model::Ok(common::to_json(rows));
}

// Answers a single version not yet reviewed, or null. The filter is on is_review alone, so a
// version is still found here after it has been handed in, until its review.
template <class Rec>
model::TalentHttpResult pending_version(frame::Request& req, const Kind& k) {
    std::string task_id;
    if (auto reply = own_task_id(req, task_id)) return *reply;
    auto q = k.rows().Where("is_review = 0 and task_id = ?", task_id);
    // MySQL sorts null first in ascending order, so a row without a submit_at comes ahead of one
    // already handed in.
    if (k.pending_by_submit_at) q = q.Order("submit_at asc");
    q = q.Limit(1);
    std::vector<Rec> rows;
    if (auto st = q.Scan(rows); !st.ok()) return model::Fail(-1, st.message());
    if constexpr (std::is_same_v<Rec, model::TaskSketchInfo>) {
        if (auto st = load_pictures(rows); !st.ok()) return model::Fail(-2, st.message());
    }
    if (rows.empty()) return model::Ok(nullptr);
    return model::Ok(common::to_json(rows.front()));
}

}  // namespace

// parse returns an empty text on success; otherwise its text becomes the message of the -1 reply.
// The names in the map are column names, which add_version writes to the table unchanged.
model::TalentHttpResult AddTaskScript(frame::Request& req) {
    model::AddTaskScriptRequest r;
    if (auto err = req.parse(r); !err.empty()) return model::Fail(-1, err);
    return add_version(req, kScript, r.task_id, {{"title", r.title}, {"content", r.content}});
}

// The number of pictures is checked before the transaction starts. Commas plus one equals what
// sketch_pictures will make: "a,b,c" has two commas and counts as three, and an empty text counts
// as one.
model::TalentHttpResult AddTaskSketch(frame::Request& req) {
    model::AddTaskSketchRequest r;
    if (auto err = req.parse(r); !err.empty()) return model::Fail(-1, err);
    // One picture per comma-separated piece of photo_url.
    if (static_cast<std::size_t>(std::count(r.photo_url.begin(), r.photo_url.end(), ',')) + 1 > kMaxSketchPictures)
        return model::Fail(-1, "too many pictures: at most " + std::to_string(kMaxSketchPictures) + " per version");
    // The request goes along as well as the columns, because the pictures are built from its
    // photo_url and type once the new sketch_id is known. r outlives the call, so the pointer
    // stays valid.
    return add_version(req, kSketch, r.task_id, {{"title", r.title}, {"type", r.type}, {"content", r.content}}, &r);
}

// photo_url is stored as one text in the link row, commas included; only sketches split it into
// pictures.
model::TalentHttpResult AddTaskLink(frame::Request& req) {
    model::AddTaskLinkRequest r;
    if (auto err = req.parse(r); !err.empty()) return model::Fail(-1, err);
    return add_version(req, kLink, r.task_id, {{"link_url", r.link_url}, {"photo_url", r.photo_url}});
}

// A repeated save deletes the pending row and inserts a new one, so each column to be kept has to
// be in this map; nothing is carried over from the old row.
model::TalentHttpResult AddTaskData(frame::Request& req) {
    model::AddTaskDataRequest r;
    if (auto err = req.parse(r); !err.empty()) return model::Fail(-1, err);
    return add_version(req, kData, r.task_id,
                       {{"play_number", r.play_number},
                        {"like_number", r.like_number},
                        {"comment_number", r.comment_number},
                        {"collect_number", r.collect_number},
                        {"photo_url", r.photo_url}});
}

// Failure codes depend on the kind: a failed marking is -5 for a script and -3 for the others,
// while -8 (project) and -9 (message) are common to all four.
model::TalentHttpResult SubmitTaskScript(frame::Request& req) { return submit_version(req, kScript); }
model::TalentHttpResult SubmitTaskSketch(frame::Request& req) { return submit_version(req, kSketch); }
model::TalentHttpResult SubmitTaskLink(frame::Request& req) { return submit_version(req, kLink); }
model::TalentHttpResult SubmitTaskData(frame::Request& req) { return submit_version(req, kData); }

model::TalentHttpResult GetTaskScript(frame::Request& req) { return reviewed_versions<model::BrovvikScriptInfo>(req, kScript); }
// Read into TaskSketchInfo, not the table's own record BrovvikSketchInfo, because the reply needs
// the Photo member that load_pictures fills.
model::TalentHttpResult GetTaskSketch(frame::Request& req) { return reviewed_versions<model::TaskSketchInfo>(req, kSketch); }
model::TalentHttpResult GetTaskLink(frame::Request& req) { return reviewed_versions<model::BrovvikLinkInfo>(req, kLink); }
model::TalentHttpResult GetTaskData(frame::Request& req) { return reviewed_versions<model::BrovvikDataInfo>(req, kData); }

model::TalentHttpResult GetUnSubmitTaskScript(frame::Request& req) {
    return pending_version<model::BrovvikScriptInfo>(req, kScript);
}
model::TalentHttpResult GetUnSubmitTaskSketch(frame::Request& req) {
    return pending_version<model::TaskSketchInfo>(req, kSketch);
}
model::TalentHttpResult GetUnSubmitTaskLink(frame::Request& req) {
    return pending_version<model::BrovvikLinkInfo>(req, kLink);
}
// The reply is one object, where GetTaskData gives an array.
model::TalentHttpResult GetUnSubmitTaskData(frame::Request& req) {
    return pending_version<model::BrovvikDataInfo>(req, kData);
}

}  // namespace brovik_task_service
