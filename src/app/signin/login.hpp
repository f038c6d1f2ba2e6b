#pragma once
// Sign-in of a talent: by WeChat (login code, optional phone-number code) and by a code
// sent by SMS. Both find or create the talent's row in brovik_talent_info, make the
// login token (MD5 hex of openid + session_key) and store the login entry
// {talentId, wxOpenId, wxSessionKey} in the session under the token.
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/describe.hpp>
#include <boost/json/value.hpp>

#include "app/operation.hpp"
#include "frame/session.hpp"

namespace signin {

// POST /brovik/c/p/login. code, nickname, avatar and gender are required (present and not
// empty); gender is checked to be an integer and stored nowhere.
struct WxLoginInfo {
    std::string code;
    std::string nickname;
    std::string avatar;
    boost::json::value gender;  // null: absent
    std::string getPhoneCode;
};
BOOST_DESCRIBE_STRUCT(WxLoginInfo, (), (code, nickname, avatar, gender, getPhoneCode))

// data of a successful sign-in.
struct LoginResultData {
    std::string token;
    std::string nickname;
    std::string avatar;
    std::string phone;
};
BOOST_DESCRIBE_STRUCT(LoginResultData, (), (token, nickname, avatar, phone))

// POST /brovik/c/p/send-sms-code.
struct SendcodeReq {
    std::string phone;
};
BOOST_DESCRIBE_STRUCT(SendcodeReq, (), (phone))

// POST /brovik/c/p/sms-login.
struct LoginReq {
    std::string code;   // WeChat login code
    std::string phone;
    std::string vcode;  // the code received by SMS
};
BOOST_DESCRIBE_STRUCT(LoginReq, (), (code, phone, vcode))

// POST /brovik/c/p/login
app::Result<LoginResultData> WxLogin(frame::Session& session, const app::Parsed<WxLoginInfo>& in);
// POST /brovik/c/p/send-sms-code
app::Result<> SendSmsCode(const app::Peer& peer, const app::Parsed<SendcodeReq>& in);
// POST /brovik/c/p/sms-login
app::Result<LoginResultData> LoginFromSms(frame::Session& session, const app::Parsed<LoginReq>& in);
// GET /brovik/c/t/g/is-login: behind the login middleware, so a request that gets here is
// signed in.
app::Result<> IsLogin();

// Six decimal digits from the CSPRNG, every value from 000000 to 999999 equally likely.
std::string GetCode();
// A mainland mobile number: 1 and ten more digits.
bool IsMainlandMobile(std::string_view phone);
// Stores the code under "c_user:<phone>" for 120 seconds and clears its count of
// attempts; false (and a printed line) when Redis did not store it.
bool SetRedis(std::string_view phone, std::string_view code);

// Redis keys.
std::string SmsCodeKey(std::string_view phone);
std::string SmsAttemptsKey(std::string_view phone);
inline constexpr long long kSmsCodeSeconds = 120;
// Comparisons a stored code allows in all, right ones included; the fifth failed one
// deletes the code.
inline constexpr long long kSmsMaxAttempts = 5;

// Lower-case hex MD5 of openid + session_key; "" when the digest cannot be made.
std::string LoginToken(std::string_view openid, std::string_view session_key);

}  // namespace signin
