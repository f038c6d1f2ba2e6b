// Stopping the server: every request accepted before SIGTERM is answered in full, new
// connections are not served, and the process exits 0 as soon as the last answer is out;
// with a drain grace, readiness turns 503 first while the server still serves.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "harness.hpp"

using harness::Env;
using harness::http;
using Clock = std::chrono::steady_clock;

// Eight list calls wait in MariaDB behind a table lock that another client holds; SIGTERM
// comes; the server keeps waiting for them (1.5 s are watched); then the lock goes.
TEST(Shutdown, RequestsInFlightAreAnsweredInFullAfterTheSignal) {
    auto& env = Env::get();
    env.clean_tables();
    env.sql("INSERT INTO project_info (project_id, project_name, project_platform, project_type, product_id, "
            "product_photo_snap, auto_task_id) VALUES ('p1', '项目一', 1, 1, 0, 'snap', 1)");
    std::string tasks;
    for (int i = 0; i < 40; ++i)
        tasks += std::string(tasks.empty() ? "" : ",") + "('t" + std::to_string(100 + i) + "', '212370001', 'p1', " +
                 std::to_string(i % 2 ? 4 : 1) + ", 1, 1, 1, 1, 1)";
    env.sql("INSERT INTO brovik_task_info (task_id, talent_id, project_id, task_stage, task_status, script_status, "
            "sketch_status, link_status, data_status) VALUES " + tasks);
    auto login = env.login("212370001");
    const std::string path = "/brovik/c/t/g/get-task-brief-list";
    auto want = login.get(path);
    ASSERT_EQ(want.status, 200);
    ASSERT_NE(want.body.find("t139"), std::string::npos) << want.body;

    int port = env.start_extra_server("[server]\naddress = \"127.0.0.1:0\"\nsession_id_name = \"brovik_session\"\n"
                                      "workers = 16\nshutdown_grace_seconds = 30\n",
                                      "shutdown-drain");
    harness::DbConnection lock;
    lock.sql("LOCK TABLES brovik_task_info WRITE");

    std::vector<harness::HttpResponse> got(8);
    std::vector<std::string> errors(8);
    std::atomic<int> ended{0};  // calls that have their answer, or know they get none
    std::vector<std::thread> calls;
    for (int i = 0; i < 8; ++i)
        calls.emplace_back([&, i] {
            try {
                got[i] = harness::http("GET", path, "", {{"brovik_session", login.session}, {"Token", login.token}}, port);
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
            ++ended;
        });
    // All eight wait on the lock inside the database.
    ASSERT_EQ(env.wait_for_lock_waiters(8), 8);

    const int pid = env.server_pid(port);
    env.signal_extra(port, SIGTERM);
    // No new connection is served once the signal has come.
    EXPECT_TRUE(harness::wait_until(
        [&] {
            try {
                harness::http("GET", "/brovik/c/t/g/is-login", "", {}, port);
                return false;
            } catch (const std::runtime_error&) {
                return true;
            }
        },
        std::chrono::seconds(5)))
        << "new connections are still served after the signal";

    // The eight stay held after the signal: the server waits for them (30 s of grace), neither
    // answering them nor ending meanwhile. Watched all through 1.5 s, so that a server that
    // stops waiting early fails here.
    auto still_waiting = [&] {
        return ended.load() == 0 && harness::process_running(pid) &&
               env.scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = DATABASE() AND "
                          "STATE LIKE 'Waiting for table%'") == "8";
    };
    EXPECT_TRUE(harness::holds_for(still_waiting, std::chrono::milliseconds(1500), std::chrono::milliseconds(20)))
        << ended.load() << " calls ended, server process running: " << harness::process_running(pid);
    lock.sql("UNLOCK TABLES");
    auto released = Clock::now();
    for (auto& t : calls) t.join();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(errors[i], "") << i;
        EXPECT_EQ(got[i].status, 200) << i;
        EXPECT_TRUE(got[i].body == want.body) << i << ": " << got[i].body.size() << " bytes, not " << want.body.size();
    }
    // Exit status 0, long before the 30 s of grace run out: the last answer ends the process.
    EXPECT_EQ(env.wait_extra(port, 20000), 0);
    EXPECT_LT(Clock::now() - released, std::chrono::seconds(15));
}

// A handler that is still blocked when the grace time runs out does not keep the process:
// it exits 0 without that answer.
TEST(Shutdown, GraceTimeBoundsTheWait) {
    auto& env = Env::get();
    auto login = env.login("212370002");
    int port = env.start_extra_server("[server]\naddress = \"127.0.0.1:0\"\nsession_id_name = \"brovik_session\"\n"
                                      "shutdown_grace_seconds = 1\n",
                                      "shutdown-grace");
    harness::DbConnection lock;
    lock.sql("LOCK TABLES brovik_task_info WRITE");
    std::thread call([&] {
        try {
            harness::http("GET", "/brovik/c/t/g/get-task-brief-list", "",
                          {{"brovik_session", login.session}, {"Token", login.token}}, port);
        } catch (const std::exception&) {
        }
    });
    ASSERT_EQ(env.wait_for_lock_waiters(1), 1);
    env.signal_extra(port, SIGTERM);
    EXPECT_EQ(env.wait_extra(port, 10000), 0);
    lock.sql("UNLOCK TABLES");
    call.join();
}

namespace {

// One kept-alive connection of the test's own: requests one after another on it.
class KeptAlive {
public:
    explicit KeptAlive(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("cannot connect");
    }
    ~KeptAlive() { ::close(fd_); }
    // The status of a GET on this connection (0 when the connection ended first).
    int get(const std::string& path, const std::string& headers = "") {
        std::string req = "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n";
        if (::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) return 0;
        std::string in;
        char buf[4096];
        for (;;) {
            auto end = in.find("\r\n\r\n");
            if (end != std::string::npos) {
                auto cl = in.find("Content-Length: ");
                std::size_t len = cl == std::string::npos ? 0 : std::stoul(in.substr(cl + 16));
                if (in.size() >= end + 4 + len) return std::stoi(in.substr(9, 3));
            }
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return 0;
            in.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Waits until the server closes the connection (true), or up to 20 s.
    bool closed_by_server() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20000) != 1) return false;
        char c;
        return ::recv(fd_, &c, 1, 0) == 0;
    }

private:
    int fd_ = -1;
};

}  // namespace

// With a drain grace (the default 3 s) a stop signal first turns /readyz to 503 while new and
// kept-alive connections are still served, so that a load balancer takes the instance out
// before it stops accepting; then idle kept-alive connections are closed, no new connection
// is accepted, the request in flight is answered and the process exits 0.
TEST(Shutdown, DrainServesOnWhileReadinessSaysNo) {
    auto& env = Env::get();
    auto login = env.login("212370003");
    const int admin = harness::free_port();
    int port = env.start_extra_server("[server]\ndrain_grace_ms = 3000\nshutdown_grace_seconds = 30\n[admin]\n"
                                      "address = \"127.0.0.1:" + std::to_string(admin) + "\"\n",
                                      "shutdown-drain-grace");
    const std::string auth = "brovik_session: " + login.session + "\r\nToken: " + login.token + "\r\n";
    KeptAlive kept(port);
    ASSERT_EQ(kept.get("/brovik/c/t/g/is-login", auth), 200);
    ASSERT_EQ(harness::http("GET", "/readyz", "", {}, admin).status, 200);

    // A request in flight keeps the process alive past the drain.
    harness::DbConnection lock;
    lock.sql("LOCK TABLES brovik_task_info WRITE");
    harness::HttpResponse held;
    std::thread call([&] {
        try {
            held = harness::http("GET", "/brovik/c/t/g/get-task-brief-list", "",
                                 {{"brovik_session", login.session}, {"Token", login.token}}, port);
        } catch (const std::exception&) {
        }
    });
    ASSERT_EQ(env.wait_for_lock_waiters(1), 1);

    env.signal_extra(port, SIGTERM);
    harness::HttpResponse ready;
    EXPECT_TRUE(harness::wait_until(  // the signal takes its moment to arrive
        [&] { return (ready = harness::http("GET", "/readyz", "", {}, admin)).status != 200; }, std::chrono::seconds(1),
        std::chrono::milliseconds(5)))
        << "readiness still 200 a second after the signal";
    EXPECT_EQ(ready.status, 503);
    EXPECT_EQ(ready.body, "shutting down\n");
    // The drain: a new connection and the kept-alive one are both served.
    std::string fresh;
    try {
        fresh = harness::http("GET", "/brovik/c/t/g/is-login", "",
                              {{"brovik_session", login.session}, {"Token", login.token}}, port)
                    .body;
    } catch (const std::exception& e) {
        fresh = e.what();
    }
    EXPECT_EQ(fresh, harness::kLoggedIn);
    EXPECT_EQ(kept.get("/brovik/c/t/g/is-login", auth), 200);

    // Then the idle kept-alive connection is closed by the server, which accepts nothing new
    // while it still answers the request in flight.
    EXPECT_TRUE(kept.closed_by_server());
    EXPECT_EQ(::kill(env.server_pid(port), 0), 0);
    EXPECT_FALSE(harness::port_open(port));
    lock.sql("UNLOCK TABLES");
    call.join();
    EXPECT_EQ(held.status, 200);
    EXPECT_EQ(env.wait_extra(port, 20000), 0);
}

// SIGTERM while a request waits in the database: no new connection is served, the request
// in flight is answered in full once its handler finishes, and the process then exits 0.
TEST(Shutdown, RequestInFlightIsAnsweredThenTheProcessExits) {
    auto& env = Env::get();
    int port = env.start_extra_server("[server]\nshutdown_grace_seconds = 20\n", "shutdown");
    const auto whole = http("GET", "/brovik/c/g/get-info-tables", "", {}, port);
    ASSERT_EQ(whole.status, 200);

    harness::DbConnection lock;
    lock.sql("LOCK TABLES info_product_type WRITE");
    harness::HttpResponse in_flight;
    std::thread caller([&] {
        try {
            in_flight = http("GET", "/brovik/c/g/get-info-tables", "", {}, port);
        } catch (const std::exception& e) {
            in_flight.body = e.what();  // no answer
        }
    });
    // wait until the server's statement waits for the lock
    ASSERT_EQ(env.wait_for_lock_waiters(1), 1) << "the request never reached the database";

    env.signal_extra(port, SIGTERM);
    EXPECT_TRUE(harness::wait_until([&] { return !harness::port_open(port); }, std::chrono::seconds(5)))
        << "a new connection is still accepted after the signal";
    lock.close();  // the handler goes on
    caller.join();
    EXPECT_EQ(in_flight.status, 200);
    EXPECT_EQ(in_flight.body, whole.body);
    // exit status 0, also when SIGTERM keeps coming while the process closes down
    // (a hang, or a death by a repeated signal, reads -1)
    EXPECT_EQ(env.stop_extra_insisting(port), 0);
}
