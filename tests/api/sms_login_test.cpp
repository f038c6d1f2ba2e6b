// Sign-in by SMS code over HTTP against the real server, MariaDB, Redis and the fakes of
// the SMS gateway and WeChat: sending the code (form body, WSSE authentication, Redis),
// checking it (wrong, missing, reused, the limit of attempts, guesses in parallel) and
// the sign-in; the numbers a code is sent to; a session id naming the code's key.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <set>
#include <thread>
#include <vector>

#include "fakes_client.hpp"
#include "harness.hpp"

using harness::Env;

namespace {

namespace json = boost::json;

const std::string kWrongCode = R"({"code":-1,"msg":"验证码错误","data":null})";
const std::string kSent = R"({"code":1,"msg":"sendSmsCodeSuccess","data":null})";
const std::string kSendFailed = R"({"code":-1,"msg":"短信发送失败","data":null})";


class SmsLogin : public fakes_client::SignInTest {
protected:
    std::set<std::string>& secrets() override {
        static std::set<std::string> s{"sms-test-secret", "wx-test-appsecret", "PasswordDigest"};
        return s;
    }

    // Numbers of these tests start with 17.
    static std::string new_phone() { return SignInTest::new_phone("17"); }

    harness::HttpResponse send(const std::string& phone, int port = 0) {
        return harness::http("POST", "/brovik/c/p/send-sms-code", common::serialize(json::object{{"phone", phone}}),
                             {{"Content-Type", "application/json"}}, port);
    }
};

TEST_F(SmsLogin, SendsTheCodeThroughTheGatewayAndStoresItFor120Seconds) {
    std::string phone = new_phone();
    EXPECT_EQ(send(phone).body, kSent);
    auto last = fakes_client::sms_last(phone);
    ASSERT_FALSE(last.is_null()) << "the gateway fake refused the request";
    std::string code = sent_code(phone);
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(last.at("to").as_string(), "+86" + phone);
    EXPECT_EQ(last.at("from").as_string(), "csms-test");
    EXPECT_EQ(last.at("templateId").as_string(), "tpl-test");
    EXPECT_EQ(last.at("templateParas").as_string(), "[\"" + code + "\"]");
    EXPECT_EQ(last.at("signature").as_string(), "Pelora");
    EXPECT_EQ(last.at("statusCallback").as_string(), "");

    // the form body as it went over the wire
    auto wire = fakes_client::fake_call("GET", "/__fake/last?path=/sms/batchSendSms/v1").json();
    EXPECT_EQ(wire.at("body").as_string(), "from=csms-test&to=%2B86" + phone +
                                               "&templateId=tpl-test&templateParas=%5B%22" + code +
                                               "%22%5D&signature=Pelora");
    EXPECT_EQ(wire.at("headers").at("content-type").as_string(), "application/x-www-form-urlencoded");
    secrets().insert(std::string(wire.at("headers").at("x-wsse").as_string()));
    EXPECT_NE(env.stdout_text().find("\"smsMsgId\""), std::string::npos);  // the gateway's answer is printed
    // with the receiver masked
    EXPECT_NE(env.stdout_text().find(phone.substr(0, 3) + "****" + phone.substr(7)), std::string::npos);
    EXPECT_EQ(env.stdout_text().find(phone), std::string::npos);

    EXPECT_EQ(env.redis({"GET", "c_user:" + phone}), code);
    long long ttl = std::stoll(env.redis({"TTL", "c_user:" + phone}));
    EXPECT_GT(ttl, 100);
    EXPECT_LE(ttl, 120);

    // a second code replaces the first
    allow_resend(phone);
    EXPECT_EQ(send(phone).body, kSent);
    EXPECT_EQ(env.redis({"GET", "c_user:" + phone}), sent_code(phone));
    EXPECT_EQ(fakes_client::sms_last(phone).at("count").as_int64(), 2);
}

TEST_F(SmsLogin, GatewayFakeRefusesAWrongDigest) {
    // straight to the fake: a digest made with another secret
    auto r = harness::http(
        "POST", "/sms/batchSendSms/v1", "from=1&to=%2B8613900000000&templateId=t",
        {{"Content-Type", "application/x-www-form-urlencoded"},
         {"Authorization", R"(WSSE realm="SDP",profile="UsernameToken",type="Appkey")"},
         {"X-WSSE", R"(UsernameToken Username="sms-test-key",PasswordDigest="5toe3QjKFnoL4H5R8XROTxBDyz56BNvW5pYRcr6GbB0=",Nonce="0123456789abcdef0123456789abcdef",Created="2024-03-05T14:07:09Z")"}},
        env.fakes_port());
    EXPECT_EQ(r.status, 401);

    // a server configured with a wrong secret: the refusal is a failed send, nothing stored
    int port = env.start_extra_server(
        "[sms]\ngateway = \"" + env.fakes_url() +
            "\"\napp_key = \"sms-test-key\"\napp_secret = \"wrong-secret\"\nsender = \"csms-test\"\n"
            "template_id = \"tpl-test\"\ndefault_avatar = \"https://example.invalid/avatar.png\"\n",
        "wrong-sms-secret");
    std::string phone = new_phone();
    auto sent = harness::http("POST", "/brovik/c/p/send-sms-code", R"({"phone":")" + phone + R"("})",
                              {{"Content-Type", "application/json"}}, port);
    EXPECT_EQ(sent.body, kSendFailed);
    EXPECT_EQ(env.redis({"EXISTS", "c_user:" + phone}), "0");
    EXPECT_TRUE(fakes_client::sms_last(phone).is_null());
    env.stop_extra(port);
}

TEST_F(SmsLogin, GatewayFailuresAreFailedSends) {
    struct Case {
        const char* name;
        json::object order;
    } cases[] = {
        {"500", {{"mode", "status"}, {"status", 500}, {"body", R"({"code":"E000510","description":"busy"})"}}},
        {"dropped", {{"mode", "drop"}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.order["service"] = "sms";
        fakes_client::mode(c.order);
        std::string phone = new_phone();
        EXPECT_EQ(send(phone).body, kSendFailed);
        // the code stored before the send is removed again
        EXPECT_EQ(env.redis({"EXISTS", "c_user:" + phone}), "0");
        EXPECT_NE(env.log_text().find("sms code not sent: gateway: "), std::string::npos);
        fakes_client::reset();
    }
}

// The code is stored before it is sent: a code that Redis does not store reaches no phone
// (the right code would be refused and a new one blocked for a minute); once Redis stores
// again, the next send works. The refusal is made on a Redis of the test's own (an ACL that
// forbids SETEX), so that no other test sees it.
TEST_F(SmsLogin, ACodeThatCannotBeStoredIsNotSent) {
    const int redis_port = harness::free_port();
    const int redis_pid = harness::start_redis(env.tmp_dir() + "/sms-store-redis", redis_port);
    auto cli = [&](const std::string& args) {
        return harness::run_shell("redis-cli -p " + std::to_string(redis_port) + " " + args).second;
    };
    ASSERT_EQ(cli("ACL SETUSER default -setex"), "OK\n");
    int port = env.start_extra_server("[redis.default]\nhost = \"127.0.0.1\"\nport = " + std::to_string(redis_port) +
                                          "\ndb = 0\n",
                                      "sms-store");
    std::string phone = new_phone();
    EXPECT_EQ(send(phone, port).body, kSendFailed);
    EXPECT_TRUE(fakes_client::sms_last(phone).is_null()) << "a code that was not stored was sent";
    EXPECT_EQ(cli("EXISTS c_user:" + phone), "0\n");
    EXPECT_NE(env.log_text().find("sms code not sent: the code could not be stored"), std::string::npos);

    ASSERT_EQ(cli("ACL SETUSER default +setex"), "OK\n");
    cli("DEL sms_limit:gap:" + phone);
    EXPECT_EQ(send(phone, port).body, kSent);
    EXPECT_EQ(cli("GET c_user:" + phone), sent_code(phone) + "\n");
    env.stop_extra(port);
    ::kill(redis_pid, SIGTERM);
    ::waitpid(redis_pid, nullptr, 0);
}

TEST_F(SmsLogin, FirstLoginCreatesTheTalentAndTheCodeWorksAgain) {
    std::string phone = new_phone();
    ASSERT_EQ(send(phone).body, kSent);
    std::string code = sent_code(phone);
    auto id = fakes_client::wx_identity("hana#1");
    secrets().insert(id.session_key);

    harness::Client c;
    auto r = sms_login(c, "hana#1", phone, code);
    ASSERT_EQ(r.json().at("code").as_int64(), 0) << r.body;
    auto rows = env.query("SELECT * FROM brovik_talent_info");
    ASSERT_EQ(rows.size(), 1u);
    std::string talent_id = rows[0].str("id");
    EXPECT_EQ(r.body, R"({"code":0,"msg":"SmsLoginSuccess","data":{"token":")" +
                          std::string(r.json().at("data").at("token").as_string()) + R"(","nickname":"Pelora用户)" +
                          talent_id + R"(","avatar":"https://example.invalid/avatar.png","phone":""}})");
    EXPECT_EQ(rows[0].str("talent_phone_number"), phone);
    EXPECT_EQ(rows[0].str("talent_wx_openid"), id.openid);
    EXPECT_EQ(rows[0].str("talent_wx_nickname"), "Pelora用户" + talent_id);
    EXPECT_EQ(rows[0].str("in_blacklist"), "0");
    EXPECT_EQ(fakes_client::count("/wxa/business/getuserphonenumber"), 0);

    c.token = std::string(r.json().at("data").at("token").as_string());
    EXPECT_EQ(c.get("/brovik/c/t/g/is-login").json().at("code").as_int64(), 0);
    auto entry = json::parse(env.redis({"GET", c.session})).at(c.token);
    EXPECT_EQ(entry.at("talentId").as_string(), talent_id);

    // the same code again, from another WeChat session: the stored talent, no second row
    env.sql("UPDATE brovik_talent_info SET talent_wx_nickname = 'Hana', last_login_date = '2020-01-02 03:04:05'");
    harness::Client c2;
    auto again = sms_login(c2, "hana#2", phone, code);
    EXPECT_EQ(again.json().at("msg").as_string(), "SmsLoginSuccess");
    EXPECT_EQ(again.json().at("data").at("nickname").as_string(), "Hana");
    EXPECT_EQ(again.json().at("data").at("phone").as_string(), "");
    EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovik_talent_info"), "1");
    EXPECT_NE(env.scalar("SELECT last_login_date FROM brovik_talent_info"), "2020-01-02 03:04:05");
}

TEST_F(SmsLogin, WrongOrMissingCodesAreRefusedBeforeWeChat) {
    std::string phone = new_phone(), other = new_phone();
    ASSERT_EQ(send(phone).body, kSent);
    std::string code = sent_code(phone);
    std::string wrong = code == "000000" ? "000001" : "000000";
    long long calls = fakes_client::count("/sns/jscode2session");
    struct Case {
        const char* name;
        std::string phone, vcode;
    } cases[] = {
        {"no code stored, empty vcode", other, ""},
        {"no code stored", other, code},
        {"wrong code", phone, wrong},
        {"empty vcode", phone, ""},
        {"code with a space", phone, code + " "},
        {"empty phone", "", code},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness::Client client;
        EXPECT_EQ(sms_login(client, "ivan#1", c.phone, c.vcode).body, kWrongCode);
    }
    EXPECT_EQ(fakes_client::count("/sns/jscode2session"), calls);
    EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovik_talent_info"), "0");
}

// A body that cannot be read as parameters is printed as the front end's fault; a body that
// reads but holds wrong values is not.
TEST_F(SmsLogin, OnlyAnUnreadableBodyIsPrintedAsBroken) {
    auto printed = [&] {
        const std::string out = env.stdout_text();
        std::size_t n = 0;
        for (auto at = out.find("前端数据解析错误"); at != std::string::npos; at = out.find("前端数据解析错误", at + 1)) ++n;
        return n;
    };
    const std::size_t before = printed();
    harness::http("POST", "/brovik/c/p/sms-login", "{\"phone\":", {{"Content-Type", "application/json"}});
    ASSERT_TRUE(harness::wait_until([&] { return printed() == before + 1; }, std::chrono::seconds(5)));
    harness::http("POST", "/brovik/c/p/sms-login", R"({"phone":["1"],"vcode":"1","code":"x"})",
                  {{"Content-Type", "application/json"}});
    harness::http("POST", "/brovik/c/p/sms-login", R"({"phone":"1","vcode":"1","code":"x"})",
                  {{"Content-Type", "application/json"}});
    harness::Client client;
    EXPECT_EQ(sms_login(client, "ivan#2", "", "").body, kWrongCode);  // every answer above is printed by now
    EXPECT_EQ(printed(), before + 1);
}

TEST_F(SmsLogin, FiveWrongCodesDeleteTheStoredCode) {
    std::string phone = new_phone();
    ASSERT_EQ(send(phone).body, kSent);
    std::string code = sent_code(phone);
    std::string wrong = code == "123456" ? "654321" : "123456";
    harness::Client c;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sms_login(c, "jon#1", phone, wrong).body, kWrongCode);
    EXPECT_EQ(sms_login(c, "jon#1", phone, code).json().at("code").as_int64(), 0);  // still good
    EXPECT_EQ(sms_login(c, "jon#1", phone, wrong).body, kWrongCode);                // the fifth
    EXPECT_EQ(env.redis({"EXISTS", "c_user:" + phone}), "0");
    EXPECT_EQ(sms_login(c, "jon#1", phone, code).body, kWrongCode);

    // a new code starts a new count
    allow_resend(phone);
    ASSERT_EQ(send(phone).body, kSent);
    std::string fresh = sent_code(phone);
    std::string wrong2 = fresh == "123456" ? "654321" : "123456";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sms_login(c, "jon#1", phone, wrong2).body, kWrongCode);
    EXPECT_EQ(sms_login(c, "jon#1", phone, fresh).json().at("code").as_int64(), 0);
}

// Sending is limited per number (one code a minute, a number of codes a day) and per client
// address (codes an hour), counted in Redis and so shared by every instance: a refused send
// answers the failed-send reply, stores no code and never reaches the gateway.
TEST_F(SmsLogin, SendLimitsAreSharedByInstancesAndReachNoGateway) {
    std::string sms = "[sms]\ngateway = \"" + env.fakes_url() +
                      "\"\napp_key = \"sms-test-key\"\napp_secret = \"sms-test-secret\"\nsender = \"csms-test\"\n"
                      "template_id = \"tpl-test\"\ndefault_avatar = \"https://example.invalid/avatar.png\"\n"
                      "max_per_number_per_day = 3\nmax_per_address_per_hour = 5\n";
    int a = env.start_extra_server(sms, "sms-limits-a"), b = env.start_extra_server(sms, "sms-limits-b");
    env.redis({"DEL", "sms_limit:addr:127.0.0.1"});
    auto gateway_count = [](const std::string& phone) {
        auto last = fakes_client::sms_last(phone);
        return last.is_null() ? 0 : last.at("count").as_int64();
    };

    // One code a minute per number, whichever instance is asked.
    std::string phone = new_phone();
    ASSERT_EQ(send(phone, a).body, kSent);
    std::string code = sent_code(phone);
    EXPECT_EQ(send(phone, b).body, kSendFailed);
    EXPECT_EQ(send(phone, a).body, kSendFailed);
    EXPECT_EQ(gateway_count(phone), 1);
    EXPECT_EQ(env.redis({"GET", "c_user:" + phone}), code);  // the first code stays
    long long gap = std::stoll(env.redis({"TTL", "sms_limit:gap:" + phone}));
    EXPECT_GT(gap, 50);
    EXPECT_LE(gap, 60);

    // Three a day per number (as configured here): the fourth is refused even after the minute.
    for (int i = 0; i < 2; ++i) {
        allow_resend(phone);
        EXPECT_EQ(send(phone, i % 2 ? a : b).body, kSent) << i;
    }
    allow_resend(phone);
    EXPECT_EQ(send(phone, a).body, kSendFailed);
    EXPECT_EQ(gateway_count(phone), 3);

    // Five an hour per client address: three went to the first number, two more numbers get
    // theirs, the next is refused.
    std::string p2 = new_phone(), p3 = new_phone(), p4 = new_phone();
    EXPECT_EQ(send(p2, b).body, kSent);
    EXPECT_EQ(send(p3, a).body, kSent);
    EXPECT_EQ(send(p4, b).body, kSendFailed);
    EXPECT_EQ(gateway_count(p4), 0);
    EXPECT_EQ(env.redis({"EXISTS", "c_user:" + p4}), "0");
    long long window = std::stoll(env.redis({"TTL", "sms_limit:addr:127.0.0.1"}));
    EXPECT_GT(window, 3500);
    EXPECT_LE(window, 3600);

    // Ten sends of one new number at the same moment from both instances: exactly one code goes out.
    env.redis({"DEL", "sms_limit:addr:127.0.0.1"});
    std::string p5 = new_phone();
    std::vector<std::thread> threads;
    std::atomic<int> sent{0};
    for (int i = 0; i < 10; ++i)
        threads.emplace_back([&, i] {
            if (send(p5, i % 2 ? a : b).body == kSent) ++sent;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(sent.load(), 1);
    EXPECT_EQ(gateway_count(p5), 1);
    secrets().insert(sent_code(p5));

    env.redis({"DEL", "sms_limit:addr:127.0.0.1"});
    env.stop_extra(a);
    env.stop_extra(b);
}

TEST_F(SmsLogin, BlacklistAndWeChatRefusalAfterARightCode) {
    std::string phone = new_phone();
    env.sql("INSERT INTO brovik_talent_info (id, talent_wx_openid, talent_phone_number, in_blacklist, last_login_date) "
            "VALUES ('200000001', 'o-black', '" + phone + "', 2, '2020-01-02 03:04:05')");
    ASSERT_EQ(send(phone).body, kSent);
    std::string code = sent_code(phone);
    harness::Client c;
    EXPECT_EQ(sms_login(c, "kim#1", phone, code).body, R"({"code":-6,"msg":"in black list","data":null})");
    EXPECT_EQ(env.scalar("SELECT last_login_date FROM brovik_talent_info"), "2020-01-02 03:04:05");
    EXPECT_TRUE(c.session.empty());

    fakes_client::mode({{"service", "wechat"}, {"mode", "errcode"}, {"errcode", 40029}, {"errmsg", "invalid code"}});
    auto r = sms_login(c, "kim#1", phone, code);
    EXPECT_EQ(r.body, R"({"code":-4,"msg":"errCode:40029, errmsg:invalid code","data":null})");
    EXPECT_EQ(r.header("X-Statement-Count"), "0");
}

TEST_F(SmsLogin, OnlyMainlandMobileNumbersGetACode) {
    long long calls = fakes_client::count("/sms/batchSendSms/v1");
    for (std::string phone : {"13800000001,13800000002", "+8613800000001", "1380000000a", "", "23800000001",
                              "1380000000", "138000000011", " 13800000001", "1380000000\n"}) {
        SCOPED_TRACE(phone);
        EXPECT_EQ(send(phone).body, kSendFailed);
        EXPECT_EQ(env.redis({"EXISTS", "c_user:" + phone}), "0");
    }
    EXPECT_EQ(fakes_client::count("/sms/batchSendSms/v1"), calls);
}

// Every comparison is counted before it is made: after four wrong codes, ten logins at once
// with the right one sign in exactly once.
TEST_F(SmsLogin, ParallelGuessesCannotPassTheLimit) {
    std::string phone = new_phone();
    ASSERT_EQ(send(phone).body, kSent);
    std::string code = sent_code(phone);
    std::string wrong = code == "123456" ? "654321" : "123456";
    harness::Client c;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sms_login(c, "lea#1", phone, wrong).body, kWrongCode);
    long long ttl = std::stoll(env.redis({"TTL", "c_user_attempts:" + phone}));
    EXPECT_GT(ttl, 0);
    EXPECT_LE(ttl, 120);  // the count expires with the code

    constexpr int kThreads = 10;
    std::vector<harness::Client> clients(kThreads);
    std::vector<harness::HttpResponse> answers(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            answers[i] = clients[i].post("/brovik/c/p/sms-login", {{"code", "lea#1"}, {"phone", phone}, {"vcode", code}});
        });
    for (auto& t : threads) t.join();
    int signed_in = 0;
    for (int i = 0; i < kThreads; ++i) {
        if (answers[i].json().at("code").as_int64() == 0) {
            ++signed_in;
            secrets().insert(std::string(answers[i].json().at("data").at("token").as_string()));
            secrets().insert(clients[i].session);
        } else {
            EXPECT_EQ(answers[i].body, kWrongCode);
        }
    }
    EXPECT_EQ(signed_in, 1);
    EXPECT_EQ(env.redis({"EXISTS", "c_user:" + phone}), "0");
    EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovik_talent_info"), "1");
}

// Simultaneous first logins of one phone number make one talent.
TEST_F(SmsLogin, SimultaneousFirstLoginsMakeOneTalent) {
    std::string phone = new_phone();
    ASSERT_EQ(send(phone).body, kSent);
    std::string code = sent_code(phone);
    secrets().insert(fakes_client::wx_identity("max#1").session_key);
    constexpr int kThreads = 5;  // the comparisons a code allows
    std::vector<harness::Client> clients(kThreads);
    std::vector<harness::HttpResponse> answers(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            answers[i] = clients[i].post("/brovik/c/p/sms-login", {{"code", "max#1"}, {"phone", phone}, {"vcode", code}});
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_EQ(answers[i].json().at("code").as_int64(), 0) << answers[i].body;
        secrets().insert(std::string(answers[i].json().at("data").at("token").as_string()));
        secrets().insert(clients[i].session);
    }
    EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovik_talent_info"), "1");
}

// The code's key given as session id is no session: reading does not stretch the code's
// 120 s, and a login with it stores its session elsewhere.
TEST_F(SmsLogin, SessionIdNamingTheCodeChangesNothing) {
    std::string phone = new_phone();
    ASSERT_EQ(send(phone).body, kSent);
    std::string code = sent_code(phone);
    for (bool as_cookie : {false, true}) {
        harness::Client c{"c_user:" + phone, "any-token", as_cookie};
        EXPECT_EQ(c.get("/brovik/c/t/g/is-login").json().at("code").as_int64(), 600);
        EXPECT_LE(std::stoll(env.redis({"TTL", "c_user:" + phone})), 120);
    }
    harness::Client c{"c_user:" + phone, ""};
    auto r = sms_login(c, "ned#1", phone, code);
    ASSERT_EQ(r.json().at("code").as_int64(), 0) << r.body;
    auto cookies = r.headers_named("Set-Cookie");
    ASSERT_EQ(cookies.size(), 1u);
    secrets().insert(cookies[0].substr(15, 32));
    EXPECT_NE(cookies[0].find("; Path=/; Max-Age=86400; HttpOnly; SameSite=Lax"), std::string::npos) << cookies[0];
    EXPECT_EQ(env.redis({"GET", "c_user:" + phone}), code);
    EXPECT_LE(std::stoll(env.redis({"TTL", "c_user:" + phone})), 120);
}

// Without Redis no comparison can be counted: the code is refused, WeChat is not called.
TEST_F(SmsLogin, RedisAwayRefusesTheCode) {
    int port = env.start_extra_server("[redis.default]\nhost = \"127.0.0.1\"\nport = " +
                                          std::to_string(harness::free_port()) + "\ntimeout_ms = 500\n",
                                      "sms-no-redis");
    long long calls = fakes_client::count("/sns/jscode2session");
    auto r = harness::http("POST", "/brovik/c/p/sms-login", R"({"code":"ola#1","phone":"13900000000","vcode":"123456"})",
                           {{"Content-Type", "application/json"}}, port);
    EXPECT_EQ(r.body, kWrongCode);
    EXPECT_EQ(fakes_client::count("/sns/jscode2session"), calls);
    env.stop_extra(port);
}

}  // namespace
