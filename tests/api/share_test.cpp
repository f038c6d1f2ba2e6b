// The mini-program share code over HTTP, against the WeChat fake.
#include <gtest/gtest.h>

#include <string>

#include "fakes_client.hpp"
#include "harness.hpp"

namespace {

namespace json = boost::json;
using harness::Env;

// Posts share requests to the server and checks both the answer and the traffic that reached the
// WeChat fake. A share needs an access token, which the server keeps in Redis under
// wx_access_token, so the tests steer that key and the fake's fault modes, then count calls per
// path. Counters, faults and the cached token outlive a single request, which is why the order of
// reset, cache setup, fault and call matters in each test.
constexpr const char* kPath = "/brovik/c/p/get-qrcode";
constexpr const char* kCode = "/wxa/getwxacodeunlimit";
// Base64 of the 1x1 PNG that the fake answers.
constexpr const char* kPicture =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGMAAQAABQABDQottAAAAABJRU5ErkJggg==";

harness::HttpResponse share(const json::object& body) { return harness::http("POST", kPath, common::serialize(body), {{"Content-Type", "application/json"}}); }

// Asks the fake for the latest request it recorded on the code path, so a test can compare the
// body, query and headers the server really sent. It has to run after the share call it inspects.
json::object last_call() {
    auto r = fakes_client::fake_call("GET", std::string("/__fake/last?path=") + kCode);
    return r.json().as_object();
}

class Share : public ::testing::Test {
protected:
    harness::Env& env = Env::get();
    // Both stores are cleared: a token left by an earlier test would spare the server its token
    // request, and the counts of 1 below would then read 0.
    void SetUp() override {
        fakes_client::reset();
        env.redis({"DEL", "wx_access_token"});
    }
};

TEST_F(Share, EmptyCacheFetchesATokenAndAnswersThePicture) {
    auto r = share(json::object{{"scene", "tid=213460001"}, {"page", "pages/index/index"}});
    EXPECT_EQ(r.body, std::string(R"({"code":0,"msg":"success","data":")") + kPicture + R"("})");
    EXPECT_EQ(fakes_client::count("/cgi-bin/token"), 1);
    const std::string token = env.redis({"GET", "wx_access_token"});
    ASSERT_FALSE(token.empty());
    // Redis counts the TTL down in whole seconds, so a window is checked instead of one value:
    // 6801 to 6900 pass. A key without expiry reads -1 and fails the lower bound.
    long long ttl = std::stoll(env.redis({"TTL", "wx_access_token"}));
    EXPECT_GT(ttl, 6800);
    EXPECT_LE(ttl, 6900);

    auto call = last_call();
    // The whole text is compared, which also pins the width and env_version that the caller did
    // not send.
    EXPECT_EQ(call.at("body").as_string(),
              R"({"scene":"tid=213460001","page":"pages/index/index","width":430,"env_version":"release"})");
    // The token sent must be the very one stored in Redis, not merely some token.
    EXPECT_EQ(std::string(call.at("query").as_string()), "access_token=" + token);
    EXPECT_EQ(call.at("headers").at("content-type").as_string(), "application/json; charset=utf8");

    // The cached token serves the next call; the token never reaches the output.
    EXPECT_EQ(share(json::object{{"scene", "a"}, {"page", "p"}}).json().at("code"), 0);
    // Still 1 after two shares, so the second one made no token request.
    EXPECT_EQ(fakes_client::count("/cgi-bin/token"), 1);
    EXPECT_EQ(env.stdout_text().find(token), std::string::npos);
    EXPECT_EQ(env.log_text().find(token), std::string::npos);
    // Finding this text proves that stdout was captured at all; on an empty capture the search for
    // the token in stdout would pass without showing anything.
    EXPECT_NE(env.stdout_text().find("*****into******"), std::string::npos);
}

TEST_F(Share, WeChatErrorObjectComesBackAsData) {
    // The fake refuses a scene longer than 32 characters, as WeChat does.
    auto r = share(json::object{{"scene", std::string(33, 's')}, {"page", "p"}});
    EXPECT_EQ(r.body, R"({"code":-6,"msg":"wx request error","data":{"errcode":40169,)"
                      R"("errmsg":"invalid length for scene, or the data is not json string","contentType":"",)"
                      R"("buffer":null}})");

    // WeChat refusing a fresh token is not worth another one: the refusal comes back.
    fakes_client::mode({{"service", "wechat"}, {"path", kCode}, {"mode", "errcode"}, {"errcode", 40001}});
    // The share above left a token in the cache. With it in place the refusal would hit a cached
    // token, and the server would fetch another and call again.
    env.redis({"DEL", "wx_access_token"});
    // Baselines are needed because the refused scene above has already been counted on both paths.
    long long tokens = fakes_client::count("/cgi-bin/token"), calls = fakes_client::count(kCode);
    r = share(json::object{{"scene", "a"}, {"page", "p"}});
    EXPECT_EQ(r.json().at("code"), -6);
    EXPECT_EQ(r.json().at("data").at("errcode"), 40001);
    EXPECT_EQ(fakes_client::count("/cgi-bin/token"), tokens + 1);
    EXPECT_EQ(fakes_client::count(kCode), calls + 1);
}

// A cached token that WeChat refuses as invalid or expired is fetched anew once and the
// call made once more with it; a second refusal comes back as WeChat's error object.
TEST_F(Share, RefusedCachedTokenIsFetchedAgainOnce) {
    struct Case {
        const char* name;
        bool stale_cache;   // the cache holds a token WeChat does not know (it answers 40001)
        long long errcode;  // else: a valid cached token, and WeChat answers this errcode ...
        long long times;    // ... this often (-1: always)
        long long code;     // the answer's code
    } cases[] = {
        {"stale cached token", true, 0, 0, 0},
        {"expired (42001)", false, 42001, 1, 0},
        {"invalid (40014)", false, 40014, 1, 0},
        {"refused again after the new token", false, 40001, -1, -6},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Drops the fault and the counts of the previous case, so the count of 2 below belongs to
        // this case alone.
        fakes_client::reset();
        std::string cached = k.stale_cache ? "stale-token" : fakes_client::issue_access_token();
        env.redis({"SETEX", "wx_access_token", "600", cached});
        if (!k.stale_cache) {
            json::object order{{"service", "wechat"}, {"path", kCode}, {"mode", "errcode"}, {"errcode", k.errcode}};
            // For -1 the field is left out, and the fault then holds for the repeated call too;
            // with 1 the repeat gets through and the answer is code 0.
            if (k.times > 0) order["times"] = k.times;
            fakes_client::mode(order);
        }
        // Read after the cached token was issued, so that whatever issuing adds to the count is
        // not taken for a fetch by the server.
        long long tokens = fakes_client::count("/cgi-bin/token");
        auto r = share(json::object{{"scene", "a"}, {"page", "p"}});
        EXPECT_EQ(r.json().at("code"), k.code) << r.body;
        if (k.code == 0) {
            EXPECT_EQ(r.body, std::string(R"({"code":0,"msg":"success","data":")") + kPicture + R"("})");
        }
        EXPECT_EQ(fakes_client::count("/cgi-bin/token"), tokens + 1);
        // The refused call and its one repeat, also when the repeat is refused: there is no third
        // attempt.
        EXPECT_EQ(fakes_client::count(kCode), 2);
        const std::string now_cached = env.redis({"GET", "wx_access_token"});
        // The new token replaces the refused one in Redis even in the case that ends in -6.
        EXPECT_NE(now_cached, cached);
        EXPECT_EQ(std::string(last_call().at("query").as_string()), "access_token=" + now_cached);
    }
}

// Code 0 alone does not promise a picture: an answer that is neither JSON nor a picture comes back
// as success with null data.
TEST_F(Share, OtherAnswers) {
    struct Case {
        const char* what;
        json::object fault;
        const char* answer;
    } cases[] = {
        {"connection dropped", {{"mode", "drop"}}, R"({"code":-4,"msg":"request from wx server failed","data":null})"},
        {"JSON that cannot be read", {{"mode", "status"}, {"status", 200}, {"body", "{bad"}},
         R"({"code":-5,"msg":"request qrcode failed","data":null})"},
        {"neither JSON nor a picture", {{"mode", "nonjson"}}, R"({"code":0,"msg":"success","data":null})"},
    };
    for (auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        fakes_client::reset();
        json::object order = cs.fault;
        order["service"] = "wechat";
        order["path"] = kCode;
        fakes_client::mode(order);
        EXPECT_EQ(share(json::object{{"scene", "a"}, {"page", "p"}}).body, cs.answer);
    }
}

// The server has a looser scene limit of its own: 33 characters are passed on and refused by
// WeChat, while 1025 are refused here. The final count of 0 shows that these refusals come before
// any call for a code.
TEST_F(Share, RefusedInput) {
    EXPECT_EQ(harness::http("POST", kPath, "[1]", {{"Content-Type", "application/json"}}).body,
              R"({"code":-1,"msg":"param error","data":null})");
    EXPECT_EQ(share(json::object{{"scene", std::string(1025, 's')}, {"page", "p"}}).body,
              R"({"code":-1,"msg":"scene too long","data":null})");
    EXPECT_EQ(share(json::object{{"scene", "a"}, {"page", std::string(1025, 'p')}}).body,
              R"({"code":-1,"msg":"page too long","data":null})");
    EXPECT_EQ(fakes_client::count(kCode), 0);
}

}  // namespace
