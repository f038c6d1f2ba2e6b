/*
 * Calls the WeChat API for logins, phone numbers and mini-program code pictures. The JSON answers
 * are decoded into plain records whose errcode separates success from refusal. The access token
 * ties the functions together: getPhoneNum reads it from Redis, callWithWxAccessToken uses it or
 * replaces it when it is missing or refused, and getAndCacheWxAccessToken writes the replacement
 * back for later calls. The Redis entry is the state they share.
 */
#include "outbound/wechat.hpp"

#include <optional>

#include <boost/json.hpp>

#include "common/config.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "outbound/http_client.hpp"
#include "redis/redis.hpp"

namespace outbound {

namespace {

// Decodes a JSON object answer into a record; nullopt when the body is not a JSON object.
template <class T>
std::optional<T> decode(const std::string& body) {
    boost::system::error_code ec;
    // With an error_code the parser reports malformed text through ec instead of throwing.
    boost::json::value v = boost::json::parse(body, ec);
    if (ec || !v.is_object()) return std::nullopt;
    // Starts from the member defaults, so errcode is 0 until read_into fills the record.
    T rec{};
    common::read_into(v.get_object(), rec);
    return rec;
}

std::string errcode_line(std::int64_t errcode, const std::string& errmsg) {
    return "错误码：" + std::to_string(errcode) + "， 错误信息：" + errmsg;
}

// WeChat's answer that the access token is invalid (40001, 40014) or expired (42001).
bool token_refused(const std::string& body) {
    boost::system::error_code ec;  // a picture is no JSON
    boost::json::value v = boost::json::parse(body, ec);
    if (ec || !v.is_object()) return false;
    const boost::json::value* code = v.get_object().if_contains("errcode");
    // A JSON integer such as 40001 is parsed as int64; an errcode of another type does not count
    // as a token refusal.
    if (!code || !code->is_int64()) return false;
    const std::int64_t c = code->get_int64();
    return c == 40001 || c == 42001 || c == 40014;
}

}  // namespace

common::Expected<WxLoginResult> code2session(std::string_view js_code) {
    const auto& cfg = common::config();
    auto url = make_url(cfg.wechat.api_base, "/sns/jscode2session",
                        {{"appid", cfg.miniapp.appid},
                         {"secret", cfg.miniapp.appsecret},
                         {"js_code", std::string(js_code)},
                         {"grant_type", "authorization_code"}});
    ServiceScope scope("wechat");
    auto r = http_get(url);
    if (!r) return r.error();
    auto rec = decode<WxLoginResult>(r->body);
    // The identifiers are required only when errcode is 0. An answer with another errcode may lack
    // them and goes on to the refused case, which keeps WeChat's own code and message.
    if (!rec || (rec->errcode == 0 && (rec->openid.empty() || rec->session_key.empty())))
        return common::Error{common::ErrorKind::decode, "decode json from wx fail"};
    if (rec->errcode != 0) return common::Error{common::ErrorKind::refused, rec->errmsg, rec->errcode};
    return std::move(*rec);
}

common::Expected<std::string> getAndCacheWxAccessToken() {
    using common::ErrorKind;
    const auto& cfg = common::config();
    auto url = make_url(cfg.wechat.api_base, "/cgi-bin/token",
                        {{"grant_type", "client_credential"},
                         {"appid", cfg.miniapp.appid},
                         {"secret", cfg.miniapp.appsecret}});
    ServiceScope scope("wechat");
    auto r = http_get(url);
    if (!r) return common::Error{ErrorKind::transport, "request access token failed"};
    auto rec = decode<WxAccessTokenResponse>(r->body);
    if (!rec) return common::Error{ErrorKind::decode, "decode wx response failed"};
    if (rec->errcode != 0 || rec->access_token.empty())
        return common::Error{ErrorKind::refused, "request access token failed", rec->errcode};
    // The cached copy lapses 300 seconds before the token does: 7200 is stored for 6900 seconds.
    // At 300 or less nothing is stored, since Redis takes only a positive expiry.
    if (rec->expires_in - 300 > 0) {
        try {
            rds::setex("wx_access_token", rec->expires_in - 300, rec->access_token);
        } catch (const rds::Error&) {
            // the cache is a convenience: the token is still good for this call
        }
    }
    return std::move(rec->access_token);
}

std::string cachedWxAccessToken() { return rds::get("wx_access_token").value_or(""); }

HttpResult callWithWxAccessToken(const std::string& cached,
                                 const std::function<HttpResult(const std::string& token)>& call) {
    // without a fresh token the call goes with an empty one (WeChat refuses it)
    auto fresh = [] { return getAndCacheWxAccessToken().value_or(""); };
    // There is one call on this path: a refusal of a fresh token is returned as it is, not
    // retried.
    if (cached.empty()) return call(fresh());
    HttpResult r = call(cached);
    // Only an answer that blames the token leads to a second call. A transport failure or another
    // WeChat error goes back to the caller, so call runs at most twice.
    if (!r || !token_refused(r->body)) return r;
    return call(fresh());
}

std::string getPhoneNum(std::string_view phone_code) {
    if (phone_code.empty()) return "";
    const auto& cfg = common::config();
    // Stays empty when nothing is cached or Redis fails; callWithWxAccessToken then fetches a
    // token.
    std::string cached;
    try {
        cached = cachedWxAccessToken();
    } catch (const rds::Error&) {
        // without the cache, a fresh token
    }
    // Built once outside the lambda, which may run twice; the token travels in the URL, so the
    // body is the same for both calls.
    const std::string body = common::serialize(common::to_json(GetPhoneRequestBody{std::string(phone_code)}));
    auto r = callWithWxAccessToken(cached, [&](const std::string& token) {
        auto url = make_url(cfg.wechat.api_base, "/wxa/business/getuserphonenumber", {{"access_token", token}});
        ServiceScope scope("wechat");
        return http_post(url, body, {{"Content-Type", "application/json"}});
    });
    if (!r.ok()) {
        common::println("post getphoneNum failed");
        return "";
    }
    // Keeps its defaults when decoding fails: errcode 0 and no number, so the function ends by
    // returning "".
    GetPhoneRes res;
    if (auto rec = decode<GetPhoneRes>(r->body)) {
        res = std::move(*rec);
    } else {
        common::println("decode json from wx fail");
    }
    if (res.errcode != 0) {
        common::println(errcode_line(res.errcode, res.errmsg));
        // Cleared so that an answer with an error gives "" even if it also carried phone data.
        res.phone_info = {};
    }
    common::println("获取号码接口响应====》" + common::mask_phone(res.phone_info.phoneNumber));
    return res.phone_info.phoneNumber;
}

HttpResult getwxacodeunlimit(std::string_view access_token, std::string_view json_body) {
    const auto& cfg = common::config();
    auto url = make_url(cfg.wechat.api_base, "/wxa/getwxacodeunlimit", {{"access_token", std::string(access_token)}});
    ServiceScope scope("wechat");
    // The body is returned undecoded. When this runs inside callWithWxAccessToken, token_refused
    // tells a JSON error from a picture, because a picture does not parse.
    return http_post(url, json_body, {{"Content-Type", "application/json; charset=utf8"}});
}

}  // namespace outbound
