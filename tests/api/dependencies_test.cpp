// The server and its dependencies: MariaDB and Redis of the test's own are stopped,
// started and restarted under a running server. Readiness follows them; once a restarted
// dependency answers again, no request fails (pooled connections that broke are replaced);
// while Redis is away, what needs no session goes on.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "harness.hpp"

using harness::Env;
using harness::k600;
using harness::kApology;
using harness::kLoggedIn;
using harness::http;

namespace {


using harness::read_file;

int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

// A MariaDB and a Redis in a folder of the test (started by scripts/services), which the
// test may stop and start again on the same ports with the same data.
class Services {
public:
    explicit Services(std::string dir) : dir_(std::move(dir)) {
        if (sh(std::string(SOURCE_DIR) + "/scripts/services start " + dir_ + " >" + dir_ + ".log 2>&1") != 0)
            throw std::runtime_error("cannot start the test's own MariaDB and Redis: " + read_file(dir_ + ".log"));
        std::istringstream env(read_file(dir_ + "/env"));
        std::string line;
        while (std::getline(env, line)) {
            auto eq = line.find('=');
            if (eq != std::string::npos) vars_[line.substr(0, eq)] = line.substr(eq + 1);
        }
        mysql_port = std::stoi(vars_.at("MYSQL_PORT"));
        redis_port = std::stoi(vars_.at("REDIS_PORT"));
    }
    ~Services() { sh(std::string(SOURCE_DIR) + "/scripts/services stop " + dir_ + " >/dev/null 2>&1"); }

    // SQL as root over the socket.
    void sql(const std::string& db, const std::string& statements) {
        std::ofstream(dir_ + "/stmt.sql") << statements;
        if (sh("mariadb --socket=" + socket() + " -uroot " + db + " < " + dir_ + "/stmt.sql") != 0)
            throw std::runtime_error("sql failed");
    }
    void sql_file(const std::string& db, const std::string& file) {
        if (sh("mariadb --socket=" + socket() + " -uroot " + db + " < " + file) != 0)
            throw std::runtime_error("sql file failed: " + file);
    }
    void redis(const std::string& args) {
        if (sh("redis-cli -p " + std::to_string(redis_port) + " " + args + " >/dev/null") != 0)
            throw std::runtime_error("redis-cli failed");
    }

    void stop_mysql() { stop_pid_file(dir_ + "/mysql/mysql.pid"); }
    void start_mysql() {
        sh("(setsid mariadbd --defaults-file=" + dir_ + "/mysql/my.cnf >/dev/null 2>&1 &)");
        wait_for("mariadb-admin --socket=" + socket() + " -uroot ping >/dev/null 2>&1", "MariaDB");
    }
    void stop_redis() { stop_pid_file(dir_ + "/redis/redis.pid"); }
    void start_redis() {
        sh("redis-server --port " + std::to_string(redis_port) + " --bind 127.0.0.1 --dir " + dir_ +
           "/redis --save '' --appendonly no --daemonize yes --pidfile " + dir_ + "/redis/redis.pid --logfile " + dir_ +
           "/redis/redis.log >/dev/null");
        wait_for("redis-cli -p " + std::to_string(redis_port) + " ping >/dev/null 2>&1", "Redis");
    }

    // The sections of a server configuration that point at these services.
    std::string config(const std::string& db) const {
        return "[database.default]\nhost = \"127.0.0.1\"\nport = " + std::to_string(mysql_port) +
               "\nuser = \"brovik\"\npassword = \"brovik\"\nname = \"" + db + "\"\npool_size = 8\n" +
               "[redis.default]\nhost = \"127.0.0.1\"\nport = " + std::to_string(redis_port) +
               "\ndb = 0\npool_size = 8\ntimeout_ms = 1000\n";
    }

    int mysql_port = 0, redis_port = 0;

private:
    std::string socket() const { return vars_.at("MYSQL_SOCKET"); }
    static void stop_pid_file(const std::string& file) {
        int pid = std::atoi(read_file(file).c_str());
        if (pid <= 0) throw std::runtime_error("no pid in " + file);
        ::kill(pid, SIGTERM);
        if (!harness::wait_until([&] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(30), std::chrono::milliseconds(50)))
            throw std::runtime_error("did not stop: " + file);
    }
    // Until the probe finds the service answering again.
    static void wait_for(const std::string& probe, const std::string& what) {
        if (!harness::wait_until([&] { return sh(probe) == 0; }, std::chrono::seconds(60), std::chrono::milliseconds(100)))
            throw std::runtime_error(what + " did not come back");
    }
    std::string dir_;
    std::map<std::string, std::string> vars_;
};

class Dependencies : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto& env = Env::get();
        services = new Services(env.tmp_dir() + "/deps");
        services->sql("", "CREATE DATABASE brovik_deps CHARACTER SET utf8mb4");
        services->sql_file("brovik_deps", std::string(SOURCE_DIR) + "/db/schema.sql");
        services->sql_file("brovik_deps", std::string(SOURCE_DIR) + "/db/dictionaries.sql");
        admin = harness::free_port();
        port = env.start_extra_server(
            services->config("brovik_deps") + "[admin]\naddress = \"127.0.0.1:" + std::to_string(admin) + "\"\n", "deps");
    }
    static void TearDownTestSuite() {
        Env::get().stop_extra(port);
        delete services;
    }

    static void set_login() {
        services->redis("SETEX deps-session-00001 600 '{\"t-deps\":{\"talentId\":\"1\",\"wxOpenId\":\"o\",\"wxSessionKey\":\"k\"}}'");
    }
    static harness::HttpResponse is_login() {
        return http("GET", "/brovik/c/t/g/is-login", "", {{"brovik_session", "deps-session-00001"}, {"Token", "t-deps"}}, port);
    }
    static harness::HttpResponse info_tables() { return http("GET", "/brovik/c/g/get-info-tables", "", {}, port); }
    static harness::HttpResponse ready() { return http("GET", "/readyz", "", {}, admin); }

    // Several calls at once, so that the pools hold several connections that can break.
    template <class F>
    static void at_once(F call) {
        std::vector<std::thread> t;
        for (int i = 0; i < 8; ++i) t.emplace_back(call);
        for (auto& x : t) x.join();
    }

    static Services* services;
    static int port, admin;
};

Services* Dependencies::services = nullptr;
int Dependencies::port = 0;
int Dependencies::admin = 0;

}  // namespace

// A load balancer takes the instance out while the database or Redis is away, and back in
// when it answers again.
TEST_F(Dependencies, ReadinessFollowsTheDatabaseAndRedis) {
    auto r = ready();
    EXPECT_EQ(r.status, 200) << r.body;

    services->stop_mysql();
    r = ready();
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body.rfind("database: ", 0), 0u) << r.body;
    EXPECT_EQ(r.body.find("redis"), std::string::npos) << r.body;
    EXPECT_EQ(http("GET", "/healthz", "", {}, admin).status, 200);  // alive all the same
    services->start_mysql();
    EXPECT_EQ(ready().status, 200);

    services->stop_redis();
    r = ready();
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body.rfind("redis: ", 0), 0u) << r.body;
    EXPECT_EQ(r.body.find("database"), std::string::npos) << r.body;
    services->start_redis();
    EXPECT_EQ(ready().status, 200);
}

TEST_F(Dependencies, NoRequestFailsOnceARestartedRedisIsBack) {
    set_login();
    at_once([] { EXPECT_EQ(is_login().body, kLoggedIn); });

    services->stop_redis();
    services->start_redis();  // returns once Redis answers
    set_login();              // this Redis keeps nothing across a restart
    // The first requests after it is back, at once and on several connections, then more.
    at_once([] {
        auto r = is_login();
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, kLoggedIn);
    });
    int failed = 0;
    for (int i = 0; i < 40; ++i) {
        auto r = is_login();
        if (r.status != 200 || r.body != kLoggedIn) ++failed;
    }
    EXPECT_EQ(failed, 0);
}

TEST_F(Dependencies, NoRequestFailsOnceARestartedDatabaseIsBack) {
    at_once([] {
        auto r = info_tables();
        EXPECT_EQ(r.status, 200);
        EXPECT_NE(r.header("X-Statement-Count"), "0");  // the dictionaries come from the database
    });

    services->stop_mysql();
    services->start_mysql();  // returns once MariaDB answers
    // The first requests after it is back, at once and on several connections, then more.
    at_once([] {
        auto r = info_tables();
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body.rfind("{\"code\":0,", 0), 0u) << r.body;
    });
    int failed = 0;
    for (int i = 0; i < 40; ++i) {
        auto r = info_tables();
        if (r.status != 200 || r.json().at("code").as_int64() != 0) ++failed;
    }
    EXPECT_EQ(failed, 0);
}

// Redis unreachable: DuplicateVerify carries on, a session that must be loaded fails with
// the apology text, a request without session id gets the 600 reply; once Redis is back the
// same server serves again without a restart.
TEST(Redis, AwayAndBack) {
    auto& env = Env::get();
    std::string dir = env.tmp_dir() + "/redis2";
    int rport = harness::free_port();
    int redis_pid = harness::start_redis(dir, rport);
    int port = env.start_extra_server("[redis.default]\nhost = \"127.0.0.1\"\nport = " + std::to_string(rport) +
                                          "\ndb = 0\ntimeout_ms = 500\n[logger]\npath = \"" + dir + "/logs\"\n",
                                      "redis-away");
    harness::Headers login = {{"brovik_session", "s-away-0123456789abcdef"}, {"Token", "t-away"}};
    auto call = [&] { return http("GET", "/brovik/c/t/g/is-login", "", login, port); };
    auto redis = [&](const std::string& cmd) {
        std::string c = "redis-cli -p " + std::to_string(rport) + " " + cmd + " >/dev/null";
        ASSERT_EQ(std::system(c.c_str()), 0);
    };
    redis("SETEX s-away-0123456789abcdef 600 '{\"t-away\":{\"talentId\":\"1\",\"wxOpenId\":\"o\",\"wxSessionKey\":\"k\"}}'");
    EXPECT_EQ(call().body, kLoggedIn);

    ::kill(redis_pid, SIGKILL);
    ::waitpid(redis_pid, nullptr, 0);
    auto down = call();
    EXPECT_EQ(down.status, 500);
    EXPECT_EQ(down.body, kApology);
    auto no_session = http("GET", "/brovik/c/t/g/is-login", "", {{"Token", "t-away"}}, port);
    EXPECT_EQ(no_session.status, 200);
    EXPECT_EQ(no_session.body, k600);

    redis_pid = harness::start_redis(dir, rport);
    redis("SETEX s-away-0123456789abcdef 600 '{\"t-away\":{\"talentId\":\"1\",\"wxOpenId\":\"o\",\"wxSessionKey\":\"k\"}}'");
    EXPECT_EQ(call().body, kLoggedIn);
    env.stop_extra(port);
    ::kill(redis_pid, SIGTERM);
    ::waitpid(redis_pid, nullptr, 0);
}
