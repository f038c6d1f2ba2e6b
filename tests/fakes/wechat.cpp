// Fake of the WeChat API server.
//
// Login codes: the part of js_code before the first '#' names the WeChat user, so
// "alice#1" and "alice#2" are two WeChat sessions of one user (same openid, different
// session_key), and the same js_code always gives the same session.
// Phone-number codes: a code of digits only answers that number; any other code answers
// a number made from it ("139" and 8 digits).
// Access tokens: each /cgi-bin/token call issues a new one (expires_in 7200, or the
// --wx-token-expires option); the phone-number and share-code calls accept only issued ones.
#include <chrono>
#include <mutex>
#include <set>

#include <memory>

#include "fakes.hpp"

namespace fakes {
namespace {

namespace json = boost::json;

// Answers login, access-token, phone-number and share-code calls from fixed rules, with the set of
// issued tokens as its only changing state. The token route adds to that set, the two POST routes
// look their token up in it, and a reset empties it, so a client must fetch a token before either
// POST call and again after a reset. The handlers share the state through a shared_ptr and lock mu
// around each use of the set. In each route an ordered fault is answered before the request is
// looked at.
struct WechatState {
    std::mutex mu;
    std::set<std::string> tokens;
};

Response wx_error(std::int64_t errcode, std::string_view errmsg) {
    return Response::json({{"errcode", errcode}, {"errmsg", errmsg}});
}

// An errcode of 0 or an empty errmsg in the fault means not given, and the route's own default
// fills that part alone: a fault with errcode -1 and no text keeps -1 and takes dflt_msg.
Response ordered_error(const Fault& f, std::int64_t dflt_code, std::string_view dflt_msg) {
    return wx_error(f.errcode ? f.errcode : dflt_code, f.errmsg.empty() ? std::string(dflt_msg) : f.errmsg);
}

// The smallest valid PNG (1x1, transparent).
const unsigned char kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                              0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                              0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
                              0x9c, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0d, 0x0a, 0x2d, 0xb4, 0x00,
                              0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

void setup(Registry& reg) {
    auto state = std::make_shared<WechatState>();
    const std::string appid = reg.options().get("appid");
    const std::string secret = reg.options().get("appsecret");
    const std::int64_t expires = std::stoll(reg.options().get("wx-token-expires", "7200"));

    reg.on_reset([state] {
        std::lock_guard lk(state->mu);
        state->tokens.clear();
    });

    auto token_ok = [state](const Request& r) {
        auto q = r.query_params();
        std::lock_guard lk(state->mu);
        // A missing parameter becomes "" here, which is refused because every issued token starts
        // with FAKE_AT_.
        return state->tokens.count(q["access_token"]) > 0;
    };

    reg.route("wechat", "GET", "/sns/jscode2session", [=](const Request& r, const Fault* f) {
        if (f) return ordered_error(*f, 40029, "invalid code");
        auto q = r.query_params();
        if (q["appid"] != appid || q["secret"] != secret) return wx_error(40125, "invalid appsecret");
        if (q["grant_type"] != "authorization_code") return wx_error(40002, "invalid grant_type");
        const std::string& code = q["js_code"];
        if (code.empty()) return wx_error(41008, "missing code");
        std::string user = code.substr(0, code.find('#'));
        std::string openid = "oFk" + sha256_hex("openid:" + user).substr(0, 25);
        // 22 of the 44 Base64 characters and "==" make 24, the length of 16 encoded bytes.
        std::string session_key = sha256_base64("session:" + code).substr(0, 22) + "==";
        return Response::json({{"session_key", session_key}, {"openid", openid}});
    });

    reg.route("wechat", "GET", "/cgi-bin/token", [=](const Request& r, const Fault* f) {
        if (f) return ordered_error(*f, 40013, "invalid appid");
        auto q = r.query_params();
        if (q["grant_type"] != "client_credential") return wx_error(40002, "invalid grant_type");
        if (q["appid"] != appid) return wx_error(40013, "invalid appid");
        if (q["secret"] != secret) return wx_error(40125, "invalid appsecret");
        std::string token = "FAKE_AT_" + random_hex(24);
        {
            std::lock_guard lk(state->mu);
            state->tokens.insert(token);
        }
        return Response::json({{"access_token", token}, {"expires_in", expires}});
    });

    reg.route("wechat", "POST", "/wxa/business/getuserphonenumber", [=](const Request& r, const Fault* f) {
        if (f) return ordered_error(*f, 40029, "invalid code");
        if (!token_ok(r)) return wx_error(40001, "invalid credential, access_token is invalid or not latest");
        auto body = r.json_object();
        if (!body || !body->contains("code") || !(*body)["code"].is_string()) return wx_error(47001, "data format error");
        std::string code(body->at("code").get_string());
        // Must come before the digit test: an empty string has no character outside the digits and
        // would pass as a number.
        if (code.empty()) return wx_error(40029, "invalid code");
        bool digits = code.find_first_not_of("0123456789") == std::string::npos;
        std::string phone = digits ? code : "139";
        if (!digits) {
            std::string h = sha256_hex("phone:" + code);
            // h[i] is a hex character, so its character code is taken modulo 10: '0' is 48 and
            // gives 8, 'a' is 97 and gives 7. Eight rounds fill "139" up to 11 characters, well
            // within the 64 of h.
            for (std::size_t i = 0; phone.size() < 11; ++i) phone.push_back(static_cast<char>('0' + (h[i] % 10)));
        }
        auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
        return Response::json({{"errcode", 0},
                               {"errmsg", "ok"},
                               {"phone_info",
                                {{"phoneNumber", phone},
                                 {"purePhoneNumber", phone},
                                 {"countryCode", "86"},
                                 {"watermark", {{"timestamp", now.count()}, {"appid", appid}}}}}});
    });

    reg.route("wechat", "POST", "/wxa/getwxacodeunlimit", [=](const Request& r, const Fault* f) {
        if (f) return ordered_error(*f, 40001, "invalid credential");
        if (!token_ok(r)) return wx_error(40001, "invalid credential, access_token is invalid or not latest");
        auto body = r.json_object();
        if (!body) return wx_error(47001, "data format error");
        auto scene = body->if_contains("scene");
        // size() counts bytes, so a scene of 32 ASCII characters passes, while 11 Chinese
        // characters of 3 bytes each make 33 and are refused.
        if (!scene || !scene->is_string() || scene->get_string().empty() || scene->get_string().size() > 32)
            return wx_error(40169, "invalid length for scene, or the data is not json string");
        Response res;
        res.content_type = "image/png";
        // The length is passed because the image holds zero bytes, at which a plain C string would
        // end.
        res.body.assign(reinterpret_cast<const char*>(kPng), sizeof kPng);
        return res;
    });
}

// Ties setup to the service name its routes use. The unnamed namespace lets the other fakes have a
// setup and a registration of their own.
FakeService registration("wechat", setup);

}  // namespace
}  // namespace fakes
