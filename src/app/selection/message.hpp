#pragma once
// Messages to talents (their texts are in the message dictionary, by message_id).
#include "app/selection/records.hpp"
#include "db/db.hpp"

namespace selection {

// Adds one message, in the transaction tx.
db::Status AddMessage(db::Tx& tx, const AddMessageReq& msg);

}  // namespace selection
