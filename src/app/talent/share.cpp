/*
 * Asks WeChat for a mini-program code picture for a scene and page, and answers with the picture
 * as base64 text. The input is checked first, then the cached access token is read, the JSON body
 * built and the call made, so bad input ends before anything is sent. The reply is sorted by its
 * content type: JSON is decoded into an error object and returned under -6, an image becomes the
 * data, and any other type succeeds without data.
 */
#include "app/talent/share.hpp"

#include <string>
#include <string_view>

#include <openssl/evp.h>

#include <boost/json.hpp>

#include "app/utils/text_limits.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "outbound/wechat.hpp"

namespace talent {

namespace {

namespace json = boost::json;
using app::Fail;

constexpr std::size_t kMaxShareText = 1024;  // scene and page; WeChat itself takes far less

std::string base64(std::string_view bytes) {
    // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock
    // writes at the end. Five bytes give 4 * 2 + 1 = 9, and the resize below cuts that to the 8
    // characters returned.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
}

// substr stops at the end of s, so a text shorter than the prefix compares unequal instead of
// throwing.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// WeChat's JSON answer when it makes no picture: errcode, errmsg, contentType, buffer.
// nullopt when the body is not such an object.
std::optional<json::object> decode_wx_error(const std::string& body) {
    // With an error code, parse reports malformed JSON here instead of throwing.
    boost::system::error_code ec;
    json::value v = json::parse(body, ec);
    if (ec || !v.is_object()) return std::nullopt;
    const auto& o = v.get_object();
    json::object out;
    const json::value* errcode = o.if_contains("errcode");
    const json::value* errmsg = o.if_contains("errmsg");
    const json::value* type = o.if_contains("contentType");
    const json::value* buffer = o.if_contains("buffer");
    // An absent or null field passes; a field of the wrong type rejects the whole body, which the
    // caller answers with -5.
    if (errcode && !errcode->is_null() && !errcode->is_number()) return std::nullopt;
    if (errmsg && !errmsg->is_null() && !errmsg->is_string()) return std::nullopt;
    if (type && !type->is_null() && !type->is_string()) return std::nullopt;
    if (buffer && !buffer->is_null() && !buffer->is_string()) return std::nullopt;
    // All four keys are written whatever came in: a missing errcode becomes 0, missing texts
    // become empty, and an empty buffer becomes null.
    out.emplace("errcode", errcode && errcode->is_number() ? common::lenient_int(*errcode) : 0);
    out.emplace("errmsg", errmsg && errmsg->is_string() ? errmsg->get_string() : json::string());
    out.emplace("contentType", type && type->is_string() ? type->get_string() : json::string());
    out.emplace("buffer", buffer && buffer->is_string() && !buffer->get_string().empty() ? json::value(buffer->get_string())
                                                                                       : json::value(nullptr));
    return out;
}

}  // namespace

app::Result<> RequestShareInfo(const app::Parsed<ShareRequest>& parsed) {
    common::println("*****into******");
    if (!parsed.ok()) return Fail(-1, "param error");
    const ShareRequest& in = *parsed;
    if (auto fits = utils::OverLimit({{"scene", in.scene, kMaxShareText}, {"page", in.page, kMaxShareText}}); !fits)
        return Fail(-1, fits.error().message);

    std::string cached;
    try {
        cached = outbound::cachedWxAccessToken();
    } catch (const std::exception&) {
        return Fail(-2, "get access token from cache err");
    }

    std::string body;
    try {
        json::object o;
        o.emplace("scene", in.scene);
        o.emplace("page", in.page);
        o.emplace("width", 430);
        o.emplace("env_version", "release");
        body = common::serialize(o);
    } catch (const std::exception&) {
        return Fail(-3, "");
    }

    // An empty or expired cache, or a cached token that WeChat refuses: a fresh token, cached
    // on the way. When none can be had the call goes out with an empty token and WeChat's
    // refusal comes back.
    auto r = outbound::callWithWxAccessToken(
        cached, [&](const std::string& token) { return outbound::getwxacodeunlimit(token, body); });
    if (!r.ok()) return Fail(-4, "request from wx server failed");
    const std::string& type = r->content_type;
    // Matched by prefix, so a parameter such as "; charset=utf-8" after the type does no harm.
    if (starts_with(type, "application/json")) {
        auto err = decode_wx_error(r->body);
        if (!err) return Fail(-5, "request qrcode failed");
        return app::Result<>(-6, "wx request error", json::value(std::move(*err)));
    }
    if (starts_with(type, "image")) return app::Ok(json::value(base64(r->body)));
    return app::Ok();
}

}  // namespace talent
