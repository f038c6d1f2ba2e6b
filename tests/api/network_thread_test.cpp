// What is answered on the network threads, without a worker: the login probe, preflights,
// unknown paths and the product photo keep answering while every worker is blocked; and the
// session read ahead there behaves like a blocking one when Redis is slow or away.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "harness.hpp"

using harness::Env;
using harness::k600;
using harness::kLoggedIn;
using harness::kApology;
using harness::http;

TEST(NetworkThread, ProbesPreflightsAndUnknownPathsNeedNoWorker) {
    auto& env = Env::get();
    auto login = env.login("212380001");
    int port = env.start_extra_server("[server]\naddress = \"127.0.0.1:0\"\nsession_id_name = \"brovik_session\"\n"
                                      "workers = 1\nshutdown_grace_seconds = 1\n",
                                      "one-worker");
    harness::Headers as_login = {{"brovik_session", login.session}, {"Token", login.token}};

    // The only worker waits in the database behind a table lock.
    harness::DbConnection lock;
    lock.sql("LOCK TABLES brovik_task_info WRITE");
    std::thread blocked([&] {
        try {
            http("GET", "/brovik/c/t/g/get-task-brief-list", "", as_login, port);
        } catch (const std::exception&) {
        }
    });
    ASSERT_EQ(env.wait_for_lock_waiters(1), 1);

    EXPECT_EQ(http("GET", "/brovik/c/t/g/is-login", "", as_login, port).body, kLoggedIn);
    EXPECT_EQ(http("GET", "/brovik/c/t/g/is-login", "", {}, port).body, k600);
    EXPECT_EQ(http("GET", "/brovik/c/t/g/get-product-photo", "", as_login, port).body, "null");
    auto pre = http("OPTIONS", "/brovik/c/t/p/withdraw", "", {{"Origin", "X"}}, port);
    EXPECT_EQ(pre.status, 200);
    EXPECT_EQ(pre.header("Access-Control-Allow-Origin"), "X");
    EXPECT_EQ(http("GET", "/nope", "", {}, port).status, 404);
    EXPECT_EQ(http("POST", "/brovik/c/t/g/is-login", "", {}, port).status, 404);

    lock.sql("UNLOCK TABLES");
    blocked.join();
    env.stop_extra(port);
}

// A Redis that accepts but does not answer: a session read fails with the apology once the
// Redis time-out has passed; when Redis answers again the same server serves the login.
TEST(NetworkThread, SessionReadOfAStalledRedisFailsAndRecovers) {
    auto& env = Env::get();
    std::string dir = env.tmp_dir() + "/redis-stall";
    int rport = harness::free_port();
    int redis_pid = harness::start_redis(dir, rport);
    int port = env.start_extra_server("[redis.default]\nhost = \"127.0.0.1\"\nport = " + std::to_string(rport) +
                                          "\ndb = 0\ntimeout_ms = 500\n",
                                      "redis-stall");
    auto set_login = [&] {
        std::string c = "redis-cli -p " + std::to_string(rport) +
                        " SETEX s-stall-0123456789abcdef 600 '{\"t-stall\":{\"talentId\":\"1\",\"wxOpenId\":\"o\",\"wxSessionKey\":\"k\"}}'"
                        " >/dev/null";
        ASSERT_EQ(std::system(c.c_str()), 0);
    };
    auto call = [&] { return http("GET", "/brovik/c/t/g/is-login", "", {{"brovik_session", "s-stall-0123456789abcdef"}, {"Token", "t-stall"}}, port); };
    set_login();
    EXPECT_EQ(call().body, kLoggedIn);

    ::kill(redis_pid, SIGSTOP);
    auto stalled = call();
    EXPECT_EQ(stalled.status, 500);
    EXPECT_EQ(stalled.body, kApology);
    // Requests that need no session go on meanwhile.
    EXPECT_EQ(http("GET", "/brovik/c/t/g/is-login", "", {{"Token", "t-stall"}}, port).body, k600);
    ::kill(redis_pid, SIGCONT);

    EXPECT_TRUE(harness::wait_until([&] { return call().body == kLoggedIn; }, std::chrono::seconds(5),
                                    std::chrono::milliseconds(100)));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(call().body, kLoggedIn) << i;

    env.stop_extra(port);
    ::kill(redis_pid, SIGTERM);
    ::waitpid(redis_pid, nullptr, 0);
}
