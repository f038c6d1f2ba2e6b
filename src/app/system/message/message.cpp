/*
 * Stores a message as one table row and returns the insert's status.
 */
#include "app/system/message/message.hpp"

namespace message {

db::Status Add(const model::AddMessageReq& msg) { return db::Table<model::AddMessageReq>().Insert(msg); }

}  // namespace message
