// What operators use: the admin listener (health, readiness, metrics) and the access log.
// Readiness with the database or Redis stopped is in dependencies_test.cpp.
#include <gtest/gtest.h>


#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "fakes_client.hpp"
#include "harness.hpp"

using harness::Env;
using harness::raw_exchange;
using harness::k600;
using harness::http;

namespace {


// A server of the test's own with the admin listener on a free port.
struct AdminServer {
    int port = 0, admin = 0;
    explicit AdminServer(const std::string& tag, const std::string& extra = "") {
        admin = harness::free_port();
        port = Env::get().start_extra_server(
            "[admin]\naddress = \"127.0.0.1:" + std::to_string(admin) + "\"\n" + extra, tag);
    }
    ~AdminServer() { Env::get().stop_extra(port); }
    harness::HttpResponse get(const std::string& path) { return http("GET", path, "", {}, admin); }
};

double value(const std::map<std::string, double>& s, const std::string& key) {
    auto it = s.find(key);
    return it == s.end() ? 0 : it->second;
}


}  // namespace

TEST(Admin, HealthAndReadinessOnTheAdminPortOnly) {
    AdminServer s("admin-health");
    auto health = s.get("/healthz");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok\n");
    auto ready = s.get("/readyz");
    EXPECT_EQ(ready.status, 200) << ready.body;
    EXPECT_EQ(ready.body, "ok\n");
    EXPECT_EQ(s.get("/nope").status, 404);
    EXPECT_EQ(s.get("/brovik/c/t/g/is-login").status, 404);  // the admin port serves no API

    for (const char* path : {"/healthz", "/readyz", "/metrics"}) {
        auto pub = http("GET", path, "", {}, s.port);
        EXPECT_EQ(pub.status, 404) << path;
        EXPECT_EQ(pub.body.find("talent_"), std::string::npos) << path;
    }

    // An admin address that cannot be bound stops the server with a message naming it.
    int busy = s.admin;
    EXPECT_THROW(Env::get().start_extra_server("[admin]\naddress = \"127.0.0.1:" + std::to_string(busy) + "\"\n",
                                               "admin-busy"),
                 std::runtime_error);
    const std::string said = Env::get().extra_output("admin-busy");
    EXPECT_NE(said.find("admin listener on 127.0.0.1:" + std::to_string(busy)), std::string::npos) << said;
}

TEST(Admin, MetricsFollowTheTextFormatAndCountExactlyTheCallsMade) {
    auto& env = Env::get();
    AdminServer s("admin-metrics", "[database.default]\nhost = \"127.0.0.1\"\nport = " +
                                       std::to_string(std::stoi(std::getenv("MYSQL_PORT"))) + "\nuser = \"" +
                                       std::getenv("MYSQL_USER") + "\"\npassword = \"" + std::getenv("MYSQL_PASSWORD") +
                                       "\"\nname = \"" + env.db_name() + "\"\npool_size = 5\n");
    auto first = s.get("/metrics");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");

    // Every family is announced by HELP and TYPE before its samples, names follow the format's
    // rules, counters end in _total, and every sample belongs to an announced family.
    std::map<std::string, std::string> types;
    std::istringstream in(first.body);
    std::string line;
    std::regex help(R"(# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) .+)"), type(R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram))");
    std::string announced;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, help)) {
            announced = m[1];
            continue;
        }
        if (std::regex_match(line, m, type)) {
            ASSERT_EQ(m[1], announced) << line;
            types[m[1]] = m[2];
            if (m[2] == "counter") {
                EXPECT_TRUE(announced.ends_with("_total")) << announced;
            }
            continue;
        }
        ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{.*\})? [-+0-9.eE]+)")))
            << line;
        std::string name = m[1];
        EXPECT_TRUE(name == announced || name.rfind(announced + "_", 0) == 0) << name << " outside " << announced;
    }
    for (const char* fam : {"talent_http_requests_total", "talent_http_request_duration_seconds",
                            "talent_http_requests_in_flight", "talent_db_pool_size", "talent_db_pool_in_use_connections",
                            "talent_db_pool_waits_total", "talent_redis_errors_total", "talent_outbound_requests_total"})
        EXPECT_TRUE(types.count(fam)) << fam;
    EXPECT_EQ(types["talent_http_request_duration_seconds"], "histogram");

    auto before = harness::metric_samples(first.body);
    // The calls: three refused logins, two unknown paths (one with a query that must not
    // become a label), one dictionary read, one SMS code sent through the gateway.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(http("GET", "/brovik/c/t/g/is-login", "", {}, s.port).body, k600);
    EXPECT_EQ(http("GET", "/nope-" + harness::random_hex(3), "", {}, s.port).status, 404);
    EXPECT_EQ(http("GET", "/nope?x=" + harness::random_hex(3), "", {}, s.port).status, 404);
    EXPECT_EQ(http("GET", "/brovik/c/g/get-info-tables", "", {}, s.port).status, 200);
    // a preflight of a POST route counts under that route
    EXPECT_EQ(http("OPTIONS", "/brovik/c/t/p/withdraw", "", {{"Origin", "X"}}, s.port).status, 200);
    std::string phone = "137";
    for (unsigned char ch : harness::random_hex(4)) phone.push_back(static_cast<char>('0' + ch % 10));
    auto sms = http("POST", "/brovik/c/p/send-sms-code", R"({"phone":")" + phone + R"("})",
                    {{"Content-Type", "application/json"}}, s.port);
    EXPECT_EQ(sms.json().at("code").as_int64(), 1) << sms.body;

    auto after_text = s.get("/metrics").body;
    auto after = harness::metric_samples(after_text);
    auto grew = [&](const std::string& key) { return value(after, key) - value(before, key); };
    const std::string login = R"(route="/brovik/c/t/g/is-login")";
    EXPECT_EQ(grew("talent_http_requests_total{" + login + ",status=\"200\"}"), 3);
    EXPECT_EQ(grew("talent_http_request_duration_seconds_count{" + login + "}"), 3);
    EXPECT_EQ(grew("talent_http_request_duration_seconds_bucket{" + login + ",le=\"+Inf\"}"), 3);
    EXPECT_EQ(grew(R"(talent_http_requests_total{route="unmatched",status="404"})"), 2);
    EXPECT_EQ(grew(R"(talent_http_requests_total{route="/brovik/c/g/get-info-tables",status="200"})"), 1);
    EXPECT_EQ(grew(R"(talent_http_requests_total{route="/brovik/c/p/send-sms-code",status="200"})"), 1);
    EXPECT_EQ(grew(R"(talent_http_requests_total{route="/brovik/c/t/p/withdraw",status="200"})"), 1);
    EXPECT_EQ(grew(R"(talent_outbound_requests_total{service="sms",outcome="ok"})"), 1);
    EXPECT_EQ(value(after, "talent_http_requests_in_flight"), 0);
    EXPECT_EQ(value(after, R"(talent_db_pool_size{group="default"})"), 5);
    EXPECT_GE(value(after, R"(talent_db_pool_open_connections{group="default"})"), 1);
    EXPECT_EQ(value(after, R"(talent_db_pool_in_use_connections{group="default"})"), 0);
    EXPECT_EQ(after_text.find("nope"), std::string::npos) << "a raw path became a label";

    // The histogram's buckets are cumulative.
    double last = 0;
    for (const char* le : {"0.001", "0.005", "0.1", "1", "10", "+Inf"}) {
        double v = value(after, "talent_http_request_duration_seconds_bucket{" + login + ",le=\"" + le + "\"}");
        EXPECT_GE(v, last) << le;
        last = v;
    }
}

// The access line of a call shows who asked what and how it went, never the query string,
// a header value, the token or the session id.
TEST(AccessLog, OneLinePerRequestWithoutQueryOrSecrets) {
    auto& env = Env::get();
    auto c = env.login("212350001");
    std::string code = "code-" + harness::random_hex(6), state = "state-" + harness::random_hex(6);
    std::string agent = "agent-" + harness::random_hex(6);
    auto r = c.get("/brovik/c/t/g/is-login?code=" + code + "&state=" + state, {{"User-Agent", agent}});
    ASSERT_EQ(r.status, 200);
    std::string log;
    ASSERT_TRUE(harness::wait_until(  // the line is written once the answer is out
        [&] {
            log = env.log_text();
            return log.find("\"GET /brovik/c/t/g/is-login\" 200 " + std::to_string(r.body.size())) != std::string::npos;
        },
        std::chrono::seconds(5)))
        << "no access line for the call: " << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    std::regex line(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) \[info\] 127\.0\.0\.1 "GET /brovik/c/t/g/is-login" 200 )" +
                    std::to_string(r.body.size()) + R"( (\d+\.\d\d)ms)");
    EXPECT_TRUE(std::regex_search(log, line)) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    for (const std::string& secret : {code, state, agent, c.token, c.session}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;

    // A quote in the path cannot close the field early: it is written escaped.
    EXPECT_EQ(raw_exchange(env.port(), "GET /brovik/c/g/x\"y HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                  .rfind("HTTP/1.1 404", 0),
              0u);
    EXPECT_TRUE(harness::wait_until(
        [&] { return env.log_text().find("\"GET /brovik/c/g/x\\x22y\" 404") != std::string::npos; },
        std::chrono::seconds(5)))
        << "no escaped access line";
}
