// The walls around the outside services: a service that never answers holds only its own
// share of the workers (the rest of the server answers meanwhile), and a service that keeps
// failing is not called for a while (its breaker), as /metrics and /readyz show.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "fakes_client.hpp"
#include "harness.hpp"
#include "outbound/http_client.hpp"

using harness::Env;
using harness::http;

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// A TCP port that takes connections (the kernel completes them) and never reads or answers
// a byte: an outside service that hangs.
struct Blackhole {
    int fd = -1, port = 0;
    Blackhole() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1024) != 0)
            throw std::runtime_error("blackhole: cannot listen");
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Blackhole() { ::close(fd); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
};

json::object login_body(const std::string& code) {
    return {{"code", code}, {"nickname", "n"}, {"avatar", "https://img.example/a.png"}, {"gender", 1}};
}

harness::HttpResponse login(const std::string& code, int port) {
    return http("POST", "/brovik/c/p/login", common::serialize(login_body(code)), {{"Content-Type", "application/json"}},
                port);
}

double metric(int admin, const std::string& key) {
    auto s = harness::metric_samples(http("GET", "/metrics", "", {}, admin).body);
    auto it = s.find(key);
    return it == s.end() ? 0 : it->second;
}

std::string failure_text(std::string_view error) {
    return R"({"code":-2,"msg":")" + std::string(error) + R"(","data":null})";
}

}  // namespace

// 80 logins at once on a WeChat that never answers, on the production worker count: 16 of
// them (a quarter of the 64 workers) wait on WeChat, the others fail at once with the login's
// transport failure, and get-info-tables and is-login answer while the 16 still wait.
TEST(Walls, WechatThatNeverAnswersHoldsOnlyItsShare) {
    auto& env = Env::get();
    Blackhole wechat;
    const int admin = harness::free_port();
    const int port = env.start_extra_server(
        "[server]\nworkers = 64\n[admin]\naddress = \"127.0.0.1:" + std::to_string(admin) + "\"\n[wechat]\napi_base = \"" +
            wechat.url() + "\"\n[outbound]\nmax_waiting = 0\nbreaker_failures = 0\ntotal_timeout_ms = 60000\n"
            "request_deadline_ms = 20000\n",
        "walls-wechat");
    auto client = env.login("200000201");

    std::vector<std::future<harness::HttpResponse>> logins;
    for (int i = 0; i < 80; ++i)
        logins.push_back(std::async(std::launch::async, [i, port] { return login("stall" + std::to_string(i), port); }));
    // 64 answered at once, refused by WeChat's wall
    std::vector<bool> seen(logins.size(), false);
    int refused = 0;
    ASSERT_TRUE(harness::wait_until(
        [&] {
            for (std::size_t i = 0; i < logins.size(); ++i) {
                if (seen[i] || logins[i].wait_for(0s) != std::future_status::ready) continue;
                seen[i] = true;
                EXPECT_EQ(logins[i].get().body, failure_text(outbound::kLimitError));
                ++refused;
            }
            return refused >= 64;
        },
        30s))
        << "refused: " << refused;

    // the rest of the server answers while the 16 still wait on WeChat
    auto info = http("GET", "/brovik/c/g/get-info-tables", "", {}, port);
    EXPECT_EQ(info.status, 200);
    EXPECT_EQ(info.json().at("code"), 0) << info.body;
    EXPECT_EQ(http("GET", "/brovik/c/t/g/is-login", "", {{"brovik_session", client.session}, {"Token", client.token}}, port)
                  .body,
              harness::kLoggedIn);
    EXPECT_EQ(http("GET", "/readyz", "", {}, admin).status, 200);
    int waiting = 0;
    for (std::size_t i = 0; i < logins.size(); ++i)
        if (!seen[i] && logins[i].wait_for(0s) != std::future_status::ready) ++waiting;
    EXPECT_EQ(waiting, 16) << "answered before the stalled calls' deadline";
    EXPECT_EQ(metric(admin, R"(talent_outbound_requests_total{service="wechat",outcome="refused"})"), 64);
    EXPECT_EQ(metric(admin, R"(talent_outbound_waiting_requests{service="wechat"})"), 16);
    env.stop_extra(port);
}

// Each service has its own wall: SMS codes fail at once beyond the gateway's own cap (here 2),
// with the operation's own failure, while WeChat's cap is untouched.
TEST(Walls, EachServiceHasItsOwnCap) {
    auto& env = Env::get();
    Blackhole gateway;
    const int admin = harness::free_port();
    const int port = env.start_extra_server("[admin]\naddress = \"127.0.0.1:" + std::to_string(admin) +
                                                "\"\n[sms]\ngateway = \"" + gateway.url() +
                                                "\"\nmax_waiting_requests = 2\nmin_interval_seconds = 0\n"
                                                "[outbound]\nmax_waiting = 3\nbreaker_failures = 0\n"
                                                "total_timeout_ms = 60000\nrequest_deadline_ms = 20000\n",
                                            "walls-sms");
    auto send = [port](int i) {
        return http("POST", "/brovik/c/p/send-sms-code", "{\"phone\":\"1380000" + std::to_string(1000 + i) + "\"}",
                    {{"Content-Type", "application/json"}}, port);
    };
    std::vector<std::future<harness::HttpResponse>> sends;
    for (int i = 0; i < 6; ++i) sends.push_back(std::async(std::launch::async, send, i));
    int failed = 0;
    std::vector<bool> seen(sends.size(), false);
    ASSERT_TRUE(harness::wait_until(
        [&] {
            for (std::size_t i = 0; i < sends.size(); ++i) {
                if (seen[i] || sends[i].wait_for(0s) != std::future_status::ready) continue;
                seen[i] = true;
                EXPECT_EQ(sends[i].get().body, R"({"code":-1,"msg":"短信发送失败","data":null})");
                ++failed;
            }
            return failed >= 4;
        },
        30s));
    EXPECT_EQ(metric(admin, R"(talent_outbound_requests_total{service="sms",outcome="refused"})"), 4);
    EXPECT_EQ(metric(admin, R"(talent_outbound_waiting_requests{service="sms"})"), 2);
    EXPECT_EQ(metric(admin, R"(talent_outbound_waiting_limit{service="wechat"})"), 3);
    // WeChat (the fake, answering) is not walled off by the stalled gateway
    auto c = login("walls-own-cap", port);
    EXPECT_EQ(c.json().at("code"), 0) << c.body;
    for (std::size_t i = 0; i < sends.size(); ++i) {
        if (!seen[i]) {
            EXPECT_NE(sends[i].wait_for(0s), std::future_status::ready) << i;
        }
    }
    env.stop_extra(port);
}

// After 3 failed calls in a row WeChat is not called: a login fails at once without a call
// going out, /metrics shows the breaker open and /readyz names it while staying 200. Once the
// open time is over, one login probes WeChat; its answer closes the breaker.
TEST(Walls, BreakerStopsCallsToAFailingServiceAndProbesItLater) {
    auto& env = Env::get();
    const int admin = harness::free_port();
    const int port = env.start_extra_server("[admin]\naddress = \"127.0.0.1:" + std::to_string(admin) +
                                                "\"\n[outbound]\nbreaker_failures = 3\nbreaker_open_ms = 1500\n",
                                            "walls-breaker");
    const std::string path = "/sns/jscode2session";
    fakes_client::mode({{"service", "wechat"}, {"path", path}, {"mode", "status"}, {"status", 503}});
    const long long before = fakes_client::count(path);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(login("b" + std::to_string(i), port).json().at("code"), -3);
    EXPECT_EQ(fakes_client::count(path) - before, 3);

    EXPECT_EQ(login("b3", port).body, failure_text(outbound::kBreakerError));
    EXPECT_EQ(fakes_client::count(path) - before, 3) << "a call went out through the open breaker";
    EXPECT_EQ(metric(admin, R"(talent_outbound_breaker_state{service="wechat"})"), 1);
    EXPECT_EQ(metric(admin, R"(talent_outbound_breaker_opened_total{service="wechat"})"), 1);
    auto ready = http("GET", "/readyz", "", {}, admin);
    EXPECT_EQ(ready.status, 200);
    EXPECT_NE(ready.body.find("wechat: breaker open after 3 failed calls in a row"), std::string::npos) << ready.body;

    // WeChat answers again: the first login after the open time goes out and closes it
    fakes_client::reset();
    harness::HttpResponse probe;
    ASSERT_TRUE(harness::wait_until(
        [&] { return (probe = login("b-probe", port)).body != failure_text(outbound::kBreakerError); }, 10s, 100ms));
    EXPECT_EQ(probe.json().at("code"), 0) << probe.body;
    EXPECT_EQ(metric(admin, R"(talent_outbound_breaker_state{service="wechat"})"), 0);
    EXPECT_EQ(http("GET", "/readyz", "", {}, admin).body, "ok\n");
    env.stop_extra(port);
}
