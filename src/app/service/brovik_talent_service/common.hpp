#pragma once
// Helpers shared by the operations of brovik_talent_service.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "db/db.hpp"

namespace brovik_talent_service {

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

// A text taken from a request and the most characters (UTF-8 code points) it may have:
// the width of the column it is stored in, or a bound no real client reaches.
struct TextLimit {
    std::string_view key;
    std::string_view value;
    std::size_t max;
};
// "<key> too long" for the first text over its limit; "" when all fit.
std::string OverLimit(std::initializer_list<TextLimit> texts);

// One dated line on standard error: "YYYY/MM/DD hh:mm:ss <label> <error>".
void LogError(std::string_view label, std::string_view error);

}  // namespace brovik_talent_service
