// The Kuaishou binding over HTTP against the real server, MariaDB, Redis, the Kuaishou fake
// and the real headless browser: the QR code, the consent redirect to /kuaishouauth, states
// that are forged or used, a failed exchange, concurrent bindings, the checks of a binding,
// the shop window, the sales figures, and the browsers the server keeps (per talent, in all,
// their lifetime, shutdown, no process left behind).
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <iterator>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "fakes_client.hpp"
#include "harness.hpp"

using harness::Env;

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using fakes_client::fake_call;

constexpr const char* kQrSrc =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
constexpr std::int64_t kDayMs = 86400000;

// ---------------------------------------------------------------- processes

struct Proc {
    int pid = 0, ppid = 0, pgid = 0;
    char state = '?';
    std::string comm;
};

std::vector<Proc> processes() {
    std::vector<Proc> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string text = harness::read_proc_file(std::string("/proc/") + e->d_name + "/stat");
        auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        Proc p;
        p.pid = std::atoi(e->d_name);
        p.comm = text.substr(open + 1, close - open - 1);
        std::istringstream rest(text.substr(close + 2));
        rest >> p.state >> p.ppid >> p.pgid;
        out.push_back(p);
    }
    ::closedir(d);
    return out;
}

// Every process below the server (zombies included).
std::vector<Proc> descendants(int root) {
    auto all = processes();
    std::set<int> tree{root};
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& p : all)
            if (tree.count(p.ppid) && !tree.count(p.pid)) {
                tree.insert(p.pid);
                grew = true;
            }
    }
    std::vector<Proc> out;
    for (const auto& p : all)
        if (p.pid != root && tree.count(p.pid)) out.push_back(p);
    return out;
}

// Browsers the server runs: its live children (each browser leads a process group of its own).
int open_browsers(int server) {
    int n = 0;
    for (const auto& p : descendants(server))
        if (p.ppid == server && p.pid == p.pgid && p.state != 'Z') ++n;
    return n;
}

// A condition about the server's processes or rows, asked every 100 ms (15 s at most unless told).
bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = 15s) {
    return harness::wait_until(cond, limit, 100ms);
}

std::string user_data_dir(int pid) {
    std::string all = harness::read_proc_file("/proc/" + std::to_string(pid) + "/cmdline");
    std::string arg;
    std::istringstream parts(all);
    while (std::getline(parts, arg, '\0'))
        if (arg.rfind("--user-data-dir=", 0) == 0) return arg.substr(16);
    return {};
}

// ---------------------------------------------------------------- the fake

void page(const json::object& order) { fake_call("POST", "/__fake/kuaishou/page", common::serialize(order)); }

std::string fake_code(const std::string& user, std::int64_t fan = 10) {
    auto r = fake_call("POST", "/__fake/kuaishou/code", common::serialize(json::object{{"user", user}, {"fan", fan}}));
    return std::string(r.json().at("code").as_string());
}

std::string fake_token(const std::string& user, std::int64_t fan = 10) {
    auto r = fake_call("POST", "/__fake/kuaishou/token", common::serialize(json::object{{"user", user}, {"fan", fan}}));
    return std::string(r.json().at("access_token").as_string());
}

void script_orders(std::int64_t status, json::array pages, std::optional<std::int64_t> time = std::nullopt) {
    json::object o{{"status", status}, {"pages", std::move(pages)}};
    if (time) o["time"] = *time;
    fake_call("POST", "/__fake/kuaishou/orders", common::serialize(o));
}

json::array order_calls() { return fake_call("GET", "/__fake/kuaishou/orders/calls").json().as_array(); }

// The state the server put into the last authorisation address it opened.
std::string last_state() {
    auto r = fake_call("GET", "/__fake/last?path=/oauth2/connect");
    std::string q(r.json().at("query").as_string());
    auto at = q.find("state=");
    return q.substr(at + 6, q.find('&', at) - at - 6);
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// ---------------------------------------------------------------- fixture

class Kuaishou : public fakes_client::SignInTest {
protected:
    std::set<std::string>& secrets() override {
        static std::set<std::string> s{"ks-test-secret", "ks-test-sign", "KSAT_", "KSRT_", "KSC_"};
        return s;
    }
    void SetUp() override {
        SignInTest::SetUp();
        env.sql("INSERT INTO brovik_talent_info (id, talent_wx_openid) VALUES ('200000001', 'o-1'), ('200000002', 'o-2')");
    }

    harness::HttpResponse callback(const std::string& query, int port = 0) {
        return harness::http("GET", "/kuaishouauth?" + query, "", {}, port);
    }

    // An earlier binding of the talent, with a token the fake accepts.
    std::string bind_directly(const std::string& talent, const std::string& user = "old", std::int64_t fan = 3,
                              const std::string& created = "NOW()") {
        std::string token = fake_token(user, fan);
        env.sql("INSERT INTO platform_kuaishou_user_info (open_id, platform_id, talent_id, code, access_token, "
                "refresh_token, nick_name, head_uri, fan, expired, sale_num_30day, sale_num_total, create_time, "
                "update_time) VALUES ('open-" + user + "', 4, '" + talent + "', 'old-code', '" + token +
                "', 'old-refresh', '" + user + "', 'https://img/" + user + "', " + std::to_string(fan) + ", 0, 0, 0, " +
                created + ", " + created + ")");
        return token;
    }

    std::vector<harness::Row> bindings() { return env.query("SELECT * FROM platform_kuaishou_user_info ORDER BY id"); }
};

// ---------------------------------------------------------------- authorisation

TEST_F(Kuaishou, ConsentRedirectStoresTheBindingAndClosesTheBrowser) {
    bind_directly("200000001", "earlier");
    page({{"consent", true}, {"delay_ms", 2000}, {"user", "alice"}, {"fan", 42}});
    auto c = env.login("200000001");
    auto r = c.get("/brovik/c/t/g/display-qrcode");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, std::string(R"({"code":0,"msg":"success","data":")") + kQrSrc + R"("})");
    std::string state = last_state();
    secrets().insert(state);
    EXPECT_EQ(state.size(), 32u);
    EXPECT_EQ(state.find("200000001"), std::string::npos) << "the state is no talent id";
    EXPECT_EQ(env.redis({"GET", "kuaishou_auth_state:" + state}), "200000001");
    ASSERT_EQ(open_browsers(env.server_pid()), 1);

    // the page sends the browser to /kuaishouauth; the binding replaces the earlier one
    ASSERT_TRUE(eventually([&] { return env.scalar("SELECT nick_name FROM platform_kuaishou_user_info") == "alice"; }));
    auto rows = bindings();
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows[0];
    EXPECT_EQ(row.str("talent_id"), "200000001");
    EXPECT_EQ(row.str("platform_id"), "4");
    EXPECT_EQ(row.str("fan"), "42");
    EXPECT_EQ(row.str("head_uri"), "https://img.fake-kuaishou.example/alice.jpg");
    EXPECT_EQ(row.str("open_id").rfind("ks_open_", 0), 0u);
    EXPECT_EQ(row.str("access_token").rfind("KSAT_", 0), 0u);
    EXPECT_EQ(row.str("refresh_token").rfind("KSRT_", 0), 0u);
    EXPECT_EQ(row.str("code").rfind("KSC_", 0), 0u);
    EXPECT_EQ(row.str("expired"), "0");
    EXPECT_EQ(row.str("create_time"), row.str("update_time"));
    EXPECT_EQ(env.redis({"EXISTS", "kuaishou_auth_state:" + state}), "0") << "the state is used up";

    // the callback closed the browser: no process is left, not even a zombie, nor its folder
    EXPECT_TRUE(eventually([&] { return descendants(env.server_pid()).empty(); }))
        << descendants(env.server_pid()).size() << " processes left";

    // the binding as the talent sees it: no token anywhere
    auto acc = c.get("/brovik/c/t/g/get-talent-account-kuaishou").json().as_object();
    EXPECT_EQ(acc.at("code").as_int64(), 0);
    auto first = acc.at("data").as_array().at(0).as_object();
    EXPECT_EQ(first.at("access_token").as_string(), "");
    EXPECT_EQ(first.at("refresh_token").as_string(), "");
    EXPECT_EQ(first.at("code").as_string(), "");
    EXPECT_EQ(first.at("nick_name").as_string(), "alice");
    auto check = c.get("/brovik/c/t/g/check-account");
    EXPECT_EQ(check.json().at("code").as_int64(), 0);
    EXPECT_EQ(check.body.find("KSAT_"), std::string::npos);
    EXPECT_EQ(check.json().at("data").at("id").as_int64(), std::stoll(row.str("id")));

    // replaying the state with a fresh code changes nothing
    auto replay = callback("code=" + fake_code("mallory") + "&state=" + state);
    EXPECT_EQ(replay.status, 400);
    EXPECT_EQ(replay.body, R"("invalid state")");
    auto after = bindings();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].str("id"), row.str("id"));
    EXPECT_EQ(after[0].str("access_token"), row.str("access_token"));
}

TEST_F(Kuaishou, ForgedOrMissingStateChangesNothing) {
    std::string token = bind_directly("200000001");
    long long exchanges = fakes_client::count("/oauth2/access_token");
    for (const std::string& q : {"code=" + fake_code("mallory") + "&state=200000001",          // a talent id
                                 "code=" + fake_code("mallory") + "&state=" + harness::random_hex(16),  // unknown
                                 "code=" + fake_code("mallory"), std::string("state=") + harness::random_hex(16),
                                 "code=x&state=" + harness::random_hex(16) + "%27%20or%201%3D1"}) {
        for (const char* method : {"GET", "POST"}) {
            auto r = harness::http(method, "/kuaishouauth?" + q);
            EXPECT_EQ(r.status, 400) << method << " " << q;
        }
    }
    EXPECT_EQ(fakes_client::count("/oauth2/access_token"), exchanges) << "no code was exchanged";
    auto rows = bindings();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].str("access_token"), token);
}

TEST_F(Kuaishou, FailedExchangeKeepsTheEarlierBinding) {
    std::string token = bind_directly("200000001");
    auto c = env.login("200000001");
    ASSERT_EQ(c.get("/brovik/c/t/g/display-qrcode").json().at("code").as_int64(), 0);
    std::string state = last_state();
    secrets().insert(state);

    // a code Kuaishou does not know
    auto bad = callback("code=not-a-code&state=" + state);
    EXPECT_EQ(bad.status, 500);
    EXPECT_TRUE(eventually([&] { return env.log_text().find("授权结果出错了") != std::string::npos; }, 3s));
    auto rows = bindings();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].str("access_token"), token);
    // the state is used up, and its browser closes
    EXPECT_EQ(callback("code=" + fake_code("alice") + "&state=" + state).status, 400);
    EXPECT_TRUE(eventually([&] { return descendants(env.server_pid()).empty(); }));

    // tokens, but no user information
    ASSERT_EQ(c.get("/brovik/c/t/g/display-qrcode").json().at("code").as_int64(), 0);
    state = last_state();
    secrets().insert(state);
    fakes_client::mode({{"service", "kuaishou"}, {"path", "/openapi/user_info"}, {"mode", "errcode"}});
    auto no_info = callback("code=" + fake_code("alice") + "&state=" + state);
    EXPECT_EQ(no_info.status, 500);
    EXPECT_TRUE(eventually([&] { return env.log_text().find("获取用户信息出错了") != std::string::npos; }, 3s));
    rows = bindings();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].str("access_token"), token);
}

// A binding that cannot be stored is a failed callback: status 500 and a log line, the
// talent unbound (the old binding is not kept half-replaced).
TEST_F(Kuaishou, ABindingNotStoredIsAFailedCallback) {
    std::string token = bind_directly("200000001");
    const std::string state = harness::random_hex(16);
    env.redis({"SETEX", "kuaishou_auth_state:" + state, "300", "200000001"});
    env.sql("DROP TRIGGER IF EXISTS fail_binding");
    env.sql("CREATE TRIGGER fail_binding BEFORE INSERT ON platform_kuaishou_user_info FOR EACH ROW "
            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by test'");
    auto r = callback("code=" + fake_code("alice") + "&state=" + state);
    env.sql("DROP TRIGGER fail_binding");
    EXPECT_EQ(r.status, 500);
    EXPECT_TRUE(eventually([&] { return env.log_text().find("/kuaishouauth: binding not stored") != std::string::npos; }, 3s));
    auto rows = bindings();
    ASSERT_EQ(rows.size(), 1u);  // the transaction kept the earlier binding
    EXPECT_EQ(rows[0].str("access_token"), token);
}

TEST_F(Kuaishou, ConcurrentBindingsOfOneTalentLeaveOneRow) {
    bind_directly("200000001");
    for (int round = 0; round < 6; ++round) {
        if (round % 2) env.sql("DELETE FROM platform_kuaishou_user_info");  // a first binding, too
        std::vector<std::string> states, codes;
        for (int i = 0; i < 3; ++i) {
            states.push_back(harness::random_hex(16));
            codes.push_back(fake_code("user" + std::to_string(i)));
            env.redis({"SETEX", "kuaishou_auth_state:" + states.back(), "300", "200000001"});
        }
        std::vector<harness::HttpResponse> answers(3);
        std::vector<std::thread> threads;
        for (int i = 0; i < 3; ++i)
            threads.emplace_back([&, i] { answers[i] = callback("code=" + codes[i] + "&state=" + states[i]); });
        for (auto& t : threads) t.join();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(answers[i].status, 200) << "round " << round << " callback " << i;
            EXPECT_EQ(answers[i].body.find("\"error\""), std::string::npos) << "every binding was saved: " << answers[i].body;
        }
        EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM platform_kuaishou_user_info WHERE talent_id = '200000001'"), "1")
            << "round " << round;
    }
}

TEST_F(Kuaishou, CheckNewAccountWithinThreeSeconds) {
    auto c = env.login("200000001");
    EXPECT_EQ(c.get("/brovik/c/t/g/check-new-account").body,
              R"({"code":-2,"msg":"platform_kuaishou_user_info query failed","data":null})");
    bind_directly("200000001", "fresh", 1, "NOW() - INTERVAL 2 SECOND");
    EXPECT_EQ(c.get("/brovik/c/t/g/check-new-account").body, R"({"code":0,"msg":"success","data":null})");
    env.sql("UPDATE platform_kuaishou_user_info SET create_time = NOW() - INTERVAL 5 SECOND");
    EXPECT_EQ(c.get("/brovik/c/t/g/check-new-account").body, R"({"code":-20,"msg":"No valid data found","data":null})");
}

TEST_F(Kuaishou, OperationsWithoutBinding) {
    auto c = env.login("200000001");
    struct Case {
        const char* path;
        const char* body;
    } cases[] = {
        {"check-account", R"({"code":-1,"msg":"Query failed","data":null})"},
        {"check-token-exp", R"({"code":-2,"msg":"accessToken过期","data":null})"},
        {"get-talent-account-kuaishou", R"({"code":-3,"msg":"未绑定任何平台","data":null})"},
        {"add-window?product_id=123", R"({"code":-3,"msg":"未開通、商品不存在或已下线","data":null})"},
        {"get-kuaishou-fans-num", R"({"code":-3,"msg":"获取快手用户信息出错","data":null})"},
        {"query-sales-for30-days", R"({"code":0,"msg":"获取30天销售量成功","data":0})"},
        {"query-sales-for90-days", R"({"code":0,"msg":"获取30天销售量成功","data":0})"},
        {"query-ok-sale-num", R"({"code":0,"msg":"获取30天销售量成功","data":0})"},
    };
    for (const auto& k : cases) EXPECT_EQ(c.get(std::string("/brovik/c/t/g/") + k.path).body, k.body) << k.path;
    EXPECT_TRUE(order_calls().empty());
    // without a login the routes are closed
    harness::Client anon;
    EXPECT_EQ(anon.get("/brovik/c/t/g/display-qrcode").body, R"({"code":600,"msg":"请重新登录"})");
}

TEST_F(Kuaishou, UserInformationOfTheBinding) {
    bind_directly("200000001", "bob", 77);
    auto c = env.login("200000001");
    EXPECT_EQ(c.get("/brovik/c/t/g/check-token-exp").body,
              R"({"code":0,"msg":"success","data":{"result":1,"error_msg":"","user_info":{"name":"bob","sex":"F",)"
              R"("fan":77,"follow":7,"head":"https://img.fake-kuaishou.example/bob.jpg",)"
              R"("bigHead":"https://img.fake-kuaishou.example/bob-big.jpg","city":"杭州"}}})");
    EXPECT_EQ(c.get("/brovik/c/t/g/get-kuaishou-fans-num").body,
              R"({"code":0,"msg":"获取快手用户信息成功","data":{"name":"bob","sex":"F","fan":77,"follow":7,)"
              R"("head":"https://img.fake-kuaishou.example/bob.jpg",)"
              R"("bigHead":"https://img.fake-kuaishou.example/bob-big.jpg","city":"杭州"}})");
    EXPECT_NE(env.stdout_text().find("获取粉丝接口"), std::string::npos);

    // a token Kuaishou no longer accepts
    env.sql("UPDATE platform_kuaishou_user_info SET access_token = 'KSAT_expired'");
    EXPECT_EQ(c.get("/brovik/c/t/g/check-account").body, R"({"code":-2,"msg":"accessToken过期","data":null})");
    EXPECT_EQ(c.get("/brovik/c/t/g/check-token-exp").body, R"({"code":-2,"msg":"accessToken过期","data":null})");
}

// ---------------------------------------------------------------- shop window

TEST_F(Kuaishou, AddWindowSendsASignedCall) {
    std::string token = bind_directly("200000001");
    auto c = env.login("200000001");
    EXPECT_EQ(c.get("/brovik/c/t/g/add-window?product_id=9007199254740993").body,
              R"({"code":0,"msg":"加入橱窗成功","data":{"result":1,"msg":"成功","error_msg":"SUCCESS","code":"1",)"
              R"("data":[{"result":1,"itemId":9007199254740993,"errorMsg":""}],"sub_msg":"","sub_code":""}})");
    auto last = fake_call("GET", "/__fake/last?path=/open/distribution/selection/pick").json().as_object();
    std::string q(last.at("query").as_string());
    EXPECT_NE(q.find("param=%7B%22itemIds%22%3A%5B9007199254740993%5D%7D"), std::string::npos) << q;
    EXPECT_EQ(q.rfind("appkey=ks-test-app&access_token=" + token + "&method=open.distribution.selection.pick&param=", 0),
              0u)
        << q;

    // an item id that is no number never reaches Kuaishou's JSON
    long long calls = fakes_client::count("/open/distribution/selection/pick");
    for (const char* bad : {"", "12a", "1,2", "1%5D%7D", "-5", "99999999999999999999999"})
        EXPECT_EQ(c.get(std::string("/brovik/c/t/g/add-window?product_id=") + bad).json().at("code").as_int64(), -3)
            << bad;
    EXPECT_EQ(fakes_client::count("/open/distribution/selection/pick"), calls);
}

TEST_F(Kuaishou, WrongSignSecretIsRefusedByTheShop) {
    bind_directly("200000001");
    std::string fk = env.fakes_url();
    int port = env.start_extra_server("[kuaishou]\napp_id = \"ks-test-app\"\napp_secret = \"ks-test-secret\"\n"
                                      "sign_secret = \"not-the-sign-secret\"\nopen_base = \"" + fk + "\"\nshop_base = \"" +
                                          fk + "\"\nauth_base = \"" + fk + "\"\n"
                                          "redirect_uri = \"http://127.0.0.1:0/kuaishouauth\"\n",
                                      "wrong-sign");
    auto c = env.login("200000001");
    auto r = harness::http("GET", "/brovik/c/t/g/add-window?product_id=5", "",
                           {{"brovik_session", c.session}, {"Token", c.token}}, port);
    EXPECT_EQ(r.body, R"({"code":-3,"msg":"未開通、商品不存在或已下线","data":null})");
    EXPECT_EQ(fakes_client::count("/open/distribution/selection/pick"), 1);  // it was called, and refused
    env.stop_extra(port);
}

// ---------------------------------------------------------------- sales figures

TEST_F(Kuaishou, SalesCountEveryProductOnce) {
    bind_directly("200000001");
    auto c = env.login("200000001");
    std::int64_t yesterday = now_ms() - kDayMs;  // inside the last window of both periods
    // status 30: one page, two orders of 1 and 2 items
    script_orders(30, {json::object{{"orders", json::array{json::array{1}, json::array{2}}}}}, yesterday);
    // status 50: two pages; the first page's last product (num 2) counts once
    script_orders(50,
                  {json::object{{"orders", json::array{json::array{1, 2}}}}, json::object{{"orders", json::array{json::array{4}}}}},
                  yesterday);
    script_orders(60, {json::object{{"orders", json::array{json::array{5}}}}}, yesterday);
    EXPECT_EQ(c.get("/brovik/c/t/g/query-sales-for30-days").body, R"({"code":0,"msg":"获取30天销售量成功","data":15})");
    EXPECT_EQ(c.get("/brovik/c/t/g/query-sales-for90-days").body, R"({"code":0,"msg":"获取30天销售量成功","data":15})");
    EXPECT_EQ(c.get("/brovik/c/t/g/query-ok-sale-num").body, R"({"code":0,"msg":"获取30天销售量成功","data":5})");
}

// A figure any of whose calls failed is no figure: a failed page among good ones, an answer
// whose code is not "1", Kuaishou unreachable or answering errors. The calls stop there.
TEST_F(Kuaishou, SalesFigureWithAFailedCallFails) {
    bind_directly("200000001");
    auto c = env.login("200000001");
    const std::string failed = R"({"code":-3,"msg":"获取快手销售量出错","data":null})";
    const std::string list = "/open/distribution/cps/distributor/order/cursor/list";
    std::int64_t yesterday = now_ms() - kDayMs;
    script_orders(30, {json::object{{"orders", json::array{json::array{1}}}}}, yesterday);

    // status 60 of the last window: a good page, then a failing one
    for (const auto& second : {json::object{{"fail", true}}, json::object{{"code", "0"}, {"msg", "busy"}}}) {
        script_orders(60, {json::object{{"orders", json::array{json::array{5}}}}, second}, yesterday);
        for (const char* figure : {"query-sales-for30-days", "query-sales-for90-days", "query-ok-sale-num"})
            EXPECT_EQ(c.get(std::string("/brovik/c/t/g/") + figure).body, failed) << figure << " " << common::serialize(second);
    }
    EXPECT_NE(env.stdout_text().find("Error calling Corderlist: FAIL"), std::string::npos);
    EXPECT_NE(env.stdout_text().find("Corderlist response error: busy"), std::string::npos);

    // Kuaishou answering 503, not answering, answering no JSON: the first call fails the figure
    struct Case {
        json::object order;
    } cases[] = {
        {{{"service", "kuaishou"}, {"mode", "status"}, {"status", 503}}},
        {{{"service", "kuaishou"}, {"mode", "drop"}}},
        {{{"service", "kuaishou"}, {"mode", "nonjson"}}},
    };
    for (const auto& k : cases) {
        fakes_client::reset();
        bind_directly("200000002");
        auto other = env.login("200000002");
        fakes_client::mode(k.order);
        for (const char* figure : {"query-sales-for30-days", "query-sales-for90-days", "query-ok-sale-num"})
            EXPECT_EQ(other.get(std::string("/brovik/c/t/g/") + figure).body, failed) << figure << " " << common::serialize(k.order);
        EXPECT_EQ(fakes_client::count(list), 3) << "one call per figure: " << common::serialize(k.order);
        env.sql("DELETE FROM platform_kuaishou_user_info WHERE talent_id = '200000002'");
    }
}

TEST_F(Kuaishou, SalesWindowsCoverThirtyAndNinetyDays) {
    bind_directly("200000001");
    auto c = env.login("200000001");
    // sold 60 days ago: in the 90-day figures only
    script_orders(60, {json::object{{"orders", json::array{json::array{3}}}}}, now_ms() - 60 * kDayMs);
    EXPECT_EQ(c.get("/brovik/c/t/g/query-sales-for30-days").json().at("data").as_int64(), 0);
    auto calls30 = order_calls();
    EXPECT_EQ(c.get("/brovik/c/t/g/query-sales-for90-days").json().at("data").as_int64(), 3);
    auto calls_all = order_calls();
    EXPECT_EQ(c.get("/brovik/c/t/g/query-ok-sale-num").json().at("data").as_int64(), 3);
    auto calls_ok = order_calls();

    // 30 days: 5 windows x 3 statuses; 90 days: 13 windows x 3; the OK figure: 13 windows of status 60
    ASSERT_EQ(calls30.size(), 15u);
    ASSERT_EQ(calls_all.size(), 15u + 39u);
    ASSERT_EQ(calls_ok.size(), 15u + 39u + 13u);
    auto windows = [](const json::array& calls, std::size_t from, std::size_t to, std::int64_t status) {
        std::vector<std::pair<std::int64_t, std::int64_t>> w;
        for (std::size_t i = from; i < to; ++i) {
            const auto& o = calls[i].as_object();
            if (o.at("cpsOrderStatus").as_int64() != status) continue;
            EXPECT_EQ(o.at("pageSize").as_int64(), 100);
            EXPECT_EQ(o.at("sortType").as_int64(), 1);
            EXPECT_EQ(o.at("queryType").as_int64(), 1);
            w.emplace_back(o.at("beginTime").as_int64(), o.at("endTime").as_int64());
        }
        return w;
    };
    auto check = [&](const std::vector<std::pair<std::int64_t, std::int64_t>>& w, int days, std::int64_t last_days) {
        ASSERT_FALSE(w.empty());
        std::int64_t now = w.back().second;
        EXPECT_NEAR(static_cast<double>(now), static_cast<double>(now_ms()), 60000.0);
        EXPECT_EQ(w.front().first, now - days * kDayMs);
        for (std::size_t i = 0; i + 1 < w.size(); ++i) {
            EXPECT_EQ(w[i].second, w[i + 1].first) << "windows meet";
            EXPECT_EQ(w[i].second - w[i].first, 7 * kDayMs);
        }
        EXPECT_EQ(w.back().second - w.back().first, last_days * kDayMs);
    };
    for (std::int64_t status : {30, 50, 60}) {
        auto w30 = windows(calls30, 0, 15, status);
        EXPECT_EQ(w30.size(), 5u);
        check(w30, 30, 2);
        auto w90 = windows(calls_all, 15, 54, status);
        EXPECT_EQ(w90.size(), 13u);
        check(w90, 90, 6);
    }
    auto ok = windows(calls_ok, 54, 67, 60);
    EXPECT_EQ(ok.size(), 13u);
    check(ok, 90, 6);
    EXPECT_TRUE(windows(calls_ok, 54, 67, 30).empty());
}

// ---------------------------------------------------------------- a slow Kuaishou

void slow(const json::object& order) { fake_call("POST", "/__fake/kuaishou/slow", common::serialize(order)); }
std::int64_t held() { return fake_call("GET", "/__fake/kuaishou/slow").json().at("held").as_int64(); }

// Lets every held call go when the test ends, whatever happened (declared after the
// requests waiting on them, so that it runs first).
struct ReleaseOnExit {
    ~ReleaseOnExit() { slow({{"hold", false}, {"delay_ms", 0}}); }
};

harness::HttpResponse get_as(const harness::Client& c, const std::string& path, int port) {
    return harness::http("GET", path, "", {{"brovik_session", c.session}, {"Token", c.token}}, port);
}

// Four sales figures wait on a Kuaishou that does not answer; they are all the server lets
// wait on it: a fifth fails at once, and the other routes keep answering on the workers
// left. The slots come back when the requests end.
TEST_F(Kuaishou, SlowKuaishouHoldsOnlyItsShareOfTheWorkers) {
    const int port = env.start_extra_server("[server]\nworkers = 5\n[kuaishou]\nmax_waiting_requests = 4\n"
                                            "[outbound]\ntotal_timeout_ms = 60000\nrequest_deadline_ms = 60000\n",
                                            "slow-kuaishou");
    std::vector<harness::Client> talents;
    for (int i = 0; i < 5; ++i) {
        std::string id = "20000010" + std::to_string(i);
        bind_directly(id, "u" + std::to_string(i));
        talents.push_back(env.login(id));
    }
    const std::string sales = "/brovik/c/t/g/query-sales-for30-days";
    std::vector<std::future<harness::HttpResponse>> waiting;
    ReleaseOnExit release;
    slow({{"hold", true}});
    for (int i = 0; i < 4; ++i)
        waiting.push_back(std::async(std::launch::async, [&, i] { return get_as(talents[i], sales, port); }));
    ASSERT_TRUE(eventually([] { return held() == 4; }, 20s)) << "held: " << held();

    // a fifth is refused without waiting on Kuaishou
    // (a request still waiting when the test gives up is let go, so the test ends)
    auto answered = [](auto& f) {
        if (f.wait_for(20s) == std::future_status::ready) return true;
        slow({{"hold", false}});
        return false;
    };
    auto fifth = std::async(std::launch::async, [&] { return get_as(talents[4], sales, port); });
    ASSERT_TRUE(answered(fifth)) << "the fifth sales request waits";
    EXPECT_EQ(fifth.get().body, R"({"code":-3,"msg":"获取快手销售量出错","data":null})");
    EXPECT_EQ(held(), 4);

    // other routes answer while the four still wait
    auto info = std::async(std::launch::async, [&] { return harness::http("GET", "/brovik/c/g/get-info-tables", "", {}, port); });
    auto login = std::async(std::launch::async, [&] { return get_as(talents[4], "/brovik/c/t/g/is-login", port); });
    ASSERT_TRUE(answered(info)) << "get-info-tables waits";
    ASSERT_TRUE(answered(login)) << "is-login waits";
    auto info_answer = info.get();
    EXPECT_EQ(info_answer.status, 200);
    EXPECT_EQ(info_answer.json().at("code"), 0) << info_answer.body;
    EXPECT_EQ(login.get().body, harness::kLoggedIn);
    for (auto& w : waiting) EXPECT_NE(w.wait_for(0s), std::future_status::ready) << "a held request has answered";
    EXPECT_EQ(held(), 4);

    // let Kuaishou answer: the four count (nothing sold), and their slots are free again
    slow({{"hold", false}});
    for (auto& w : waiting) EXPECT_EQ(w.get().body, R"({"code":0,"msg":"获取30天销售量成功","data":0})");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(get_as(talents[i], sales, port).json().at("code"), 0) << i;
    env.stop_extra(port);
}

// All the outside calls of a request end by one deadline: a call that is not answered is
// cut off at it, and calls that each answer in time stop when together they pass it.
TEST_F(Kuaishou, SalesFigurePastTheDeadlineFails) {
    const int port = env.start_extra_server("[outbound]\ntotal_timeout_ms = 60000\nrequest_deadline_ms = 1500\n",
                                            "ks-deadline");
    bind_directly("200000001");
    auto c = env.login("200000001");
    const std::string failed = R"({"code":-3,"msg":"获取快手销售量出错","data":null})";
    ReleaseOnExit release;

    // the first call is never answered: the figure fails while Kuaishou still holds that call
    slow({{"hold", true}});
    EXPECT_EQ(get_as(c, "/brovik/c/t/g/query-sales-for30-days", port).body, failed);
    EXPECT_EQ(held(), 1) << "the answer came before Kuaishou's";
    const std::string printed = env.extra_output("ks-deadline");
    EXPECT_NE(printed.find("Error calling Corderlist: time for outside calls of the request is up"), std::string::npos);

    // each call answers after 400 ms: 15 of them (6 s) do not fit in the 1.5 s
    slow({{"hold", false}, {"delay_ms", 400}});
    const std::string list = "/open/distribution/cps/distributor/order/cursor/list";
    const long long before = fakes_client::count(list);
    EXPECT_EQ(get_as(c, "/brovik/c/t/g/query-sales-for30-days", port).body, failed);
    EXPECT_LT(fakes_client::count(list) - before, 15);
    env.stop_extra(port);
}

// ---------------------------------------------------------------- browsers the server keeps

TEST_F(Kuaishou, BrowserLimitsLifetimeAndShutdown) {
    int port = env.start_extra_server("[browser]\nmax_open = 2\nlifetime = 6\npage_timeout = 8\n", "browsers");
    int server = env.server_pid(port);
    auto as = [&](const std::string& talent) {
        auto c = env.login(talent);
        return [c, port](const std::string& path) {
            return harness::http("GET", path, "", {{"brovik_session", c.session}, {"Token", c.token}}, port).json();
        };
    };
    auto a = as("200000001"), b = as("200000002"), third = as("200000003");

    // one browser per talent: a second QR code closes the first browser
    ASSERT_EQ(a("/brovik/c/t/g/display-qrcode").at("code").as_int64(), 0);
    ASSERT_EQ(open_browsers(server), 1);
    int first_pid = 0;
    for (const auto& p : descendants(server))
        if (p.ppid == server) first_pid = p.pid;
    std::string first_dir = user_data_dir(first_pid);
    ASSERT_FALSE(first_dir.empty());
    ASSERT_TRUE(std::filesystem::exists(first_dir));
    ASSERT_EQ(a("/brovik/c/t/g/display-qrcode").at("code").as_int64(), 0);
    EXPECT_EQ(open_browsers(server), 1);
    EXPECT_FALSE(std::filesystem::exists(first_dir)) << "its folder went with it";
    EXPECT_EQ(::kill(first_pid, 0), -1) << "the first browser was reaped";

    // two in all: a third talent gets a failure and opens nothing
    ASSERT_EQ(b("/brovik/c/t/g/display-qrcode").at("code").as_int64(), 0);
    EXPECT_EQ(open_browsers(server), 2);
    auto refused = third("/brovik/c/t/g/display-qrcode").as_object();
    EXPECT_EQ(refused.at("code").as_int64(), -2);
    EXPECT_EQ(refused.at("msg").as_string(), "too many authorisations at once, try again later");
    EXPECT_EQ(open_browsers(server), 2);

    // after their lifetime the browsers close, and nothing stays behind
    EXPECT_TRUE(eventually([&] { return descendants(server).empty(); }, 20s));
    ASSERT_EQ(third("/brovik/c/t/g/display-qrcode").at("code").as_int64(), 0);

    // a page whose QR code never shows fails the call within the bound and closes its browser
    page({{"qr", "none"}});
    auto start = std::chrono::steady_clock::now();
    auto none = a("/brovik/c/t/g/display-qrcode").as_object();
    EXPECT_EQ(none.at("code").as_int64(), -4);
    EXPECT_EQ(none.at("msg").as_string(), "element not found");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    // a QR code that appears a moment after the page has loaded is found
    page({{"qr", "late"}});
    auto late = a("/brovik/c/t/g/display-qrcode").as_object();
    EXPECT_EQ(late.at("code").as_int64(), 0);
    EXPECT_EQ(late.at("data").as_string(), kQrSrc);

    // shutdown closes what is still open
    std::vector<int> pids;
    for (const auto& p : descendants(server)) pids.push_back(p.pid);
    ASSERT_FALSE(pids.empty());
    EXPECT_EQ(env.stop_extra(port), 0);
    EXPECT_TRUE(eventually([&] {
        for (int pid : pids)
            if (::kill(pid, 0) == 0) return false;
        return true;
    }, 5s)) << "a browser process outlived the server";
}

TEST_F(Kuaishou, BrowserThatCannotStartOrLoad) {
    std::string fk = env.fakes_url();
    int no_binary = env.start_extra_server("[browser]\npath = \"/nonexistent/chromium-headless-shell\"\n", "no-binary");
    int refused = env.start_extra_server("[kuaishou]\napp_id = \"ks-test-app\"\napp_secret = \"ks-test-secret\"\n"
                                         "sign_secret = \"ks-test-sign\"\nopen_base = \"" + fk + "\"\nshop_base = \"" + fk +
                                             "\"\nauth_base = \"http://127.0.0.1:" + std::to_string(harness::free_port()) +
                                             "\"\nredirect_uri = \"http://127.0.0.1:0/kuaishouauth\"\n",
                                         "no-page");
    auto c = env.login("200000001");
    auto states = [&] { return env.redis({"EVAL", "return #redis.call('keys', ARGV[1])", "0", "kuaishou_auth_state:*"}); };
    std::string states_before = states();
    auto qr = [&](int port) {
        return harness::http("GET", "/brovik/c/t/g/display-qrcode", "", {{"brovik_session", c.session}, {"Token", c.token}},
                             port)
            .body;
    };
    EXPECT_EQ(qr(no_binary), R"({"code":-4,"msg":"browser start failed: No such file or directory","data":null})");
    EXPECT_EQ(qr(refused), R"({"code":-4,"msg":"page load error net::ERR_CONNECTION_REFUSED","data":null})");
    EXPECT_TRUE(eventually([&] { return descendants(env.server_pid(refused)).empty(); }, 5s));
    // the failed calls left no state behind
    EXPECT_EQ(states(), states_before);
    // and took no slot: the calls can be repeated as often as wanted
    for (int i = 0; i < 9; ++i) EXPECT_EQ(qr(no_binary).find("\"code\":-4"), 1u);
    env.stop_extra(no_binary);
    env.stop_extra(refused);
}

// One browser per talent, counted from the request: while one talent asks for QR codes eight
// at a time, each new one killing the talent's browser that is still starting, another talent
// gets its code every time; the storm leaves one browser of its talent open.
TEST_F(Kuaishou, OneTalentsQrCodeStormLeavesRoomForAnother) {
    int port = env.start_extra_server("[browser]\nmax_open = 8\npage_timeout = 15\n", "qr-storm");
    int server = env.server_pid(port);
    page({{"qr", "late"}});  // each start takes a second more, so the storm's starts overlap
    auto storm_talent = env.login("200000011"), other = env.login("200000012");
    auto qr = [port](const harness::Client& c) {
        return harness::http("GET", "/brovik/c/t/g/display-qrcode", "", {{"brovik_session", c.session}, {"Token", c.token}},
                             port);
    };
    std::atomic<bool> stop{false};
    std::atomic<int> storm_calls{0};
    std::vector<std::thread> storm;
    for (int i = 0; i < 8; ++i)
        storm.emplace_back([&] {
            while (!stop) {
                auto r = qr(storm_talent).json().as_object();
                const auto code = r.at("code").as_int64();
                // a call whose browser a newer one replaced says so; none is refused for room
                EXPECT_TRUE(code == 0 || code == -5) << common::serialize(r);
                ++storm_calls;
            }
        });
    struct Join {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~Join() {
            stop = true;
            for (auto& t : threads) t.join();
        }
    } join{stop, storm};
    ASSERT_TRUE(eventually([&] { return storm_calls >= 8; }, 60s));
    for (int i = 0; i < 3; ++i) {
        auto r = qr(other).json().as_object();
        EXPECT_EQ(r.at("code").as_int64(), 0) << common::serialize(r);
        // a replaced browser is killed at once and gone a few milliseconds later: one caught
        // while it dies may stand beside the eight, a ninth that lives never does
        EXPECT_TRUE(eventually([&] { return open_browsers(server) <= 8; }, 2s)) << open_browsers(server);
    }
    stop = true;
    for (auto& t : storm) t.join();
    storm.clear();
    // the storm's talent keeps the browser of its last code only, the other talent its own
    EXPECT_TRUE(eventually([&] { return open_browsers(server) == 2; }, 20s)) << open_browsers(server);
    page({{"qr", "shown"}});
    env.stop_extra(port);
}

}  // namespace
