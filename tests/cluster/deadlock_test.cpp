// Two transactions of the same operation forced into a deadlock: each talent saves the first
// script of a task of its own. Each transaction locks the gap where its script row would go
// (there is no draft yet), then inserts there. A transaction of the test holds the same gap
// until both inserts wait; when it lets go, each insert waits for the other's gap lock and
// MariaDB ends one of them with a deadlock (1213). That one runs again from the start, so
// both saves succeed and each task has its one script.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "../api/harness.hpp"

using harness::Env;

namespace json = boost::json;

TEST(Deadlock, BothTransactionsOfTheSameOperationSucceedAfterTheRetry) {
    auto& env = Env::get();
    env.clean_tables();
    const std::vector<std::pair<std::string, std::string>> tasks = {{"212350001", "dl-task-1"}, {"212350002", "dl-task-2"}};
    for (const auto& [talent, task] : tasks)
        env.sql("INSERT INTO brovik_task_info (task_id, talent_id, project_id, task_stage, script_status, sketch_status, "
                "link_status, data_status) VALUES ('" + task + "', '" + talent + "', 'pj', 7, 1, 1, 1, 1)");

    harness::DbConnection gap;
    gap.sql("START TRANSACTION; SELECT script_id FROM brovvik_script_info WHERE task_id = 'dl-task-0' FOR UPDATE");

    std::vector<harness::HttpResponse> got(tasks.size());
    std::vector<std::thread> calls;
    for (std::size_t i = 0; i < tasks.size(); ++i)
        calls.emplace_back([&, i] {
            auto c = env.login(tasks[i].first);
            got[i] = c.post("/brovik/c/t/p/add-task-script",
                            json::object{{"task_id", tasks[i].second}, {"title", "t"}, {"content", "c" + std::to_string(i)}});
        });
    // both inserts wait for the gap (an insert that does not wait for a lock is over at once)
    ASSERT_EQ(env.wait_for_statements("INFO LIKE 'INSERT INTO%brovvik_script_info%'", 2), 2);
    gap.sql("ROLLBACK");
    for (auto& t : calls) t.join();

    std::size_t failed = 0;
    for (const auto& r : got) failed += r.body != R"({"code":0,"msg":"success","data":null})";
    const std::string log = env.log_text();
    std::size_t retried = 0;
    for (auto at = log.find("transaction met a conflict (1213"); at != std::string::npos;
         at = log.find("transaction met a conflict (1213", at + 1))
        ++retried;
    std::printf("forced deadlock: calls made %zu, failed %zu; transactions run again after a deadlock %zu\n", got.size(),
                failed, retried);
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        EXPECT_EQ(got[i].status, 200) << i;
        EXPECT_EQ(got[i].body, R"({"code":0,"msg":"success","data":null})") << i;
        EXPECT_EQ(env.scalar("SELECT GROUP_CONCAT(content) FROM brovvik_script_info WHERE task_id = '" + tasks[i].second + "'"),
                  "c" + std::to_string(i));
        EXPECT_EQ(env.scalar("SELECT script_status FROM brovik_task_info WHERE task_id = '" + tasks[i].second + "'"), "2");
    }
    // The deadlock did happen, and was met by running the transaction again.
    EXPECT_GE(retried, 1u) << log;
}
