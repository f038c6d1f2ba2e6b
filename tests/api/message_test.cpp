// The talent's messages and task logs over HTTP.
#include <gtest/gtest.h>

#include <string>

#include "harness.hpp"

namespace {

namespace json = boost::json;
using harness::Env;

// Drives the message and task-log endpoints over HTTP as a logged-in talent, then checks the
// replies and, for writes, the rows left in the database. Each test starts from cleaned tables and
// a new login, inserts its rows by direct SQL and sends requests through the fixture's client. A
// second talent owns some rows, so a read or write that crosses talents changes an expected value.
constexpr const char* kTalent = "213460001";
constexpr const char* kOther = "213460002";
// Compared as a whole string, so key order and the null data both count. An empty message list and
// a successful write give this same body.
constexpr const char* kOk = R"({"code":0,"msg":"success","data":null})";

// Messages: id, talent, created_at, is_readed, is_deleted.
void add_messages() {
    // Row 3 is both unread and deleted, which is where the list and the unread count part ways. id
    // and message_id differ (1 and 10), so a test can tell which one a request is matched against.
    Env::get().sql(
        "INSERT INTO brovvik_message_info (id, message_id, message_type, talent_id, project_name, created_at, "
        "is_readed, is_deleted) VALUES "
        "(1, 10, 2, '213460001', 'P1', '2024-03-01 10:00:00', 0, 0),"
        "(2, 11, 2, '213460001', 'P2', '2024-03-03 10:00:00', 1, 0),"
        "(3, 12, 2, '213460001', 'P3', '2024-03-02 10:00:00', 0, 1),"
        "(4, 13, 2, '213460002', 'O1', '2024-03-04 10:00:00', 0, 0)");
}

// Each id is followed by a space, so two messages give "2 1 ". Data that is no array gives "null",
// while an empty array would give "".
std::string ids_of(const json::value& list) {
    std::string out;
    if (!list.is_array()) return "null";
    for (const auto& m : list.as_array()) out += std::to_string(m.at("id").as_int64()) + " ";
    return out;
}

std::string flag(long long id, const std::string& col) {
    return Env::get().scalar("SELECT " + col + " FROM brovvik_message_info WHERE id = " + std::to_string(id));
}

class Messages : public ::testing::Test {
protected:
    harness::Client c;
    void SetUp() override {
        Env::get().clean_tables();
        c = Env::get().login(kTalent);
    }
    long long unread() { return c.get("/brovik/c/t/g/has-un-read-message").json().at("data").as_int64(); }
};

TEST_F(Messages, NoMessages) {
    EXPECT_EQ(c.get("/brovik/c/t/g/get-message").body, kOk);
    EXPECT_EQ(c.get("/brovik/c/t/g/has-un-read-message").body, R"({"code":0,"msg":"success","data":0})");
}

TEST_F(Messages, ListNewestFirstWithoutDeletedOnes) {
    add_messages();
    auto r = c.get("/brovik/c/t/g/get-message").json();
    EXPECT_EQ(ids_of(r.at("data")), "2 1 ");
    EXPECT_EQ(json::serialize(r.at("data").as_array()[1]),
              R"({"id":1,"message_id":10,"message_type":2,"talent_id":"213460001","project_name":"P1",)"
              R"("created_at":"2024-03-01 10:00:00","is_readed":0,"is_deleted":0})");
}

TEST_F(Messages, UnreadCountsDeletedMessagesUntilAllAreRead) {
    add_messages();
    EXPECT_EQ(unread(), 2);  // 1 and the deleted 3
    // Has to reach the deleted row 3 as well, or the count below would stay at 1.
    EXPECT_EQ(c.post("/brovik/c/t/p/set-message-read", json::object{}).body, kOk);
    EXPECT_EQ(unread(), 0);
    EXPECT_EQ(flag(3, "is_readed"), "1");
    EXPECT_EQ(flag(4, "is_readed"), "0");
}

// Marking read writes the unread rows only: a talent's read messages (thousands, for some)
// are not rewritten on every call. The trigger marks every read row an update touches.
TEST_F(Messages, MarkingReadWritesOnlyUnreadRows) {
    auto& env = Env::get();
    add_messages();
    // A trigger left by an interrupted run would make the CREATE fail.
    env.sql("DROP TRIGGER IF EXISTS mark_rewritten");
    env.sql("CREATE TRIGGER mark_rewritten BEFORE UPDATE ON brovvik_message_info FOR EACH ROW "
            "SET NEW.project_name = IF(OLD.is_readed = 1, 'rewritten', NEW.project_name)");
    EXPECT_EQ(c.post("/brovik/c/t/p/set-message-read", json::object{}).body, kOk);
    // By now rows 1, 2 and 3 are all read, so an update without an unread condition would rename
    // all three.
    EXPECT_EQ(c.post("/brovik/c/t/p/set-message-read", json::object{}).body, kOk);
    env.sql("DROP TRIGGER mark_rewritten");
    // Name and flag are joined per row: P1 with 1 gives "P11", and the other talent's unread O1
    // gives "O10".
    EXPECT_EQ(env.scalar("SELECT GROUP_CONCAT(project_name, is_readed ORDER BY id) FROM brovvik_message_info"),
              "P11,P21,P31,O10");
}

TEST_F(Messages, DeleteActsOnTheTalentsOwnMessageOnly) {
    add_messages();
    // The message_id parameter carries the row's id, 1, not its message_id column, 10.
    EXPECT_EQ(c.post("/brovik/c/t/p/delete-message", json::object{{"message_id", 1}}).body, kOk);
    EXPECT_EQ(flag(1, "is_deleted"), "1");
    EXPECT_EQ(ids_of(c.get("/brovik/c/t/g/get-message").json().at("data")), "2 ");
    // Still 2: rows 1 and 3 are deleted but unread.
    EXPECT_EQ(unread(), 2);

    // Another talent's message and an unknown id: success, nothing changes.
    EXPECT_EQ(c.post("/brovik/c/t/p/delete-message", json::object{{"message_id", 4}}).body, kOk);
    EXPECT_EQ(flag(4, "is_deleted"), "0");
    EXPECT_EQ(c.post_form("/brovik/c/t/p/delete-message", "message_id=999").body, kOk);
    auto other = Env::get().login(kOther);
    EXPECT_EQ(ids_of(other.get("/brovik/c/t/g/get-message").json().at("data")), "4 ");

    // Valid JSON that is an array, not an object, is refused.
    EXPECT_EQ(c.request("POST", "/brovik/c/t/p/delete-message", "[1]", {{"Content-Type", "application/json"}}).body,
              R"({"code":-1,"msg":"params error","data":null})");
}

TEST_F(Messages, TaskLogOfTheTalentsOwnTasksOnly) {
    auto& env = Env::get();
    env.sql("INSERT INTO brovik_task_info (task_id, talent_id) VALUES ('1234500001', '213460001'), "
            "('1234500002', '213460002')");
    env.sql("INSERT INTO brovvik_sec_task_info (task_id, talent_id) VALUES ('1234500003', '213460001')");
    // Log 1 is later than log 2, so time order gives "ab" where log_id order would give "ba".
    env.sql("INSERT INTO brovvik_task_log (log_id, task_id, content, log_at) VALUES "
            "(1, '1234500001', 'b', '2024-03-02 00:00:00'), (2, '1234500001', 'a', '2024-03-01 00:00:00'), "
            "(3, '1234500002', 'x', '2024-03-01 00:00:00'), (4, '1234500003', 's', '2024-03-01 00:00:00')");
    auto logs = [&](const std::string& query) {
        auto r = c.get("/brovik/c/t/g/get-task-log" + query).json();
        EXPECT_EQ(r.at("code"), 0);
        std::string out;
        // The explicit std::string matches the type of the other return, which the lambda's
        // deduced return type requires.
        if (!r.at("data").is_array()) return std::string("null");
        for (const auto& l : r.at("data").as_array()) out += std::string(l.at("content").as_string());
        return out;
    };
    EXPECT_EQ(logs("?task_id=1234500001"), "ab");
    EXPECT_EQ(logs("?task_id=1234500003"), "s");
    // Another talent's task, an unknown one and a missing task_id all answer code 0 with null
    // data.
    EXPECT_EQ(logs("?task_id=1234500002"), "null");
    EXPECT_EQ(logs("?task_id=99"), "null");
    EXPECT_EQ(logs(""), "null");
    auto one = c.get("/brovik/c/t/g/get-task-log?task_id=1234500003").json().at("data").as_array()[0];
    EXPECT_EQ(json::serialize(one), R"({"log_id":4,"task_id":"1234500003","content":"s","log_at":"2024-03-01 00:00:00"})");
}

}  // namespace
