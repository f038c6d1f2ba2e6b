#include "app/talent/message.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/dao/brovik_task_info.hpp"
#include "app/dao/brovvik_message_info.hpp"
#include "app/dao/brovvik_sec_task_info.hpp"
#include "app/dao/brovvik_task_log.hpp"
#include "app/model/project_tables.hpp"
#include "app/model/talent_tables.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "db/db.hpp"

namespace talent {

namespace {

using app::Fail;

db::Query messages_of(const std::string& talent_id) {
    return dao::BrovvikMessageInfo.Ctx().Where(dao::BrovvikMessageInfo.Columns.TalentId, talent_id);
}

}  // namespace

app::Result<std::optional<std::vector<model::BrovvikMessageInfo>>> GetMessage(const frame::Login& login) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    std::optional<std::vector<model::BrovvikMessageInfo>> list;
    if (auto st = messages_of(*talent).Where("is_deleted = 0").Order("created_at desc").Scan(list); !st.ok()) {
        common::print_dated_error_line("GetMessage error: " + st.message());
        return Fail(-2, "Get task message failed");
    }
    return app::Ok(std::move(list));
}

app::Result<std::int64_t> HasUnReadMessage(const frame::Login& login) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    auto n = messages_of(*talent).Where("is_readed = 0").Count();
    if (!n.ok()) {
        common::print_dated_error_line("GetMessage error: " + n.message());
        return Fail(-2, "Get task message failed");
    }
    return app::Ok(*n);
}

app::Result<> SetMessageRead(const frame::Login& login) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    // Only the unread rows are written: a talent with thousands of read messages costs nothing.
    auto r = messages_of(*talent)
                 .Where("is_readed = 0")
                 .Update(db::Map{{std::string(dao::BrovvikMessageInfo.Columns.IsReaded), 1}});
    if (!r.ok()) {
        common::print_dated_error_line("UpdateMessage error: " + r.message());
        return Fail(-2, "Update task message failed");
    }
    return app::Ok();
}

app::Result<> DeleteMessage(const frame::Login& login, const app::Parsed<DeleteMessageReq>& in) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    if (!in.ok()) return Fail(-1, "params error");
    // Only a message of the signed-in talent; any other id changes nothing.
    auto r = messages_of(*talent)
                 .Where(dao::BrovvikMessageInfo.Columns.Id, in->message_id)
                 .Update(db::Map{{std::string(dao::BrovvikMessageInfo.Columns.IsDeleted), 1}});
    if (!r.ok()) {
        common::print_dated_error_line("UpdateMessage error: " + r.message());
        return Fail(-2, "Update task message failed");
    }
    return app::Ok();
}

app::Result<std::optional<std::vector<model::BrovvikTaskLog>>> GetTaskLog(const frame::Login& login,
                                                                          const app::QueryParsed<TaskLogQuery>& in) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    // The id is compared as text, so the task_id index serves it: the text as sent, and the
    // number it reads as (an id sent as a JSON number, or with a sign or spaces).
    std::vector<std::string> wanted{std::to_string(common::lenient_int(in->task_id, -1))};
    if (in->task_id.is_string() && in->task_id.get_string() != wanted.front())
        wanted.emplace_back(in->task_id.get_string());

    // The talent's tasks and sales tasks with that id; the log is read for their ids as stored.
    std::vector<std::string> own;
    for (auto q : {dao::BrovikTaskInfo.Ctx(), dao::BrovvikSecTaskInfo.Ctx()}) {
        auto rows = q.Fields("task_id").Where("talent_id = ? and task_id in (?)", *talent, wanted).All();
        if (!rows.ok()) {
            common::print_dated_error_line("GetTaskLog error: " + rows.message());
            return Fail(-1, "Get task log failed");
        }
        for (const auto& row : *rows) own.push_back(row["task_id"].to_string());
    }
    std::optional<std::vector<model::BrovvikTaskLog>> logs;
    if (own.empty()) return app::Ok(std::move(logs));
    if (auto st = dao::BrovvikTaskLog.Ctx().Where("task_id in (?)", own).Order("log_at asc").Scan(logs); !st.ok()) {
        common::print_dated_error_line("GetTaskLog error: " + st.message());
        return Fail(-1, "Get task log failed");
    }
    return app::Ok(std::move(logs));
}

}  // namespace talent
