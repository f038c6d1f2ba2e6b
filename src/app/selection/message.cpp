#include "app/selection/message.hpp"

namespace selection {

db::Status AddMessage(const AddMessageReq& msg) { return db::Table<AddMessageReq>().Insert(msg); }

}  // namespace selection
