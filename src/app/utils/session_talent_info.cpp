/*
 * Reads one member of the login entry that the session holds under the request's token; the two
 * public readers share the steps and differ in the member, the text for its absence and the
 * printed line.
 */
#include "app/utils/session_talent_info.hpp"

#include "common/log.hpp"

namespace utils {

namespace {

// The checks go from header to entry to member, and the first that fails returns its text with an
// empty value.
SessionValue read_member(frame::Request& r, std::string_view member, bool print, const char* missing) {
    std::string token(r.header("Token"));
    if (token.empty()) return {{}, "not found info by token"};
    auto entry = r.session().get(token);
    if (!entry) return {{}, "info in session not found"};
    if (!entry->is_object()) return {{}, "info in session is not a map"};
    if (print) common::println("session");
    const auto& obj = entry->get_object();
    auto it = obj.find(member);
    if (it == obj.end()) return {{}, missing};
    // Success depends on the member being there, not on what its text is.
    return {common::value_text(it->value()), {}};
}

}  // namespace

SessionValue GetTalentIdFromSession(frame::Request& r) {
    return read_member(r, "talentId", true, "session map not contains key talentId");
}

SessionValue GetOpenIdFromSession(frame::Request& r) {
    return read_member(r, "wxOpenId", false, "session map not contains key wxOpenId");
}

}  // namespace utils
