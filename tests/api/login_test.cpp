// WeChat sign-in over HTTP against the real server, MariaDB, Redis and the WeChat fake:
// new and known talents, the blacklist, WeChat failures, sign-in without a phone number,
// the login entry in the session and the token opening the /t routes; session ids that
// name other Redis keys; simultaneous first logins.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

#include "fakes_client.hpp"
#include "harness.hpp"

using harness::Env;

namespace {

namespace json = boost::json;

std::string md5_hex(const std::string& s) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(s.data(), s.size(), md, &n, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out.push_back(hex[md[i] >> 4]);
        out.push_back(hex[md[i] & 15]);
    }
    return out;
}

json::object login_body(const std::string& code, const std::string& phone_code = "") {
    json::object b{{"code", code}, {"nickname", "昵称 " + code}, {"avatar", "https://img.example/" + code + ".png"},
                   {"gender", 1}};
    if (!phone_code.empty()) b["getPhoneCode"] = phone_code;
    return b;
}

// Everything secret that a test handled; none of it may reach the server's output or log.

class WxLogin : public fakes_client::SignInTest {
protected:
    std::set<std::string>& secrets() override {
        static std::set<std::string> s{"wx-test-appsecret", "FAKE_AT_"};
        return s;
    }

    // Logs in and remembers the secrets of the exchange.
    harness::HttpResponse login(harness::Client& c, const std::string& code, const std::string& phone_code = "") {
        auto id = fakes_client::wx_identity(code);
        secrets().insert(id.session_key);
        secrets().insert(md5_hex(id.openid + id.session_key));
        auto r = c.post("/brovik/c/p/login", login_body(code, phone_code));
        if (!c.session.empty()) secrets().insert(c.session);
        return r;
    }

    std::string count_talents() { return env.scalar("SELECT COUNT(*) FROM brovik_talent_info"); }
};

TEST_F(WxLogin, NewTalentIsCreatedAndSignedIn) {
    harness::Client c;
    auto id = fakes_client::wx_identity("alice#1");
    long long tokens_before = fakes_client::count("/cgi-bin/token");
    auto r = login(c, "alice#1", "13800000001");
    ASSERT_EQ(r.status, 200);
    std::string token = md5_hex(id.openid + id.session_key);
    EXPECT_EQ(r.body, R"({"code":0,"msg":"success","data":{"token":")" + token +
                          R"(","nickname":"昵称 alice#1","avatar":"https://img.example/alice#1.png","phone":"13800000001"}})");
    EXPECT_FALSE(r.headers_named("Set-Cookie").empty());
    ASSERT_FALSE(c.session.empty());

    auto rows = env.query("SELECT * FROM brovik_talent_info");
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows[0];
    EXPECT_EQ(row.str("id").size(), 9u);
    EXPECT_EQ(row.str("id")[0], '2');
    EXPECT_EQ(row.str("talent_wx_openid"), id.openid);
    EXPECT_EQ(row.str("talent_wx_nickname"), "昵称 alice#1");
    EXPECT_EQ(row.str("avatar"), "https://img.example/alice#1.png");
    EXPECT_EQ(row.str("talent_phone_number"), "13800000001");
    EXPECT_FALSE(row.is_null("create_date"));
    EXPECT_EQ(row.str("create_date"), row.str("last_login_date"));
    for (const char* col : {"in_blacklist", "point", "is_bind_info", "is_bind_account", "is_bind_location",
                            "is_bind_bank", "task_all", "apply_num", "user_type", "talent_age_bracket",
                            "talent_nationality", "visit_store_region"})
        EXPECT_EQ(row.str(col), "0") << col;
    EXPECT_EQ(row.str("income"), "0.00");

    // the login entry, under the token, in the session named by the cookie
    auto session = json::parse(env.redis({"GET", c.session})).as_object();
    EXPECT_EQ(common::serialize(session.at(token)),
              R"({"talentId":")" + row.str("id") + R"(","wxOpenId":")" + id.openid + R"(","wxSessionKey":")" +
                  id.session_key + R"("})");

    // the phone number cost one fresh access token, cached for expires_in - 300 s
    EXPECT_EQ(fakes_client::count("/cgi-bin/token"), tokens_before + 1);
    // the printed phone number is masked
    EXPECT_NE(env.stdout_text().find("获取号码接口响应====》138****0001"), std::string::npos);
    EXPECT_EQ(env.stdout_text().find("13800000001"), std::string::npos);
    long long ttl = std::stoll(env.redis({"TTL", "wx_access_token"}));
    EXPECT_GT(ttl, 6800);
    EXPECT_LE(ttl, 6900);

    // the token opens the /t routes in that session
    c.token = token;
    EXPECT_EQ(c.get("/brovik/c/t/g/is-login").body, R"({"code":0,"msg":"success！","data":null})");
}

TEST_F(WxLogin, KnownTalentKeepsStoredProfileAndTwoLoginsShareOneSession) {
    harness::Client c;
    auto first = login(c, "bella#1", "13800000002");
    ASSERT_EQ(first.json().at("code").as_int64(), 0);
    std::string token1(first.json().at("data").at("token").as_string());
    std::string talent_id = env.scalar("SELECT id FROM brovik_talent_info");
    env.sql("UPDATE brovik_talent_info SET talent_wx_nickname = 'Stored', avatar = 'https://img.example/stored.png', "
            "last_login_date = '2020-01-02 03:04:05'");

    // a new WeChat session of another user name, same phone number: the stored talent
    auto second = login(c, "someone-else#7", "13800000002");
    auto data = second.json().at("data").as_object();
    EXPECT_EQ(second.json().at("msg").as_string(), "success");
    EXPECT_EQ(data.at("nickname").as_string(), "Stored");
    EXPECT_EQ(data.at("avatar").as_string(), "https://img.example/stored.png");
    EXPECT_EQ(data.at("phone").as_string(), "13800000002");
    std::string token2(data.at("token").as_string());
    EXPECT_NE(token1, token2);
    EXPECT_TRUE(second.headers_named("Set-Cookie").empty());  // the session exists already

    EXPECT_EQ(count_talents(), "1");
    auto row = env.query("SELECT * FROM brovik_talent_info")[0];
    EXPECT_EQ(row.str("id"), talent_id);
    EXPECT_NE(row.str("last_login_date"), "2020-01-02 03:04:05");
    EXPECT_EQ(row.str("talent_wx_openid"), fakes_client::wx_identity("bella#1").openid);  // open id unchanged

    // both tokens are accepted in the one session
    for (const auto& t : {token1, token2}) {
        c.token = t;
        EXPECT_EQ(c.get("/brovik/c/t/g/is-login").json().at("code").as_int64(), 0);
    }
    // the same WeChat session gives the same token
    EXPECT_EQ(login(c, "bella#1", "13800000002").json().at("data").at("token").as_string(), token1);
}

TEST_F(WxLogin, BlacklistedTalentIsRefusedAndNothingIsWritten) {
    env.sql("INSERT INTO brovik_talent_info (id, talent_wx_openid, talent_phone_number, in_blacklist, last_login_date) "
            "VALUES ('200000001', 'o-black', '13800000003', 1, '2020-01-02 03:04:05')");
    harness::Client c;
    auto r = login(c, "carl#1", "13800000003");
    EXPECT_EQ(r.body, R"({"code":-6,"msg":"in black list","data":null})");
    EXPECT_TRUE(r.headers_named("Set-Cookie").empty());
    EXPECT_EQ(env.scalar("SELECT last_login_date FROM brovik_talent_info"), "2020-01-02 03:04:05");
    EXPECT_EQ(count_talents(), "1");
}

TEST_F(WxLogin, WeChatFailuresStopBeforeTheDatabase) {
    struct Case {
        const char* name;
        json::object order;
        long long code;
        std::string msg;  // empty: any non-empty transport text
    } cases[] = {
        {"errcode", {{"mode", "errcode"}, {"errcode", 40163}, {"errmsg", "code been used"}}, -4,
         "errCode:40163, errmsg:code been used"},
        {"not json", {{"mode", "nonjson"}}, -3, "decode json from wx fail"},
        {"502 with html", {{"mode", "status"}, {"status", 502}, {"body", "<html>bad gateway</html>"}}, -3,
         "decode json from wx fail"},
        {"connection dropped", {{"mode", "drop"}}, -2, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.order["service"] = "wechat";
        c.order["path"] = "/sns/jscode2session";
        fakes_client::mode(c.order);
        harness::Client client;
        auto r = client.post("/brovik/c/p/login", login_body("dora#1", "13800000004"));
        auto j = r.json().as_object();
        EXPECT_EQ(j.at("code").as_int64(), c.code);
        if (c.msg.empty()) EXPECT_FALSE(j.at("msg").as_string().empty());
        else EXPECT_EQ(j.at("msg").as_string(), c.msg);
        EXPECT_TRUE(j.at("data").is_null());
        EXPECT_EQ(r.header("X-Statement-Count"), "0");
        EXPECT_TRUE(r.headers_named("Set-Cookie").empty());
        fakes_client::reset();
    }
    EXPECT_EQ(count_talents(), "0");
    EXPECT_NE(env.stdout_text().find("错误码：40163， 错误信息：code been used"), std::string::npos);
}

TEST_F(WxLogin, UnreachableWeChatAnswersTheTransportError) {
    int port = env.start_extra_server("[wechat]\napi_base = \"http://127.0.0.1:1\"\n", "no-wechat");
    auto r = harness::http("POST", "/brovik/c/p/login", common::serialize(login_body("ed#1")),
                           {{"Content-Type", "application/json"}}, port);
    auto j = r.json().as_object();
    EXPECT_EQ(j.at("code").as_int64(), -2);
    EXPECT_NE(j.at("msg").as_string().find("onnect"), json::string::npos) << j.at("msg").as_string();
    env.stop_extra(port);
}

TEST_F(WxLogin, MissingParametersAreRefusedWithoutCallingWeChat) {
    long long calls = fakes_client::count("/sns/jscode2session");
    for (const char* drop : {"code", "nickname", "avatar", "gender"}) {
        SCOPED_TRACE(drop);
        auto body = login_body("fay#1", "13800000005");
        body.erase(drop);
        harness::Client c;
        EXPECT_EQ(c.post("/brovik/c/p/login", body).body, R"({"code":-1,"msg":"param error","data":null})");
    }
    auto empty_code = login_body("");
    harness::Client c;
    EXPECT_EQ(c.post("/brovik/c/p/login", empty_code).json().at("code").as_int64(), -1);
    // form fields are read as well
    auto form = c.post_form("/brovik/c/p/login", "code=fay%231&nickname=F&avatar=a");
    EXPECT_EQ(form.json().at("code").as_int64(), -1);
    EXPECT_EQ(fakes_client::count("/sns/jscode2session"), calls);
    EXPECT_EQ(count_talents(), "0");
}

TEST_F(WxLogin, WithoutPhoneNumberTheTalentIsFoundByOpenId) {
    // a talent without a phone number must not be taken for the caller
    env.sql("INSERT INTO brovik_talent_info (id, talent_wx_openid, talent_phone_number, talent_wx_nickname) "
            "VALUES ('200000009', 'o-someone-else', '', 'Not me')");
    harness::Client c;
    std::size_t out_before = env.stdout_text().size();
    auto first = login(c, "gus#1");  // no phone code
    auto d1 = first.json().at("data").as_object();
    EXPECT_EQ(d1.at("phone").as_string(), "");
    EXPECT_EQ(d1.at("nickname").as_string(), "昵称 gus#1");
    // no phone code, no phone-number call: no access token is fetched, the shared one is left alone
    EXPECT_EQ(fakes_client::count("/wxa/business/getuserphonenumber"), 0);
    EXPECT_EQ(fakes_client::count("/cgi-bin/token"), 0);
    EXPECT_EQ(env.redis({"EXISTS", "wx_access_token"}), "0");
    EXPECT_EQ(env.stdout_text().substr(out_before).find("获取号码接口响应"), std::string::npos);
    EXPECT_EQ(count_talents(), "2");
    std::string openid = fakes_client::wx_identity("gus#1").openid;
    std::string id = env.scalar("SELECT id FROM brovik_talent_info WHERE talent_wx_openid = '" + openid + "'");
    ASSERT_FALSE(id.empty());

    // WeChat refusing the phone code is the same as no phone code: the same row again
    fakes_client::mode({{"service", "wechat"}, {"path", "/wxa/business/getuserphonenumber"}, {"mode", "errcode"},
                        {"errcode", 40029}, {"errmsg", "invalid code"}});
    harness::Client c2;
    auto second = login(c2, "gus#2", "refused-code");
    auto d2 = second.json().at("data").as_object();
    EXPECT_EQ(second.json().at("code").as_int64(), 0);
    EXPECT_EQ(d2.at("nickname").as_string(), "昵称 gus#1");
    EXPECT_EQ(count_talents(), "2");
    EXPECT_EQ(env.scalar("SELECT talent_wx_nickname FROM brovik_talent_info WHERE id = '200000009'"), "Not me");
    c2.token = std::string(d2.at("token").as_string());
    EXPECT_EQ(c2.get("/brovik/c/t/g/is-login").json().at("code").as_int64(), 0);
    auto entry = json::parse(env.redis({"GET", c2.session})).at(c2.token);
    EXPECT_EQ(entry.at("talentId").as_string(), id);
}

// The shared access token serves the phone-number calls while it lives: two logins with
// phone codes fetch one token, and the cached value stays the one fetched.
TEST_F(WxLogin, PhoneNumberCallsShareTheCachedAccessToken) {
    harness::Client c;
    ASSERT_EQ(login(c, "lin#1", "13800000011").json().at("data").at("phone").as_string(), "13800000011");
    std::string token = env.redis({"GET", "wx_access_token"});
    ASSERT_FALSE(token.empty());
    harness::Client c2;
    ASSERT_EQ(login(c2, "mia#1", "13800000012").json().at("data").at("phone").as_string(), "13800000012");
    EXPECT_EQ(fakes_client::count("/cgi-bin/token"), 1);
    EXPECT_EQ(fakes_client::count("/wxa/business/getuserphonenumber"), 2);
    EXPECT_EQ(env.redis({"GET", "wx_access_token"}), token);
}

// A cached token that WeChat refuses as invalid or expired is fetched anew once and the
// phone-number call made once more; any other refusal is taken as it comes.
TEST_F(WxLogin, RefusedAccessTokenIsFetchedAgainAndTheCallRetriedOnce) {
    struct Case {
        const char* name;
        bool stale_cache;        // the cache holds a token WeChat does not know (it answers 40001)
        long long errcode;       // else: a valid cached token, and WeChat answers this errcode ...
        long long times;         // ... this often (-1: always)
        long long token_calls, phone_calls;
        std::string phone;       // the login's phone number
    } cases[] = {
        {"stale cached token", true, 0, 0, 1, 2, "13800000021"},
        {"expired (42001)", false, 42001, 1, 1, 2, "13800000021"},
        {"invalid (40014)", false, 40014, 1, 1, 2, "13800000021"},
        {"refused again after the new token", false, 40001, -1, 1, 2, ""},
        {"another errcode", false, 40029, -1, 0, 1, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        env.clean_tables();
        fakes_client::reset();
        std::string cached = k.stale_cache ? "stale-token" : fakes_client::issue_access_token();
        env.redis({"SETEX", "wx_access_token", "600", cached});
        long long tokens_before = fakes_client::count("/cgi-bin/token");
        if (!k.stale_cache) {
            json::object order{{"service", "wechat"}, {"path", "/wxa/business/getuserphonenumber"},
                               {"mode", "errcode"},   {"errcode", k.errcode},
                               {"errmsg", "refused"}};
            if (k.times > 0) order["times"] = k.times;
            fakes_client::mode(order);
        }
        harness::Client c;
        auto r = login(c, "nia#1", "13800000021");
        ASSERT_EQ(r.json().at("code").as_int64(), 0) << r.body;
        EXPECT_EQ(r.json().at("data").at("phone").as_string(), k.phone);
        EXPECT_EQ(fakes_client::count("/cgi-bin/token") - tokens_before, k.token_calls);
        EXPECT_EQ(fakes_client::count("/wxa/business/getuserphonenumber"), k.phone_calls);
        std::string now_cached = env.redis({"GET", "wx_access_token"});
        if (k.token_calls) {
            EXPECT_NE(now_cached, cached);
            EXPECT_EQ(now_cached.rfind("FAKE_AT_", 0), 0u);
        } else {
            EXPECT_EQ(now_cached, cached);
        }
    }
}

// The cookie of a new session: the id and the attributes the server gives it.
void expect_session_cookie(const harness::HttpResponse& r, const std::string& not_id) {
    auto cookies = r.headers_named("Set-Cookie");
    ASSERT_EQ(cookies.size(), 1u);
    const std::string& c = cookies[0];
    ASSERT_EQ(c.rfind("brovik_session=", 0), 0u) << c;
    std::string id = c.substr(15, c.find(';') - 15);
    EXPECT_EQ(id.size(), 32u) << c;
    EXPECT_NE(id, not_id);
    EXPECT_EQ(c.substr(c.find(';')), "; Path=/; Max-Age=86400; HttpOnly; SameSite=Lax");
}

// A session id that names another Redis key is no session id: the shared WeChat access
// token keeps its value, the login gets a session of its own.
TEST_F(WxLogin, SessionIdNamingTheAccessTokenChangesNothing) {
    for (bool as_cookie : {false, true}) {
        SCOPED_TRACE(as_cookie ? "cookie" : "header");
        harness::Client c{"wx_access_token", "", as_cookie};
        auto r = c.post("/brovik/c/p/login", login_body("hal#1", "13800000006"));
        ASSERT_EQ(r.json().at("code").as_int64(), 0) << r.body;
        expect_session_cookie(r, "wx_access_token");
        std::string at = env.redis({"GET", "wx_access_token"});
        EXPECT_EQ(at.rfind("FAKE_AT_", 0), 0u) << "the access token was overwritten";
        long long ttl = std::stoll(env.redis({"TTL", "wx_access_token"}));
        EXPECT_GT(ttl, 6800);
        EXPECT_LE(ttl, 6900);
        // the login lives in the new session
        std::string sid = r.headers_named("Set-Cookie")[0].substr(15, 32);
        secrets().insert(sid);
        harness::Client next{sid, std::string(r.json().at("data").at("token").as_string())};
        EXPECT_EQ(next.get("/brovik/c/t/g/is-login").json().at("code").as_int64(), 0);
    }
}

// Under an id of the accepted form, a value that is no session object is left alone: not
// renewed when read, not overwritten by a login, which gets a new id.
TEST_F(WxLogin, ValueThatIsNoSessionIsNeitherRenewedNorOverwritten) {
    const std::string sid = "not-a-session-" + harness::random_hex(8);
    for (const char* value : {"123456", "[1,2]", "{broken"}) {
        SCOPED_TRACE(value);
        env.redis({"SETEX", sid, "100", value});
        harness::Client c{sid, "some-token"};
        EXPECT_EQ(c.get("/brovik/c/t/g/is-login").json().at("code").as_int64(), 600);
        auto r = c.post("/brovik/c/p/login", login_body("ida#1"));
        ASSERT_EQ(r.json().at("code").as_int64(), 0) << r.body;
        expect_session_cookie(r, sid);
        secrets().insert(r.headers_named("Set-Cookie")[0].substr(15, 32));
        EXPECT_EQ(env.redis({"GET", sid}), value);
        EXPECT_LE(std::stoll(env.redis({"TTL", sid})), 100);
    }
}

// Session ids outside 16-128 characters of [A-Za-z0-9-] are not looked up at all.
TEST_F(WxLogin, OnlySessionIdsOfTheServersFormAreAccepted) {
    const std::string entry = R"({"tok":{"talentId":"200000001","wxOpenId":"o","wxSessionKey":"k"}})";
    struct Case {
        std::string id;
        bool accepted;
    } cases[] = {
        {std::string(15, 'a'), false},
        {std::string(16, 'a'), true},
        {std::string(128, 'b'), true},
        {std::string(129, 'b'), false},
        {"abcdefgh-ABCDEFGH-0123", true},
        {"abcdefgh_ABCDEFGH_0123", false},
        {"abcdefgh:ABCDEFGH:0123", false},
        {"abcdefgh.ABCDEFGH.0123", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.id);
        env.redis({"SETEX", k.id, "600", entry});
        harness::Client c{k.id, "tok"};
        EXPECT_EQ(c.get("/brovik/c/t/g/is-login").json().at("code").as_int64(), k.accepted ? 0 : 600);
        c.session_as_cookie = true;
        EXPECT_EQ(c.get("/brovik/c/t/g/is-login").json().at("code").as_int64(), k.accepted ? 0 : 600);
        env.redis({"DEL", k.id});
    }
}

// Simultaneous first logins of one WeChat user make one talent, with and without a phone
// number; every one of them signs in as that talent.
TEST_F(WxLogin, SimultaneousFirstLoginsMakeOneTalent) {
    for (std::string phone_code : {"13800000007", ""}) {
        SCOPED_TRACE(phone_code.empty() ? "by open id" : "by phone number");
        env.clean_tables();
        auto id = fakes_client::wx_identity("jay#1");
        secrets().insert(id.session_key);
        secrets().insert(md5_hex(id.openid + id.session_key));
        constexpr int kThreads = 8;
        std::vector<harness::Client> clients(kThreads);
        std::vector<harness::HttpResponse> answers(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] { answers[i] = clients[i].post("/brovik/c/p/login", login_body("jay#1", phone_code)); });
        for (auto& t : threads) t.join();
        EXPECT_EQ(count_talents(), "1");
        std::string talent = env.scalar("SELECT id FROM brovik_talent_info");
        for (int i = 0; i < kThreads; ++i) {
            ASSERT_EQ(answers[i].json().at("code").as_int64(), 0) << answers[i].body;
            secrets().insert(clients[i].session);
            auto entry = json::parse(env.redis({"GET", clients[i].session})).at(md5_hex(id.openid + id.session_key));
            EXPECT_EQ(entry.at("talentId").as_string(), talent);
        }
    }
}

// Where one phone number already has several talents, every login is the lowest id.
TEST_F(WxLogin, DuplicateTalentsSignInAsTheLowestId) {
    env.sql("INSERT INTO brovik_talent_info (id, talent_phone_number, talent_wx_nickname, last_login_date) VALUES "
            "('200000009', '13800000008', 'Later', '2020-01-02 03:04:05'), "
            "('200000003', '13800000008', 'Lowest', '2020-01-02 03:04:05'), "
            "('200000005', '13800000008', 'Middle', '2020-01-02 03:04:05')");
    for (int i = 0; i < 2; ++i) {
        harness::Client c;
        auto r = login(c, "kay#1", "13800000008");
        EXPECT_EQ(r.json().at("data").at("nickname").as_string(), "Lowest");
    }
    EXPECT_EQ(env.scalar("SELECT GROUP_CONCAT(id ORDER BY id) FROM brovik_talent_info "
                         "WHERE last_login_date = '2020-01-02 03:04:05'"),
              "200000005,200000009");
}

}  // namespace

// Talent ids of the minute ("2" + hour + minute + four digits) that are taken are drawn
// again among the free ones, and once all of them are taken the id is one digit wider.
TEST_F(WxLogin, TakenTalentIdIsDrawnAgainAndWidensWhenTheMinuteIsFull) {
    // Every id of this minute and of the next (the sign-in may fall in either) but one.
    std::vector<std::string> prefixes;
    for (std::time_t t : {std::time(nullptr), std::time(nullptr) + 60}) {
        std::tm tm{};
        localtime_r(&t, &tm);
        char buf[8];
        std::snprintf(buf, sizeof buf, "2%02d%02d", tm.tm_hour, tm.tm_min);
        prefixes.push_back(buf);
        env.sql(std::string("INSERT IGNORE INTO brovik_talent_info (id, talent_wx_openid) SELECT CONCAT('") + buf +
                "', LPAD(seq, 4, '0')), 'taken' FROM seq_0_to_9999 WHERE seq <> 4321");
    }
    auto is_of_minute = [&](const std::string& id) {
        return id.compare(0, 5, prefixes[0]) == 0 || id.compare(0, 5, prefixes[1]) == 0;
    };
    harness::Client first;
    ASSERT_EQ(login(first, "lee#1").json().at("code").as_int64(), 0);
    const std::string id1 = env.scalar("SELECT id FROM brovik_talent_info WHERE talent_wx_openid <> 'taken'");
    EXPECT_EQ(id1.size(), 9u);
    EXPECT_TRUE(is_of_minute(id1)) << id1;
    EXPECT_EQ(id1.substr(5), "4321");

    // The minute of the first sign-in is full now: the next id has five drawn digits.
    env.sql("INSERT IGNORE INTO brovik_talent_info (id, talent_wx_openid) VALUES ('" + prefixes[0] + "4321', 'taken'), ('" +
            prefixes[1] + "4321', 'taken')");
    harness::Client second;
    ASSERT_EQ(login(second, "mae#1").json().at("code").as_int64(), 0);
    const std::string id2 = env.scalar("SELECT id FROM brovik_talent_info WHERE talent_wx_openid <> 'taken' AND id <> '" +
                                       id1 + "'");
    EXPECT_EQ(id2.size(), 10u) << id2;
    EXPECT_TRUE(is_of_minute(id2)) << id2;
}
