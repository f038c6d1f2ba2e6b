#pragma once
// Readers of the login entry stored in the session under the request's Token header.
#include <string>

#include "frame/request.hpp"

namespace utils {

struct SessionValue {
    std::string value;
    std::string error;  // one of the reader's failure texts; empty on success
    bool ok() const { return error.empty(); }
};

// Talent id of the login entry. Failure texts: "not found info by token",
// "info in session not found", "info in session is not a map",
// "session map not contains key talentId". Prints "session" on the way.
SessionValue GetTalentIdFromSession(frame::Request& r);
// WeChat open id of the login entry (same steps, no printed line).
SessionValue GetOpenIdFromSession(frame::Request& r);

}  // namespace utils
