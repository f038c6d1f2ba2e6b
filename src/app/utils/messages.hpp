#pragma once
// Messages to talents (rows of brovvik_message_info; their texts are in the message
// dictionary, by message_id): the one writer of the rows.
#include <cstdint>
#include <string>
#include <vector>

#include "app/model/talent_tables.hpp"
#include "common/datetime.hpp"
#include "db/db.hpp"

namespace utils {

// An unread message to the talent, dated at.
model::BrovvikMessageInfo TalentMessage(std::int64_t message_id, std::int64_t message_type, std::string talent_id,
                                        std::string project_name, const common::Timestamp& at);

// Adds the messages in one statement, in the transaction tx (none: nothing is written).
db::Status AddMessages(db::Tx& tx, const std::vector<model::BrovvikMessageInfo>& messages);

}  // namespace utils
