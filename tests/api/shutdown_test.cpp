// Stopping the server: every request accepted before SIGTERM is answered in full, new
// connections are not served, and the process exits 0 as soon as the last answer is out.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "harness.hpp"

using harness::Env;
using Clock = std::chrono::steady_clock;

// Eight list calls wait in MariaDB behind a table lock that another client holds; SIGTERM
// comes; the lock goes 1.5 s later.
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
    std::vector<std::thread> calls;
    for (int i = 0; i < 8; ++i)
        calls.emplace_back([&, i] {
            try {
                got[i] = harness::http("GET", path, "", {{"brovik_session", login.session}, {"Token", login.token}}, port);
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    // All eight wait on the lock inside the database.
    ASSERT_EQ(env.wait_for_lock_waiters(8), 8);

    env.signal_extra(port, SIGTERM);
    auto signalled = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // No new connection is served once the signal has come.
    EXPECT_THROW(harness::http("GET", "/brovik/c/t/g/is-login", "", {}, port), std::runtime_error);

    std::this_thread::sleep_until(signalled + std::chrono::milliseconds(1500));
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
