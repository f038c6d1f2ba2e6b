/*
 * Builds message rows for talents and inserts a batch of them through the caller's transaction, so
 * they are committed or rolled back with its other writes.
 */
#include "app/utils/messages.hpp"

#include <utility>

#include "app/dao/brovvik_message_info.hpp"

namespace utils {

model::BrovvikMessageInfo TalentMessage(std::int64_t message_id, std::int64_t message_type, std::string talent_id,
                                        std::string project_name, const common::Timestamp& at) {
    model::BrovvikMessageInfo m;  // id 0: the database gives the row its id
    m.message_id = message_id;
    m.message_type = message_type;
    m.talent_id = std::move(talent_id);
    m.project_name = std::move(project_name);
    m.created_at = at;
    // Both flags start at 0: the talent has neither read nor deleted the message.
    m.is_readed = 0;
    m.is_deleted = 0;
    return m;
}

db::Status AddMessages(db::Tx& tx, const std::vector<model::BrovvikMessageInfo>& messages) {
    return dao::BrovvikMessageInfo.Ctx().Tx(tx).Insert(messages);
}

}  // namespace utils
