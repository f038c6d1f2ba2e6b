#pragma once
// Writes that concern the talent's own row of brovik_talent_info inside a transaction.
#include <string>

#include "db/db.hpp"

namespace utils {

// Locks the talent's row of brovik_talent_info until the transaction ends, so that writes
// of one talent that must see each other (the first address, the default address, the
// bank row, a team) run one after another. The value says whether the row exists.
db::Result<bool> LockTalent(db::Tx& tx, const std::string& talent_id);

// The columns that store a phone number the talent typed (an address made the default, the
// profile) in the talent's row: talent_phone_number, and unproven_phone_number, which keeps
// the sign-ins by phone from matching the number until a sign-in proves it for this
// talent. Retyping the talent's proven number keeps it proven. Reads the talent's row under
// its lock, so call it inside the transaction of the write.
db::Result<db::Map> TypedPhoneColumns(db::Tx& tx, const std::string& talent_id, const std::string& phone);

}  // namespace utils
