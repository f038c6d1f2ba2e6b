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

// Six decimal digits from the CSPRNG, every value from 000000 to 999999 equally likely.
std::string GetCode();
// A mainland mobile number: 1 and ten more digits.
bool IsMainlandMobile(std::string_view phone);
// Stores the code under "c_user:<phone>" for 120 seconds and clears its count of
// attempts; a Redis failure is printed and otherwise ignored.
void SetRedis(std::string_view phone, std::string_view code);

// Redis keys.
std::string SmsCodeKey(std::string_view phone);
std::string SmsAttemptsKey(std::string_view phone);
inline constexpr long long kSmsCodeSeconds = 120;
// Comparisons a stored code allows in all, right ones included; the fifth failed one
// deletes the code.
inline constexpr long long kSmsMaxAttempts = 5;

// Lower-case hex MD5 of openid + session_key; "" when the digest cannot be made.
std::string LoginToken(std::string_view openid, std::string_view session_key);

}  // namespace brovik_talent_service
