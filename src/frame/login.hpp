#pragma once
// Who a request is signed in as: the login entry stored in the session under the request's
// Token header, read once by the login middleware (middleware::WxAuth, middleware::ReadLogin)
// and handed to the operations of its route. Operations never read the session themselves.
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "common/expected.hpp"

namespace frame {

// One member of the login entry, or why there is none (kind invalid, one of the reader's
// failure texts as the message, which the operations answer).
using LoginValue = common::Expected<std::string>;

class Login {
public:
    // No login: the request names no Token.
    Login() = default;
    // The login of a Token whose session entry is `entry` (nullptr: there is none).
    Login(std::string_view token, const boost::json::value* entry);

    // The request names a Token with a session entry.
    bool signed_in() const { return state_ == State::Found || state_ == State::NotAMap; }

    // The talent id of the entry. Failure texts: "not found info by token", "info in session
    // not found", "info in session is not a map", "session map not contains key talentId".
    // Prints "session" when the entry is a map, as every read of it always has.
    LoginValue talent_id() const;
    // The WeChat open id of the entry (same failure texts, key wxOpenId; nothing printed).
    LoginValue open_id() const;

private:
    enum class State { NoToken, NoEntry, NotAMap, Found };
    LoginValue member(const std::string& value, bool present, const char* missing, bool print) const;
    State state_ = State::NoToken;
    std::string talent_id_, open_id_;
    bool has_talent_id_ = false, has_open_id_ = false;
};

}  // namespace frame
