#pragma once
// Test-side helpers for talent-fakes (see tests/fakes/main.cpp for its control API):
// order a failure, reset, count the calls of a path, read back what a fake remembers.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "common/json.hpp"
#include "harness.hpp"

namespace fakes_client {

namespace json = boost::json;

inline harness::HttpResponse fake_call(const std::string& method, const std::string& path, const std::string& body = "") {
    return harness::http(method, path, body, {{"Content-Type", "application/json"}}, harness::Env::get().fakes_port());
}

// e.g. mode({{"service","wechat"},{"path","/sns/jscode2session"},{"mode","errcode"},{"errcode",40029}})
inline void mode(const json::object& order) { fake_call("POST", "/__fake/mode", common::serialize(order)); }
inline void reset() { fake_call("POST", "/__fake/reset"); }

// The last SMS the gateway fake accepted for a mobile number (null when none).
inline json::value sms_last(const std::string& mobile) {
    auto r = fake_call("GET", "/__fake/sms/last?mobile=" + mobile);
    if (r.status != 200) return nullptr;
    return r.json();
}

// Base of the sign-in tests: empty tables, reset fakes and no cached WeChat access token
// before each test; after it, no secret in secrets() (a test adds the ones its exchange
// made) appears in the server's standard output or log.
class SignInTest : public ::testing::Test {
protected:
    harness::Env& env = harness::Env::get();
    virtual std::set<std::string>& secrets() = 0;

    // A phone number starting with prefix that no other test (or test binary sharing the
    // Redis) uses.
    static std::string new_phone(const char* prefix) {
        std::string p = prefix;
        for (char c : harness::random_hex(5))
            p.push_back(static_cast<char>('0' + (c <= '9' ? c - '0' : c - 'a' + 10) % 10));
        p += "0";
        return p.substr(0, 11);
    }
    // As if the minute between two codes to one number had passed.
    void allow_resend(const std::string& phone) { env.redis({"DEL", "sms_limit:gap:" + phone}); }
    // The code the gateway fake received for the phone ("" when none); a secret from now on.
    std::string sent_code(const std::string& phone) {
        auto last = sms_last(phone);
        if (last.is_null()) return "";
        std::string code(last.at("code").as_string());
        secrets().insert(code);
        return code;
    }
    // Signs in by SMS code as the WeChat user of wx_code; the token and session id it
    // gives are secrets from now on.
    harness::HttpResponse sms_login(harness::Client& c, const std::string& wx_code, const std::string& phone,
                                    const std::string& vcode) {
        auto r = c.post("/brovik/c/p/sms-login", {{"code", wx_code}, {"phone", phone}, {"vcode", vcode}});
        if (r.json().at("code").as_int64() == 0) secrets().insert(std::string(r.json().at("data").at("token").as_string()));
        if (!c.session.empty()) secrets().insert(c.session);
        return r;
    }

    void SetUp() override {
        env.clean_tables();
        reset();
        env.redis({"DEL", "wx_access_token"});
    }
    void TearDown() override {
        std::string out = env.stdout_text(), log = env.log_text();
        for (const auto& s : secrets()) {
            EXPECT_EQ(out.find(s), std::string::npos) << "server output holds a secret: " << s;
            EXPECT_EQ(log.find(s), std::string::npos) << "server log holds a secret: " << s;
        }
    }
};

inline long long count(const std::string& path) {
    auto r = fake_call("GET", "/__fake/count?path=" + path);
    return r.json().at("count").as_int64();
}

// An access token that the WeChat fake issues (and accepts), as /cgi-bin/token gives it;
// the call counts as one on /cgi-bin/token.
inline std::string issue_access_token() {
    auto r = fake_call("GET", "/cgi-bin/token?grant_type=client_credential&appid=wx-test-appid&secret=wx-test-appsecret");
    return std::string(r.json().at("access_token").as_string());
}

// The WeChat identity the fake gives for a login code (the fake is deterministic).
struct WxIdentity {
    std::string openid, session_key;
};
inline WxIdentity wx_identity(const std::string& js_code) {
    std::string code;
    for (char c : js_code) {
        if (c == '#') code += "%23";
        else code.push_back(c);
    }
    auto r = fake_call("GET", "/sns/jscode2session?appid=wx-test-appid&secret=wx-test-appsecret&js_code=" + code +
                                  "&grant_type=authorization_code");
    auto o = r.json().as_object();
    return {std::string(o.at("openid").as_string()), std::string(o.at("session_key").as_string())};
}

}  // namespace fakes_client
