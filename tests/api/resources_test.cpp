// What no client can take from the server: the login entries of a session are bounded, the
// memory of answers that slow readers hold is budgeted (and goes back to the system after),
// and a low descriptor limit still leaves the admin listener answering.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fakes_client.hpp"
#include "harness.hpp"

using harness::Env;
using harness::http;

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

json::object login_body(const std::string& code) {
    return {{"code", code}, {"nickname", "n"}, {"avatar", "https://img.example/a.png"}, {"gender", 1}};
}

// Samples of an exposition text: "name{labels}" -> value.
double metric(int admin, const std::string& key) {
    std::istringstream in(http("GET", "/metrics", "", {}, admin).body);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        auto sp = line.rfind(' ');
        if (line.substr(0, sp) == key) return std::stod(line.substr(sp + 1));
    }
    return -1;
}

// Resident memory of a process in bytes (VmRSS), -1 when it cannot be read.
long long rss_bytes(int pid) {
    std::istringstream in(harness::read_proc_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// A connection on 127.0.0.1:port with a small receive buffer, so that what the server writes
// stays mostly on its side.
int small_window_connection(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Fds {
    std::vector<int> fds;
    ~Fds() { close_all(); }
    void close_all() {
        for (int fd : fds) ::close(fd);
        fds.clear();
    }
};

// As many descriptors as the hard limit allows for the test's own connections.
void raise_own_descriptor_limit() {
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
}

// Reads a whole answer (head and Content-Length bytes of body) from a connection; false when
// the server closed it first or nothing came within 10 s.
bool reads_whole_answer(int fd) {
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    char buf[65536];
    while (true) {
        auto end = got.find("\r\n\r\n");
        if (end != std::string::npos) {
            auto at = got.find("Content-Length: ");
            if (at != std::string::npos && at < end &&
                got.size() >= end + 4 + std::stoull(got.substr(at + 16, got.find("\r\n", at) - at - 16)))
                return true;
        }
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        got.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace

// 17 sign-ins into one session: the 17th drops the oldest entry only; the session keeps its
// id and the other 15 entries, in order.
TEST(Sessions, SeventeenthSignInDropsTheOldestEntryOnly) {
    auto& env = Env::get();
    harness::Client c;
    c.session_as_cookie = true;
    std::vector<std::string> tokens;
    for (int i = 0; i < 17; ++i) {
        auto r = c.post("/brovik/c/p/login", login_body("seventeen#" + std::to_string(i)));
        ASSERT_EQ(r.json().at("code"), 0) << r.body;
        if (i > 0) {
            EXPECT_TRUE(r.headers_named("Set-Cookie").empty()) << "a new session id at sign-in " << i;
        }
        tokens.push_back(std::string(r.json().at("data").at("token").as_string()));
    }
    auto stored = json::parse(env.redis({"GET", c.session})).as_object();
    ASSERT_EQ(stored.size(), 16u);
    std::size_t i = 1;
    for (const auto& e : stored) EXPECT_EQ(std::string(e.key()), tokens[i++]);
    auto is_login = [&](const std::string& token) {
        return http("GET", "/brovik/c/t/g/is-login", "", {{"brovik_session", c.session}, {"Token", token}}).body;
    };
    EXPECT_EQ(is_login(tokens[0]), harness::k600);
    EXPECT_EQ(is_login(tokens[1]), harness::kLoggedIn);
    EXPECT_EQ(is_login(tokens[16]), harness::kLoggedIn);
}

// A session object of 3,000 entries (written before entries were bounded) still serves its
// logins, parsed away from the network thread; the next sign-in into it leaves 16 entries.
TEST(Sessions, OversizedSessionStillServesAndShrinksAtTheNextSignIn) {
    auto& env = Env::get();
    harness::Client c = env.login("200000301");
    auto stored = json::parse(env.redis({"GET", c.session})).as_object();
    json::object big;
    for (int i = 0; i < 3000; ++i)
        big[harness::random_hex(16)] = json::object{{"talentId", "200000301"}, {"wxOpenId", "o"}, {"wxSessionKey", "k"}};
    for (const auto& e : stored) big[e.key()] = e.value();  // the client's own, newest
    env.redis({"SET", c.session, json::serialize(big)});
    EXPECT_EQ(c.get("/brovik/c/t/g/is-login").body, harness::kLoggedIn);

    auto r = c.post("/brovik/c/p/login", login_body("oversized#1"));
    ASSERT_EQ(r.json().at("code"), 0) << r.body;
    auto after = json::parse(env.redis({"GET", c.session})).as_object();
    EXPECT_EQ(after.size(), 16u);
    EXPECT_TRUE(after.contains(c.token)) << "the entry of the newest earlier sign-in is kept";
    EXPECT_TRUE(after.contains(r.json().at("data").at("token").as_string()));
}

// Slow readers that take nothing of their answers hold them in the server up to the budget;
// past it a new request gets 503 with Retry-After, and once they have gone the server answers
// again and its resident memory comes back to within 64 MB of where it was before. (Small
// kernel send buffers keep the answers in the server: on loopback the kernel would take
// megabytes of each.)
TEST(SlowReaders, AnswersTheyHoldAreBudgetedAndTheirMemoryReturns) {
    raise_own_descriptor_limit();
    auto& env = Env::get();
    const int admin = harness::free_port();
    constexpr long long kBudget = 160LL * 1024 * 1024;
    const int port = env.start_extra_server("[server]\nmax_pending_answer_bytes = " + std::to_string(kBudget) +
                                                "\nwrite_timeout_seconds = 120\nmax_connections = 8000\nsend_buffer_bytes = 16384\n"
                                                "[admin]\naddress = \"127.0.0.1:" + std::to_string(admin) + "\"\n",
                                            "slow-readers");
    const int pid = env.server_pid(port);
    const std::string pending = "talent_http_pending_answer_bytes";
    for (int i = 0; i < 20; ++i) ASSERT_EQ(http("GET", "/swagger.json", "", {}, port).status, 200);
    ASSERT_TRUE(harness::wait_until([&] { return metric(admin, pending) == 0; }, 5s));
    const long long before = rss_bytes(pid);

    Fds slow;
    const std::string request = "GET /swagger.json HTTP/1.1\r\nHost: x\r\n\r\n";
    harness::HttpResponse refused;
    bool full = false;
    for (int round = 0; round < 100 && !full; ++round) {
        for (int i = 0; i < 50; ++i) {
            int fd = small_window_connection(port);
            ASSERT_GE(fd, 0);
            slow.fds.push_back(fd);
            ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        }
        // the server has written to every one of them by the time it answers a probe after them
        refused = http("GET", "/brovik/c/g/get-info-tables", "", {}, port);
        full = refused.status == 503;
    }
    ASSERT_TRUE(full) << slow.fds.size() << " slow readers, pending " << metric(admin, pending);
    EXPECT_EQ(refused.header("Retry-After"), "1");
    EXPECT_GE(metric(admin, pending), kBudget);
    const long long peak = rss_bytes(pid);
    EXPECT_GT(peak - before, 100LL * 1024 * 1024) << "the slow readers should have held more than 100 MB";

    const std::size_t readers = slow.fds.size();
    slow.close_all();
    ASSERT_TRUE(harness::wait_until([&] { return metric(admin, pending) == 0; }, 30s)) << metric(admin, pending);
    auto again = http("GET", "/brovik/c/g/get-info-tables", "", {}, port);
    EXPECT_EQ(again.status, 200);
    long long now = 0;
    EXPECT_TRUE(harness::wait_until([&] { return (now = rss_bytes(pid)) <= before + 64LL * 1024 * 1024; }, 30s, 200ms))
        << "before " << before / 1048576 << " MB, peak " << peak / 1048576 << " MB, after " << now / 1048576 << " MB";
    std::printf("%zu slow readers; RSS before %lld MB, at the budget %lld MB, after %lld MB\n", readers,
                before / 1048576, peak / 1048576, now / 1048576);
    env.stop_extra(port);
}

// With the budget full, the connections holding the largest answers are the first to go: older
// slow readers of a 105 KB answer all keep theirs, later ones of a ~490 KB answer are closed
// (only as many as make room), and the server answers again while the others still wait.
TEST(SlowReaders, TheLargestHoldersGoFirstWhenTheBudgetIsFull) {
    raise_own_descriptor_limit();
    auto& env = Env::get();
    // The dictionaries' answer grows to ~490 KB with 6,000 banks of 60-character names.
    std::string banks = "INSERT INTO info_bank (id, name) VALUES ";
    for (int i = 0; i < 6000; ++i)
        banks += (i ? "," : "") + std::string("(") + std::to_string(900000 + i) + ",'" + std::string(60, 'b') + "')";
    env.sql(banks);
    struct Cleanup {
        Env& env;
        ~Cleanup() { env.sql("DELETE FROM info_bank WHERE id >= 900000"); }
    } cleanup{env};
    const int admin = harness::free_port();
    constexpr long long kBudget = 8LL * 1024 * 1024;
    const int port = env.start_extra_server("[server]\nmax_pending_answer_bytes = " + std::to_string(kBudget) +
                                                "\nwrite_timeout_seconds = 120\nfull_write_timeout_seconds = 1\n"
                                                "send_buffer_bytes = 16384\n"
                                                "[admin]\naddress = \"127.0.0.1:" + std::to_string(admin) + "\"\n",
                                            "largest-first");
    const std::string pending = "talent_http_pending_answer_bytes";
    auto ask = [](int fd, const std::string& path) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
        return ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    };
    auto probe = [&] { return http("GET", "/brovik/c/t/g/is-login", "", {}, port).status; };

    Fds small, large;
    for (int i = 0; i < 20; ++i) {
        small.fds.push_back(small_window_connection(port));
        ASSERT_TRUE(ask(small.fds.back(), "/swagger.json"));
    }
    ASSERT_TRUE(harness::wait_until([&] { return metric(admin, pending) >= 20 * 100000; }, 10s))
        << metric(admin, pending);
    while (probe() != 503) {
        ASSERT_LT(large.fds.size(), 60u) << "the budget never filled, pending " << metric(admin, pending);
        const double before = metric(admin, pending);  // read before the request: its answer may come at once
        large.fds.push_back(small_window_connection(port));
        ASSERT_TRUE(ask(large.fds.back(), "/brovik/c/g/get-info-tables"));
        ASSERT_TRUE(harness::wait_until([&] { return metric(admin, pending) > before; }, 10s));
    }
    // Refused requests make room once the largest answers have waited a second.
    ASSERT_TRUE(harness::wait_until([&] { return probe() == 200; }, 20s, 50ms)) << metric(admin, pending);
    EXPECT_LT(metric(admin, pending), kBudget);
    const double closed = metric(admin, "talent_http_slow_readers_closed_total");
    EXPECT_GE(closed, 1);
    EXPECT_LT(closed, static_cast<double>(large.fds.size())) << "only as many as make room";
    for (std::size_t i = 0; i < small.fds.size(); ++i)
        EXPECT_TRUE(reads_whole_answer(small.fds[i])) << "the older, smaller answer " << i << " was dropped";
    int dropped = 0;
    for (int fd : large.fds) dropped += reads_whole_answer(fd) ? 0 : 1;
    EXPECT_EQ(dropped, closed);
    env.stop_extra(port);
}

// Under a descriptor limit of 400 (soft and hard) the server lowers max_connections to fit and
// says so; with more idle connections than the limit could hold, /readyz and /metrics answer.
TEST(DescriptorLimit, AdminAnswersWhileThePublicSideIsFull) {
    raise_own_descriptor_limit();
    auto& env = Env::get();
    const int admin = harness::free_port();
    const int port = env.start_extra_server("[admin]\naddress = \"127.0.0.1:" + std::to_string(admin) + "\"\n",
                                            "low-nofile", {"prlimit", "--nofile=400:400", "--"});
    const std::string out = env.extra_output("low-nofile");
    EXPECT_NE(out.find("file limit: RLIMIT_NOFILE 400 is below the"), std::string::npos) << out;
    EXPECT_NE(out.find("max_connections lowered to"), std::string::npos) << out;

    Fds idle;
    for (int i = 0; i < 500; ++i) {
        int fd = small_window_connection(port);
        if (fd >= 0) idle.fds.push_back(fd);
    }
    // the server has taken what it may of them once a request on one of them is answered or
    // refused; /readyz and /metrics answer all the same
    auto ready = http("GET", "/readyz", "", {}, admin);
    EXPECT_EQ(ready.status, 200) << ready.body;
    EXPECT_EQ(http("GET", "/metrics", "", {}, admin).status, 200);
    env.stop_extra(port);
}
