#pragma once
// Client of the WeChat API server (base address wechat.api_base, credentials
// miniapp.appid / miniapp.appsecret). Query values are URL-escaped; nothing that
// carries the app secret, a login code, a session key or an access token is printed.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <boost/describe.hpp>

#include "common/expected.hpp"
#include "outbound/http_client.hpp"

namespace outbound {

// Answer of /sns/jscode2session.
struct WxLoginResult {
    std::string openid;
    std::string session_key;
    std::string unionid;
    std::int64_t errcode = 0;
    std::string errmsg;
};
BOOST_DESCRIBE_STRUCT(WxLoginResult, (), (openid, session_key, unionid, errcode, errmsg))

// Answer of /cgi-bin/token.
struct WxAccessTokenResponse {
    std::string access_token;
    std::int64_t expires_in = 0;
    std::int64_t errcode = 0;
    std::string errmsg;
};
BOOST_DESCRIBE_STRUCT(WxAccessTokenResponse, (), (access_token, expires_in, errcode, errmsg))

// Body sent to /wxa/business/getuserphonenumber.
struct GetPhoneRequestBody {
    std::string code;
};
BOOST_DESCRIBE_STRUCT(GetPhoneRequestBody, (), (code))

struct Watermark {
    std::int64_t timestamp = 0;
    std::string appid;
};
BOOST_DESCRIBE_STRUCT(Watermark, (), (timestamp, appid))

struct PhoneInfo {
    std::string phoneNumber;
    std::string purePhoneNumber;
    std::string countryCode;
    Watermark watermark;
};
BOOST_DESCRIBE_STRUCT(PhoneInfo, (), (phoneNumber, purePhoneNumber, countryCode, watermark))

// Answer of /wxa/business/getuserphonenumber.
struct GetPhoneRes {
    std::int64_t errcode = 0;
    std::string errmsg;
    PhoneInfo phone_info;
};
BOOST_DESCRIBE_STRUCT(GetPhoneRes, (), (errcode, errmsg, phone_info))

// GET /sns/jscode2session with appid, secret, js_code, grant_type=authorization_code.
// Failures: transport (no answer; the message says why), decode (an answer that is not a
// JSON object, or a success answer without openid or session_key), refused (WeChat's
// errcode as the code, its errmsg as the message).
common::Expected<WxLoginResult> code2session(std::string_view js_code);

// GET /cgi-bin/token; on success stores the token in Redis under "wx_access_token" with
// expiry expires_in - 300 seconds (not stored when that is not positive; a failed write
// is ignored) and returns it. Always asks WeChat; the cached token is not consulted.
// Failures: transport or refused ("request access token failed"; refused with WeChat's
// errcode), decode ("decode wx response failed").
common::Expected<std::string> getAndCacheWxAccessToken();

// The access token cached under "wx_access_token" (shared with the other programs of the
// service); "" when none lives. Throws rds::Error when Redis cannot answer.
std::string cachedWxAccessToken();

// Makes a call that carries the mini-program's access token, so that tokens are fetched
// only when needed (WeChat limits fetches per day): the call gets `cached` (read with
// cachedWxAccessToken) while it is not empty, else a fresh token from
// getAndCacheWxAccessToken ("" when none can be had). When WeChat refuses the cached token
// as invalid or expired (errcode 40001, 42001 or 40014), a fresh one is fetched and the
// call is made once more with it.
HttpResult callWithWxAccessToken(const std::string& cached,
                                 const std::function<HttpResult(const std::string& token)>& call);

// Phone number for a one-time phone-number code: POST /wxa/business/getuserphonenumber
// with the access token of callWithWxAccessToken (without the cache when Redis cannot be
// read). Never fails: any failure gives "". An empty code has no number: "" at once,
// without any call.
std::string getPhoneNum(std::string_view phone_code);

// POST /wxa/getwxacodeunlimit with the access token and the JSON body as given (content
// type "application/json; charset=utf8"). The answer is a picture, or WeChat's JSON error.
HttpResult getwxacodeunlimit(std::string_view access_token, std::string_view json_body);

}  // namespace outbound
