#pragma once
// Messages to talents (their texts are in the message dictionary, by message_id).
#include "app/model/sectask.hpp"
#include "db/db.hpp"

namespace message {

// Adds one message.
db::Status Add(const model::AddMessageReq& msg);

}  // namespace message
