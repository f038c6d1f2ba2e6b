#pragma once
// Sign-in of a talent: by WeChat (login code, optional phone-number code) and by a code
// sent by SMS. Both find or create the talent's row in brovik_talent_info, make the
// login token (MD5 hex of openid + session_key) and store the login entry
// {talentId, wxOpenId, wxSessionKey} in the session under the token.
#include <string>
#include <string_view>

#include "app/model/talent_http_result.hpp"
#include "frame/request.hpp"

namespace brovik_talent_service {

// POST /brovik/c/p/login
model::TalentHttpResult WxLogin(frame::Request& req);
// POST /brovik/c/p/send-sms-code
model::TalentHttpResult SendSmsCode(frame::Request& req);
// POST /brovik/c/p/sms-login
model::TalentHttpResult LoginFromSms(frame::Request& req);

// Six decimal digits, every value from 000000 to 999999 equally likely.
std::string GetCode();
// Stores the code under "c_user:<phone>" for 120 seconds and clears the count of wrong
// attempts; a Redis failure is printed and otherwise ignored.
void SetRedis(std::string_view phone, std::string_view code);

// Redis keys.
std::string SmsCodeKey(std::string_view phone);
std::string SmsAttemptsKey(std::string_view phone);
inline constexpr long long kSmsCodeSeconds = 120;
inline constexpr long long kSmsMaxWrongAttempts = 5;

// Lower-case hex MD5 of openid + session_key; "" when the digest cannot be made.
std::string LoginToken(std::string_view openid, std::string_view session_key);

}  // namespace brovik_talent_service
