// More than one instance, with real parts: scripts/cluster starts MariaDB, a Redis primary
// with a replica and three Sentinels, two server instances and HAProxy in front of them.
// Under a steady load of mixed calls through HAProxy:
//   - a rolling restart (each instance in turn gets SIGTERM, drains while HAProxy takes it
//     out, and is started again) fails no call, and every write is in the database once;
//   - SIGKILL of the Redis primary: once Sentinel has promoted the replica, calls succeed
//     again within 5 s, no instance restarted, and a login made before still holds.
//   - through HAProxy (send-proxy-v2), clients from different addresses each have their own
//     per-address SMS allowance, DuplicateVerify key and access-log lines.
// Each prints its figures: calls made and failed, the longest call, the time to recover.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <boost/json.hpp>

#include "../api/harness.hpp"
#include "cluster.hpp"

using cluster::Call;
using cluster::Clock;
using cluster::Cluster;
using cluster::Load;

namespace {

namespace json = boost::json;
using std::chrono::duration;
using std::chrono::milliseconds;

double secs(Clock::duration d) { return duration<double>(d).count(); }

// Within what the instances serve again after Sentinel promoted the replica.
constexpr milliseconds kFollowsThePromotion{5000};

// Waits (up to limit) until pred holds, asking every 50 ms (the conditions here ask the
// cluster's processes); whether it did.
[[nodiscard]] bool wait_until(const std::function<bool()>& pred, milliseconds limit) {
    return harness::wait_until(pred, limit, milliseconds(50));
}

// Waits until the clients have made `more` calls more.
void wait_calls(const Load& load, std::size_t more) {
    std::size_t from = load.calls().size();
    EXPECT_TRUE(wait_until([&] { return load.calls().size() >= from + more; }, std::chrono::seconds(120)))
        << "the clients made " << load.calls().size() - from << " calls in 120 s, not " << more;
}

std::string failures(const std::vector<Call>& calls) {
    std::string out;
    int shown = 0;
    for (const auto& c : calls)
        if (!c.ok && shown++ < 10) out += c.what + ": " + c.detail + "\n";
    return out;
}

// Every account written with success is in the database exactly once, and nothing else was
// written under the load's nicknames.
void expect_written_once(const Cluster& c, const Load& load, const std::string& tag) {
    auto written = load.written();
    std::set<std::string> unique(written.begin(), written.end());
    EXPECT_EQ(unique.size(), written.size());
    const std::string mine = " FROM brovik_platform_account_info WHERE platform_nickname LIKE '" + tag + "-%'";
    EXPECT_EQ(c.scalar("SELECT COUNT(*)" + mine), std::to_string(written.size()));
    EXPECT_EQ(c.scalar("SELECT COUNT(DISTINCT platform_nickname)" + mine), std::to_string(written.size()));
}

}  // namespace

TEST(Cluster, RollingRestartUnderLoadFailsNoCall) {
    Cluster c(2);
    const auto before = c.instance_pids();
    Load load(c.port(), 4, "rolling");
    const auto started = Clock::now();
    load.start();
    wait_calls(load, 200);

    const auto restart_from = Clock::now();
    EXPECT_EQ(c.script("restart"), 0);
    const auto restart_to = Clock::now();
    // The load goes on after the last restart, about 20 s in all: the restarted instances
    // serve it.
    std::this_thread::sleep_until(started + std::chrono::seconds(20));
    wait_calls(load, 200);
    load.stop();
    const auto ended = Clock::now();

    auto after = c.instance_pids();
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_NE(before[i], after[i]) << "instance " << i + 1 << " not restarted";
    auto calls = load.calls();
    auto all = cluster::tally(calls);
    auto during = cluster::tally(calls, restart_from, restart_to);
    std::printf("rolling restart: %.1f s of load, restarts took %.1f s; calls made %zu, failed %zu; during the restarts "
                "%zu made, %zu failed, longest %.0f ms; writes %zu\n",
                secs(ended - started), secs(restart_to - restart_from), all.made, all.failed, during.made, during.failed,
                during.longest_ms, load.written().size());
    EXPECT_EQ(all.failed, 0u) << failures(calls);
    EXPECT_GT(during.made, 0u);
    expect_written_once(c, load, "rolling");
    // Each instance was out of rotation before it stopped accepting: HAProxy never met a
    // refused or broken connection, so it never had to send a request again (which it may do
    // only for a request that did not reach the instance).
    auto errors = c.haproxy_errors();
    std::printf("HAProxy: connection errors %ld, response errors %ld, retries %ld, redispatches %ld\n", errors["econ"],
                errors["eresp"], errors["wretr"], errors["wredis"]);
    EXPECT_EQ(errors, (std::map<std::string, long>{{"econ", 0}, {"eresp", 0}, {"wredis", 0}, {"wretr", 0}}));
}

TEST(Cluster, RedisFailoverUnderLoadRecoversWithoutRestart) {
    Cluster c(2);
    const auto before = c.instance_pids();
    const int primary = std::stoi(c.var("REDIS_PRIMARY_PORT")), replica = std::stoi(c.var("REDIS_REPLICA_PORT"));
    std::vector<int> sentinels;
    {
        std::istringstream in(c.var("SENTINEL_PORTS"));
        for (int p; in >> p;) sentinels.push_back(p);
    }

    // A login before the fail-over, which the replica has received.
    json::object b{{"code", "failover-early"}, {"nickname", "n"}, {"avatar", "a"}, {"gender", 1}};
    auto login = harness::http("POST", "/brovik/c/p/login", json::serialize(b), {{"Content-Type", "application/json"}},
                               c.port());
    ASSERT_EQ(login.status, 200) << login.body;
    std::string token = json::parse(login.body).at("data").at("token").as_string().c_str(), session;
    for (const auto& cookie : login.headers_named("Set-Cookie"))
        if (cookie.rfind("session=", 0) == 0) session = cookie.substr(8, cookie.find(';') - 8);
    ASSERT_FALSE(session.empty());
    ASSERT_TRUE(wait_until([&] { return Cluster::redis_cli(replica, "GET " + session).find(token) != std::string::npos; },
                           std::chrono::seconds(10)))
        << "the replica never had the login";
    auto is_login = [&] {
        auto r = harness::http("GET", "/brovik/c/t/g/is-login", "", {{"session", session}, {"Token", token}}, c.port());
        return r.status == 200 && r.body == harness::kLoggedIn;
    };
    ASSERT_TRUE(is_login());

    Load load(c.port(), 4, "failover");
    load.start();
    wait_calls(load, 200);

    const int primary_pid = std::stoi(Cluster::redis_cli(primary, "INFO server | grep ^process_id: | cut -d: -f2"));
    const auto killed = Clock::now();
    ASSERT_EQ(::kill(primary_pid, SIGKILL), 0);
    // Sentinel promotes the replica.
    ASSERT_TRUE(wait_until(
        [&] {
            return Cluster::redis_cli(sentinels[0], "SENTINEL get-master-addr-by-name mymaster | tail -1") ==
                   std::to_string(replica);
        },
        std::chrono::seconds(60)))
        << "Sentinel did not promote the replica";
    const auto promoted = Clock::now();

    // Within 5 s of the promotion the earlier login holds again, without restarting anything:
    // the other Sentinels hear of the promotion within their 2 s hello period, and an
    // instance's locator follows a Sentinel that names the new primary within its re-ask
    // interval (100 ms; tests/unit/sentinel_test.cpp bounds it).
    ASSERT_TRUE(wait_until(is_login, kFollowsThePromotion)) << "the earlier login does not hold after the fail-over";
    const auto recovered = Clock::now();
    // Every instance is ready again (both Redis clients follow the one locator of the
    // instance) and HAProxy has them all in rotation; then the load goes on a while.
    std::istringstream admin(c.var("ADMIN_PORTS"));
    for (int p; admin >> p;)
        EXPECT_TRUE(wait_until([&] { return harness::http("GET", "/readyz", "", {}, p).status == 200; },
                               std::chrono::seconds(10)))
            << "instance on admin port " << p << " not ready";
    EXPECT_TRUE(wait_until([&] { return c.all_up(); }, std::chrono::seconds(10)));
    const auto settled = Clock::now();
    wait_calls(load, 400);
    load.stop();

    EXPECT_EQ(c.instance_pids(), before);
    auto calls = load.calls();
    // The first call of the load after the kill that needed Redis (all but the public list)
    // and succeeded.
    Clock::time_point first_good = Clock::time_point::max();
    for (const auto& call : calls)
        if (call.ok && call.start >= killed && call.what != "get-project-list") first_good = std::min(first_good, call.end);
    auto all = cluster::tally(calls);
    auto window = cluster::tally(calls, killed, recovered);
    auto later = cluster::tally(calls, settled);
    std::printf("redis fail-over: promoted %.1f s after the kill; earlier login good %.1f s after the promotion; "
                "first good call of the load %.1f s after the kill; calls made %zu, failed %zu; during the fail-over "
                "%zu made, %zu failed, longest %.0f ms; after it %zu made, %zu failed\n",
                secs(promoted - killed), secs(recovered - promoted),
                first_good == Clock::time_point::max() ? -1.0 : secs(first_good - killed), all.made, all.failed,
                window.made, window.failed, window.longest_ms, later.made, later.failed);
    EXPECT_LT(first_good, promoted + kFollowsThePromotion);
    // Once the new primary serves, calls no longer fail.
    EXPECT_GT(later.made, 0u);
    EXPECT_EQ(later.failed, 0u) << failures(calls);
    expect_written_once(c, load, "failover");
}

// HAProxy names each client to the instances in a PROXY header: clients from 127.0.0.2,
// 127.0.0.3 and 127.0.0.4 each get the allowance of codes per address (3 an hour here),
// whichever instance serves them; the third address is refused only after its own sends.
TEST(Cluster, EachClientAddressHasItsOwnSmsAllowance) {
    Cluster c(2, "[sms]\nmax_per_address_per_hour = 3\n");
    const int primary = std::stoi(c.var("REDIS_PRIMARY_PORT"));
    const std::string kSent = R"({"code":1,"msg":"sendSmsCodeSuccess","data":null})";
    const std::string kRefused = R"({"code":-1,"msg":"短信发送失败","data":null})";
    int n = 0;
    const std::string stem = "1580" + std::to_string(::getpid() % 10000 + 10000).substr(1);
    auto send = [&](const std::string& from) {
        char phone[32];
        std::snprintf(phone, sizeof phone, "%s%03d", stem.c_str(), n++);
        return harness::http_from(from, "POST", "/brovik/c/p/send-sms-code", std::string(R"({"phone":")") + phone + "\"}",
                                  {{"Content-Type", "application/json"}}, c.port())
            .body;
    };
    const std::vector<std::string> clients = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    for (const auto& from : clients)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(send(from), kSent) << from << ", send " << i + 1;
    EXPECT_EQ(send("127.0.0.4"), kRefused);
    EXPECT_EQ(send("127.0.0.2"), kRefused);
    for (const auto& from : clients) EXPECT_EQ(Cluster::redis_cli(primary, "GET sms_limit:addr:" + from), "3") << from;
    EXPECT_EQ(Cluster::redis_cli(primary, "EXISTS sms_limit:addr:127.0.0.1"), "0");  // HAProxy's own

    // The DuplicateVerify key names the client (it lives one second: on a machine too busy
    // to look within it, only its absence shows).
    for (const auto& from : clients) {
        std::string uri = "/brovik/c/t/g/is-login?probe=" + harness::random_hex(6);
        auto sent = Clock::now();
        EXPECT_EQ(harness::http_from(from, "GET", uri, "", {}, c.port()).body, harness::k600);
        std::string value = Cluster::redis_cli(primary, "GET '" + uri + from + "'");
        if (Clock::now() - sent < milliseconds(800)) {
            EXPECT_EQ(value, "1") << uri + from;
        }
        EXPECT_EQ(Cluster::redis_cli(primary, "EXISTS '" + uri + "127.0.0.1'"), "0");
    }

    // The access logs name each client: four sends from .2 and .4 (one refused), three from
    // .3, and the login check of each; the two instances shared the sends.
    auto count = [](const std::string& text, const std::string& what) {
        std::size_t k = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++k;
        return k;
    };
    const std::map<std::string, std::size_t> sends = {{"127.0.0.2", 4}, {"127.0.0.3", 3}, {"127.0.0.4", 4}};
    EXPECT_TRUE(wait_until(
        [&] {
            auto logs = c.instance_logs();
            for (const auto& [from, k] : sends)
                if (count(logs, from + " \"POST /brovik/c/p/send-sms-code\" 200") != k ||
                    count(logs, from + " \"GET /brovik/c/t/g/is-login\" 200") != 1)
                    return false;
            return true;
        },
        std::chrono::seconds(10)))
        << c.instance_logs();
    EXPECT_EQ(count(c.instance_logs(), "127.0.0.1 \"POST /brovik/c/p/send-sms-code\""), 0u);
    for (int i = 1; i <= 2; ++i) {
        std::string log = harness::read_file(c.dir() + "/c/logs-" + std::to_string(i) + "/server.log");
        EXPECT_GT(count(log, "\"POST /brovik/c/p/send-sms-code\" 200"), 0u) << "instance " << i << " served no send";
    }
}
