// What an operator meets: a reader of standard output that stops reading holds up no
// request, SIGHUP reopens the server log while serving, a schema that lacks a column keeps
// the server out of service until it is added, and readiness tells a mistake of the
// configuration from an outage.
#include <gtest/gtest.h>

#include <poll.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

using harness::Env;
using harness::http;
using harness::read_file;
using harness::wait_until;
using namespace std::chrono_literals;

namespace {

std::string admin_toml(int admin) { return "[admin]\naddress = \"127.0.0.1:" + std::to_string(admin) + "\"\n"; }

double dropped_lines(int admin) {
    auto m = http("GET", "/metrics", "", {}, admin);
    std::smatch sm;
    static const std::regex re("\ntalent_log_lines_dropped_total ([0-9]+)\n");
    return std::regex_search(m.body, sm, re) ? std::stod(sm[1]) : -1;
}

harness::Headers login_headers(const harness::Client& c) {
    return {{"brovik_session", c.session}, {"Token", c.token}};
}

}  // namespace

// The server's standard output is a pipe whose reader stops reading: lines past the queue
// are dropped and counted, and is-login, the dictionaries, a list and /readyz still answer.
TEST(Logs, StalledStandardOutputHoldsUpNoRequest) {
    auto& env = Env::get();
    const std::string tag = "stalled";
    const std::string fifo = env.tmp_dir() + "/" + tag + ".out";
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // opened, never read until the end
    ASSERT_GE(reader, 0);
    ::fcntl(reader, F_SETPIPE_SZ, 4096);
    const int admin = harness::free_port();
    const std::string logs = env.tmp_dir() + "/logs-" + tag;
    int port = env.start_extra_server(admin_toml(admin) + "[logger]\npath = \"" + logs + "\"\nqueue_bytes = 4096\n", tag);
    auto client = env.login("stalled-talent");
    // Every is-login prints two lines: the pipe and the queue fill, and the counter grows.
    for (int i = 0; i < 2000 && dropped_lines(admin) <= 0; ++i) {
        auto r = http("GET", "/brovik/c/t/g/is-login", "", login_headers(client), port);
        ASSERT_EQ(r.status, 200) << i;
    }
    const double first = dropped_lines(admin);
    ASSERT_GT(first, 0) << "no line dropped: standard output never stalled";
    // Still stalled: everything answers, and the counter grows.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(http("GET", "/brovik/c/t/g/is-login", "", login_headers(client), port).status, 200);
        EXPECT_EQ(http("GET", "/brovik/c/g/get-info-tables", "", {}, port).status, 200);
        EXPECT_EQ(http("GET", "/brovik/c/t/g/get-task-brief-list?task_status=1", "", login_headers(client), port).status, 200);
    }
    EXPECT_EQ(http("GET", "/readyz", "", {}, admin).status, 200);
    EXPECT_GT(dropped_lines(admin), first);
    // The reader reads again: the writer catches up and says how many lines went.
    std::atomic<bool> reading{true};
    std::thread drain([&] {
        char buf[65536];
        while (reading) {
            const ssize_t n = ::read(reader, buf, sizeof buf);
            if (n > 0) continue;
            if (n == 0) break;  // the server is gone
            pollfd ready{reader, POLLIN, 0};  // nothing to read yet: wait until there is
            ::poll(&ready, 1, 100);
        }
    });
    EXPECT_TRUE(wait_until([&] { return read_file(logs + "/server.log").find("log lines dropped") != std::string::npos; }, 10s))
        << read_file(logs + "/server.log");
    env.stop_extra(port);
    reading = false;
    drain.join();
    ::close(reader);
}

// logrotate's convention: the log is moved away and SIGHUP sent. A new server.log takes the
// next lines, the moved one keeps the earlier ones, and no request of a steady load fails.
TEST(Logs, SighupReopensTheServerLogWhileServing) {
    auto& env = Env::get();
    const std::string logs = env.tmp_dir() + "/logs-hup";
    int port = env.start_extra_server("[logger]\npath = \"" + logs + "\"\n", "hup");
    const std::string log = logs + "/server.log";
    ASSERT_EQ(http("GET", "/brovik/c/g/get-info-tables", "", {}, port).status, 200);
    ASSERT_TRUE(wait_until([&] { return read_file(log).find("get-info-tables") != std::string::npos; }, 5s));

    std::atomic<bool> stop{false};
    std::atomic<int> answered{0}, failed{0};
    std::vector<std::thread> load;
    for (int t = 0; t < 4; ++t)
        load.emplace_back([&] {
            while (!stop) {
                auto r = http("GET", "/brovik/c/g/get-info-tables", "", {}, port);
                (r.status == 200 ? answered : failed)++;
            }
        });
    ASSERT_TRUE(wait_until([&] { return answered > 20; }, 10s));
    std::filesystem::rename(log, log + ".1");
    ASSERT_EQ(::kill(env.server_pid(port), SIGHUP), 0);
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(log); }, 5s)) << "no new server.log";
    const int at_signal = answered;
    ASSERT_TRUE(wait_until([&] { return answered > at_signal + 20; }, 10s));
    stop = true;
    for (auto& t : load) t.join();
    EXPECT_EQ(failed, 0);

    const std::string fresh = read_file(log), moved = read_file(log + ".1");
    EXPECT_NE(fresh.find("server log reopened (SIGHUP)"), std::string::npos) << fresh;
    EXPECT_NE(fresh.find("\"GET /brovik/c/g/get-info-tables\" 200"), std::string::npos) << fresh;
    EXPECT_NE(moved.find("\"GET /brovik/c/g/get-info-tables\" 200"), std::string::npos);
    EXPECT_EQ(http("GET", "/brovik/c/g/get-info-tables", "", {}, port).status, 200);  // still serving
    EXPECT_EQ(env.stop_extra(port), 0);
}

// A database without a column the server needs: /readyz names it with the statement that
// adds it, operations answer 503; once the statement has run both come back, no restart.
TEST(Schema, MissingColumnKeepsTheServerOutUntilAdded) {
    auto& env = Env::get();
    env.sql("ALTER TABLE brovik_talent_info DROP COLUMN unproven_phone_number");
    const int admin = harness::free_port();
    int port = env.start_extra_server(admin_toml(admin), "schema");
    const std::string line =
        "schema: table brovik_talent_info has no column unproven_phone_number: ALTER TABLE brovik_talent_info ADD "
        "COLUMN unproven_phone_number VARCHAR(32) NOT NULL DEFAULT '';";
    harness::HttpResponse ready;
    EXPECT_TRUE(wait_until([&] { return (ready = http("GET", "/readyz", "", {}, admin)).body.find(line) != std::string::npos; }, 10s))
        << ready.body;
    EXPECT_EQ(ready.status, 503);
    auto op = http("GET", "/brovik/c/g/get-info-tables", "", {}, port);
    EXPECT_EQ(op.status, 503);
    EXPECT_EQ(op.header("Retry-After"), "5");

    env.sql("ALTER TABLE brovik_talent_info ADD COLUMN unproven_phone_number VARCHAR(32) NOT NULL DEFAULT ''");
    EXPECT_TRUE(wait_until([&] { return http("GET", "/readyz", "", {}, admin).status == 200; }, 10s));
    op = http("GET", "/brovik/c/g/get-info-tables", "", {}, port);
    EXPECT_EQ(op.status, 200);
    EXPECT_EQ(op.json().at("code").as_int64(), 0);
    env.stop_extra(port);
}

// A wrong password, an unknown database or a Redis password refused are mistakes of the
// configuration, told apart from an outage, and logged once, not at every readiness check.
TEST(Readiness, ConfigurationErrorsAreToldFromOutages) {
    auto& env = Env::get();
    struct Case {
        const char* what;
        std::string toml, reason;
    } cases[] = {
        {"wrong password", "[database.default]\npassword = \"not-the-password\"\n",
         "database: configuration error: Access denied for user"},
        {"unknown database", "[database.default]\nname = \"brovik_no_such_database\"\n",
         "database: configuration error: Unknown database 'brovik_no_such_database' (MariaDB error 1049)"},
        {"database away", "[database.default]\nport = " + std::to_string(harness::free_port()) + "\n",
         "database: unreachable: "},
        {"redis password refused", "[redis.default]\npassword = \"not-the-password\"\n", "redis: configuration error: "},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string tag = "ready" + std::to_string(++n), logs = env.tmp_dir() + "/logs-" + tag;
        const int admin = harness::free_port();
        int port = env.start_extra_server(admin_toml(admin) + "[logger]\npath = \"" + logs + "\"\n" + c.toml, tag);
        harness::HttpResponse r;
        for (int i = 0; i < 10; ++i) r = http("GET", "/readyz", "", {}, admin);
        EXPECT_EQ(r.status, 503) << c.what;
        EXPECT_NE(r.body.find(c.reason), std::string::npos) << c.what << ": " << r.body;
        const std::string which = std::string(c.reason).substr(0, std::string(c.reason).find(':'));
        const std::string needle = "readiness: " + which + " not ready";
        EXPECT_TRUE(wait_until([&] { return read_file(logs + "/server.log").find(needle) != std::string::npos; }, 5s));
        const std::string log = read_file(logs + "/server.log");
        std::size_t lines = 0;
        for (std::size_t at = 0; (at = log.find(needle, at)) != std::string::npos; ++at) ++lines;
        EXPECT_EQ(lines, 1u) << c.what << ":\n" << log;
        env.stop_extra(port);
    }
}

// Without logrotate: logger.max_size_mb rotates server.log by size, keeping max_files.
TEST(Logs, RotatedBySize) {
    auto& env = Env::get();
    const std::string logs = env.tmp_dir() + "/logs-size";
    int port = env.start_extra_server("[logger]\npath = \"" + logs + "\"\nmax_size_mb = 1\nmax_files = 2\n", "size");
    // Each unknown path of 6,000 characters makes an access line of about as many bytes.
    const std::string path = "/x" + std::string(6000, 'a');
    for (int i = 0; i < 700; ++i) ASSERT_EQ(http("GET", path, "", {}, port).status, 404) << i;
    const std::string log = logs + "/server.log";
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(log + ".2"); }, 5s));
    EXPECT_FALSE(std::filesystem::exists(log + ".3"));
    for (const auto& f : {log, log + ".1", log + ".2"}) {
        ASSERT_TRUE(std::filesystem::exists(f)) << f;
        EXPECT_LE(std::filesystem::file_size(f), 1024u * 1024u) << f;
    }
    EXPECT_EQ(env.stop_extra(port), 0);
}
