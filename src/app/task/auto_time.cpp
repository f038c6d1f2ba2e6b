/*
 * Works out when a task's next deadline falls, stores it and returns it. GetAutoTime goes from the
 * task to its project, from there to the settings row with the hours, and then uses the request's
 * type to pick a rule from kDeadlines. The rule names a base row, whose event time plus the hours
 * gives the deadline, and that same row receives the result. The calendar helpers do the date
 * arithmetic on plain fields, without a time zone.
 */
#include "app/task/auto_time.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/dao/all.hpp"
#include "app/dao/info_auto_task.hpp"
#include "app/dao/project_info.hpp"
#include "app/model/dictionary.hpp"
#include "app/model/project_tables.hpp"
#include "app/task/own_task.hpp"
#include "common/json.hpp"
#include "common/log.hpp"

namespace task {

namespace {

// Which row of the task gives the base time of a deadline, and the column of that row
// holding the event's time.
enum class Base { logistics, last_reviewed, accepted };

// The same name is used to select the column and to read it back from the row.
std::string_view base_time(Base b) {
    switch (b) {
        case Base::logistics: return "signed_time";
        case Base::last_reviewed: return "reject_at";
        case Base::accepted: return "agree_at";
    }
    return {};
}

// A table of base rows and its key column.
struct Rows {
    // A function, not a stored query, so the read and the later update each start from a fresh
    // query.
    db::Query (*query)();
    std::string_view key;
};

constexpr Rows kLogistics{rows_of<dao::BrovikTaskLogistics>, "logistics_id"};
constexpr Rows kScripts{rows_of<dao::BrovvikScriptInfo>, "script_id"};
constexpr Rows kSketches{rows_of<dao::BrovvikSketchInfo>, "sketch_id"};
constexpr Rows kLinks{rows_of<dao::BrovvikLinkInfo>, "link_id"};
constexpr Rows kData{rows_of<dao::BrovvikDataInfo>, "data_id"};

using model::InfoAutoTask;

// The fields of a rule are read together: type 3 takes agree_at of an accepted script, adds
// draft_default_in_mv hours and writes auto_sketch_break_at on that script row.
struct Deadline {
    Base base;
    const Rows* rows;                     // the table of the base row
    std::int64_t InfoAutoTask::*hours;    // the setting that gives the hours
    std::string_view column;              // column of the base row that receives the deadline
};

// Indexed by type - 1.
const Deadline kDeadlines[] = {
    {Base::logistics, &kLogistics, &InfoAutoTask::script_default, "auto_script_break_at"},
    {Base::last_reviewed, &kScripts, &InfoAutoTask::script_default, "auto_script_break_at"},
    {Base::accepted, &kScripts, &InfoAutoTask::draft_default_in_mv, "auto_sketch_break_at"},
    {Base::logistics, &kLogistics, &InfoAutoTask::draft_default_in_pic, "auto_sketch_break_at"},
    {Base::last_reviewed, &kSketches, &InfoAutoTask::draft_default_in_mv, "auto_sketch_break_at"},
    {Base::last_reviewed, &kSketches, &InfoAutoTask::draft_default_in_pic, "auto_sketch_break_at"},
    {Base::accepted, &kSketches, &InfoAutoTask::link_breach, "auto_link_break_at"},
    {Base::last_reviewed, &kLinks, &InfoAutoTask::link_breach, "auto_link_break_at"},
    {Base::accepted, &kLinks, &InfoAutoTask::case_close_default, "auto_data_break_at"},
    {Base::last_reviewed, &kData, &InfoAutoTask::case_close_default, "auto_data_break_at"},
};

// The exact cause goes to the log only; the client gets the same code and text for every failure
// that passes through here.
app::Failure fail(std::string_view error) {
    common::server_log().error("GetMessage error:{}", error);
    return app::Fail(-2, "Get task message failed");
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
long long days_from_civil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, so a leap day falls at the end of the year and needs no
    // special case. 1970-01-01 becomes year 1969, day 306, and the final subtraction brings it to
    // 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civil_from_days(long long z, int& y, int& m, int& d) {
    // Undoes the shift of days_from_civil. Day 0 gives year of era 369, day 306 and month index
    // 10, which turns back into January 1970.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

}  // namespace

common::Timestamp AddHours(const common::Timestamp& t, long long hours) {
    long long secs = days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 +
                     t.hour * 3600LL + t.minute * 60LL + t.second + hours * 3600;
    // Rounds down for times before 1970 too, where plain division would round towards zero. For -1
    // second the day is -1 and the remainder 86399, which is 23:59:59 of the day before.
    long long days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    long long rem = secs - days * 86400;
    common::Timestamp out;
    civil_from_days(days, out.year, out.month, out.day);
    out.hour = static_cast<int>(rem / 3600);
    out.minute = static_cast<int>(rem % 3600 / 60);
    out.second = static_cast<int>(rem % 60);
    return out;
}

app::Result<> GetAutoTime(const frame::Login& login, const app::Parsed<GetAutoTimeReq>& in) {
    if (!in.ok()) return app::Fail(-1, "params error");
    const GetAutoTimeReq& r = *in;

    auto task = LoadOwnTask(login, r.task_id);
    if (!task.ok()) return fail(task.message());

    // The project is the link to the settings, through its auto_task_id.
    auto project = LoadTaskProject(*task, dao::ProjectInfo.Columns.AutoTaskId);
    if (!project.ok()) return fail(project.message());

    model::InfoAutoTask settings;
    if (auto st = dao::InfoAutoTask.Ctx()
                      .Where(dao::InfoAutoTask.Columns.AutoTaskId, project->auto_task_id)
                      .Scan(settings);
        !st.ok())
        return fail(st.message());

    // This stays the answer for a type outside 1 to 10, and nothing is stored then. The loads
    // above must still succeed.
    common::Timestamp deadline = common::Timestamp::now();
    if (r.type >= 1 && r.type <= 10) {
        // Types start at 1 and the array at 0; the range check above keeps the index within its
        // ten entries.
        const Deadline& d = kDeadlines[r.type - 1];
        const std::string_view key = d.rows->key, time = base_time(d.base);
        auto q = d.rows->query().Fields(key, time).Where("task_id = ?", task->task_id);
        // The base rows are narrowed by kind: any logistics row of the task will do, while the
        // others must be reviewed or accepted.
        switch (d.base) {
            case Base::logistics: break;
            case Base::last_reviewed:
                q = q.Where("is_review = 1").OrderDesc(key);  // the last reviewed row comes first
                break;
            case Base::accepted: q = q.Where("is_ok = 1"); break;
        }
        auto row = q.Limit(1).One();
        if (!row.ok()) return fail(row.message());
        // A known type without a base row is an error; it does not fall back to the current time.
        if (row->empty()) return fail("no base row for deadline type " + std::to_string(r.type));
        const common::DateTime base = row.value()[time].to_datetime();
        // An absent or zero time means the event has no recorded moment to count the hours from.
        if (!base || base->zero()) return fail("no base time for deadline type " + std::to_string(r.type));

        // A parcel signed on 2024-03-01 at 10:00:00 with 48 hours gives 2024-03-03 at 10:00:00.
        // The count starts at the event, not at the request, so asking again later does not push
        // the deadline back.
        deadline = AddHours(*base, settings.*d.hours);
        // Updates by the key of the row just read, not by task_id, so other rows of the same task
        // keep their own deadlines. If the update fails, the deadline is not returned either.
        if (auto u = d.rows->query()
                         .Where(key, row.value()[key].to_int())
                         .Update(db::Map{{std::string(d.column), deadline}});
            !u.ok())
            return fail(u.message());
    }
    return app::Ok(common::to_json(deadline));
}

}  // namespace task
