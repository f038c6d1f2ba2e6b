/*
 * Reads the session entry once, in the constructor, into a state and copies of two members; the
 * getters then answer from those through one shared helper, so the entry need not outlive the
 * constructor.
 */
#include "frame/login.hpp"

#include "common/json.hpp"
#include "common/log.hpp"

namespace frame {

Login::Login(std::string_view token, const boost::json::value* entry) {
    // The token is tested before the entry: without one the state stays NoToken, whatever entry is
    // passed.
    if (token.empty()) return;
    if (!entry) {
        state_ = State::NoEntry;
        return;
    }
    if (!entry->is_object()) {
        state_ = State::NotAMap;
        return;
    }
    state_ = State::Found;
    const auto& obj = entry->get_object();
    // The flag keeps a missing key apart from one whose text is empty.
    if (auto it = obj.find("talentId"); it != obj.end()) {
        talent_id_ = common::value_text(it->value());
        has_talent_id_ = true;
    }
    if (auto it = obj.find("wxOpenId"); it != obj.end()) {
        open_id_ = common::value_text(it->value());
        has_open_id_ = true;
    }
}

LoginValue Login::member(const std::string& value, bool present, const char* missing, bool print) const {
    auto none = [](const char* why) { return common::Error{common::ErrorKind::invalid, why}; };
    switch (state_) {
        case State::NoToken: return none("not found info by token");
        case State::NoEntry: return none("info in session not found");
        case State::NotAMap: return none("info in session is not a map");
        case State::Found: break;
    }
    // Reached only when the entry is a map, and before the key is checked, so a missing talentId
    // still prints.
    if (print) common::println("session");
    if (!present) return none(missing);
    return value;
}

LoginValue Login::talent_id() const {
    return member(talent_id_, has_talent_id_, "session map not contains key talentId", true);
}

LoginValue Login::open_id() const {
    return member(open_id_, has_open_id_, "session map not contains key wxOpenId", false);
}

}  // namespace frame
