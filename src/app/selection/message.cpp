/*
 * Inserts one message row within the caller's transaction, returning the insert's status.
 */
#include "app/selection/message.hpp"

namespace selection {

db::Status AddMessage(db::Tx& tx, const AddMessageReq& msg) { return tx.Table<AddMessageReq>().Insert(msg); }

}  // namespace selection
