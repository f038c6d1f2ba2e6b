// Connections and load: idle and half-sent connections beside normal calls, the time-outs
// that close them, the cap on open connections, accept failures when the process has no
// file descriptor left, and the bounded queue of requests waiting for a worker.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "harness.hpp"

using harness::Env;
using harness::k600;
using harness::http;
using Clock = std::chrono::steady_clock;

namespace {


// A connected socket to 127.0.0.1:port (-1 when the connection failed).
int connect_to(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

void send_text(int s, const std::string& text) { ::send(s, text.data(), text.size(), MSG_NOSIGNAL); }

// Whether the server closed the connection within the time (data before the close is read
// and dropped).
bool closed_within(int s, std::chrono::milliseconds limit) {
    auto until = Clock::now() + limit;
    char buf[4096];
    while (Clock::now() < until) {
        pollfd p{s, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
        ssize_t n = ::recv(s, buf, sizeof buf, 0);
        if (n <= 0) return true;
    }
    return false;
}

// Several connections that stay open, closed when the test is done with them.
struct Sockets {
    std::vector<int> fds;
    ~Sockets() { close_all(); }
    void close_all() {
        for (int s : fds)
            if (s >= 0) ::close(s);
        fds.clear();
    }
};

// CPU time (user + system) the process used so far, in clock ticks.
long long cpu_ticks(int pid) {
    std::string text = harness::read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoll(f);
        if (i == 15) stime = std::stoll(f);
    }
    return utime + stime;
}

std::size_t open_files(int pid) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++n;
    return n;
}

// The connections on the port that the process has accepted (open in it and established).
std::size_t accepted(int pid, int port) {
    char local_port[8];
    std::snprintf(local_port, sizeof local_port, ":%04X", port);
    std::set<std::string> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(harness::read_file(table));
        std::string line;
        std::getline(lines, line);  // the heading
        while (std::getline(lines, line)) {
            std::istringstream f(line);
            std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
            f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
            if (state == "01" && local.size() > 5 && local.compare(local.size() - 5, 5, local_port) == 0)
                inodes.insert("socket:[" + inode + "]");
        }
    }
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        if (inodes.count(std::filesystem::read_symlink(e.path(), ec).string())) ++n;
    return n;
}

// The requests the process has parsed and not yet answered, from its admin listener.
long long in_flight(int admin) {
    std::string text = http("GET", "/metrics", "", {}, admin).body;
    const std::string name = "\ntalent_http_requests_in_flight ";
    auto at = text.find(name);
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + name.size());
}

// The call answers as it should within the time.
void expect_prompt_answer(int port, std::chrono::milliseconds limit = std::chrono::milliseconds(1000)) {
    auto start = Clock::now();
    EXPECT_EQ(http("GET", "/brovik/c/t/g/is-login", "", {}, port).body, k600);
    EXPECT_LT(Clock::now() - start, limit);
}

class Connections : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // room for the test's own many sockets
        rlimit r{};
        ::getrlimit(RLIMIT_NOFILE, &r);
        r.rlim_cur = std::min<rlim_t>(r.rlim_max, 8192);
        ::setrlimit(RLIMIT_NOFILE, &r);
    }
    Env& env = Env::get();
};

TEST_F(Connections, IdleAndHalfSentConnectionsDoNotHoldUpOthers) {
    Sockets held;
    for (int i = 0; i < 300; ++i) {
        int s = connect_to(env.port());
        ASSERT_GE(s, 0);
        switch (i % 3) {
            case 0: break;  // idle
            case 1: send_text(s, "GET /brovik/c/t/g/is-login HTTP/1.1\r\nHost: x\r\n"); break;  // headers unfinished
            case 2:  // body unfinished
                send_text(s, "POST /brovik/c/p/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"code\":");
                break;
        }
        held.fds.push_back(s);
    }
    for (int i = 0; i < 20; ++i) expect_prompt_answer(env.port());
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i) callers.emplace_back([&] { expect_prompt_answer(env.port(), std::chrono::milliseconds(2000)); });
    for (auto& t : callers) t.join();
}

// With one network thread (no strands) and with two (a strand per connection).
TEST_F(Connections, TimeOutsCloseIdleAndSlowConnections) {
    for (std::string threads : {"1", "2"}) {
        SCOPED_TRACE("io_threads = " + threads);
        int port = env.start_extra_server("[server]\naddress = \"127.0.0.1:0\"\nidle_timeout_seconds = 1\n"
                                          "read_timeout_seconds = 2\nio_threads = " + threads + "\n",
                                          "timeouts" + threads);
        Sockets s;
        s.fds = {connect_to(port), connect_to(port), connect_to(port)};
        send_text(s.fds[1], "GET /brovik/c/t/g/is-login HTTP/1.1\r\nHost: x\r\n");  // never finished
        // a kept-alive connection after its answer
        send_text(s.fds[2], "GET /brovik/c/t/g/is-login HTTP/1.1\r\nHost: x\r\n\r\n");
        auto start = Clock::now();
        EXPECT_TRUE(closed_within(s.fds[0], std::chrono::milliseconds(2500))) << "idle connection";
        EXPECT_GT(Clock::now() - start, std::chrono::milliseconds(800));
        EXPECT_TRUE(closed_within(s.fds[2], std::chrono::milliseconds(1000))) << "idle after an answer";
        EXPECT_TRUE(closed_within(s.fds[1], std::chrono::milliseconds(2000))) << "unfinished request";
        expect_prompt_answer(port);
        env.stop_extra(port);
    }
}

TEST_F(Connections, ConnectionsBeyondTheCapAreClosedAtOnce) {
    int port = env.start_extra_server("[server]\naddress = \"127.0.0.1:0\"\nmax_connections = 4\n", "cap");
    int pid = env.server_pid(port);
    ASSERT_GT(pid, 0);
    Sockets open;
    for (int i = 0; i < 4; ++i) open.fds.push_back(connect_to(port));
    ASSERT_TRUE(harness::wait_until([&] { return accepted(pid, port) == 4; }, std::chrono::seconds(5)))
        << "the server did not take the four connections";
    int extra = connect_to(port);
    ASSERT_GE(extra, 0);  // the kernel completes the handshake; the server closes it
    send_text(extra, "GET /brovik/c/t/g/is-login HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(closed_within(extra, std::chrono::milliseconds(500)));
    ::close(extra);
    EXPECT_THROW(http("GET", "/brovik/c/t/g/is-login", "", {}, port), std::runtime_error);

    open.close_all();
    // the server has seen the four go
    ASSERT_TRUE(harness::wait_until([&] { return accepted(pid, port) == 0; }, std::chrono::seconds(5)));
    expect_prompt_answer(port);
    env.stop_extra(port);
}

// With no file descriptor left, accepting fails: the server waits between tries instead of
// spinning, and serves again once connections close.
TEST_F(Connections, AcceptFailuresBackOffAndServiceResumes) {
    int port = env.start_extra_server("[server]\naddress = \"127.0.0.1:0\"\n", "emfile");
    int pid = env.server_pid(port);
    ASSERT_GT(pid, 0);
    expect_prompt_answer(port);
    std::size_t in_use = open_files(pid);
    std::string limit = std::to_string(in_use + 4);
    ASSERT_EQ(std::system(("prlimit --pid " + std::to_string(pid) + " --nofile=" + limit + ":" + limit).c_str()), 0);

    Sockets flood;
    for (int i = 0; i < 200; ++i) flood.fds.push_back(connect_to(port));
    // every descriptor taken: each accept fails from now on
    ASSERT_TRUE(harness::wait_until([&] { return open_files(pid) >= in_use + 4; }, std::chrono::seconds(5)))
        << open_files(pid) << " files open, limit " << limit;
    long long before = cpu_ticks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the time over which the CPU use is measured
    long long used = cpu_ticks(pid) - before;
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 10) << "CPU ticks in one second while accepting fails";

    flood.close_all();
    std::string body;
    EXPECT_TRUE(harness::wait_until(
        [&] {
            try {
                body = http("GET", "/brovik/c/t/g/is-login", "", {}, port).body;
            } catch (const std::exception&) {
            }
            return body == k600;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(100)))
        << "not served again once connections closed; last answer: " << body;
    expect_prompt_answer(port);
    env.stop_extra(port);
}

// One worker and room for one waiting request: a third request is answered 503 at once,
// and the waiting one is answered 503 without running once it waited past the deadline.
TEST_F(Connections, BoundedQueueAnswers503) {
    // A peer that accepts connections and never answers: a login calling WeChat there holds
    // the worker until the outbound time-out.
    int hole = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(hole, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(hole, 16), 0);
    socklen_t len = sizeof a;
    ::getsockname(hole, reinterpret_cast<sockaddr*>(&a), &len);
    int hole_port = ntohs(a.sin_port);

    const int admin = harness::free_port();
    int port = env.start_extra_server("[server]\naddress = \"127.0.0.1:0\"\nworkers = 1\nmax_queued_requests = 1\n"
                                      "queue_timeout_ms = 500\n[admin]\naddress = \"127.0.0.1:" +
                                          std::to_string(admin) + "\"\n"
                                      "[wechat]\napi_base = \"http://127.0.0.1:" +
                                          std::to_string(hole_port) +
                                          "\"\n[outbound]\nconnect_timeout_ms = 1000\ntotal_timeout_ms = 1500\n",
                                      "queue");
    const std::string login = R"({"code":"q#1","nickname":"n","avatar":"a","gender":1})";
    harness::Headers json_type{{"Content-Type", "application/json"}};
    harness::HttpResponse first, waiting;
    std::thread t1([&] { first = http("POST", "/brovik/c/p/login", login, json_type, port); });
    // the first login holds the worker once its call to WeChat has reached the peer
    EXPECT_TRUE(harness::wait_until(
        [&] {
            pollfd p{hole, POLLIN, 0};
            return ::poll(&p, 1, 0) > 0;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(5)));
    std::thread t2([&] { waiting = http("POST", "/brovik/c/p/login", login, json_type, port); });
    // the second waits in the queue: both are in flight
    EXPECT_TRUE(harness::wait_until([&] { return in_flight(admin) == 2; }, std::chrono::seconds(5),
                                    std::chrono::milliseconds(5)));

    auto start = Clock::now();
    auto full = http("GET", "/brovik/c/g/get-info-tables", "", {}, port);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));  // not after the first login's 1.5 s
    EXPECT_EQ(full.status, 503);
    EXPECT_EQ(full.header("Retry-After"), "1");
    t1.join();
    t2.join();
    EXPECT_EQ(first.json().at("code").as_int64(), -2) << first.body;  // WeChat never answered
    EXPECT_EQ(waiting.status, 503);
    EXPECT_EQ(waiting.header("Retry-After"), "1");

    // Only the first login reached WeChat: the waiting one's handler never ran.
    ::fcntl(hole, F_SETFL, O_NONBLOCK);
    int reached = 0;
    for (int c; (c = ::accept(hole, nullptr, nullptr)) >= 0; ++reached) ::close(c);
    EXPECT_EQ(reached, 1);
    ::close(hole);

    EXPECT_EQ(http("GET", "/brovik/c/g/get-info-tables", "", {}, port).status, 200);
    env.stop_extra(port);
}

}  // namespace
