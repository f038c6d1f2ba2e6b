// Assignments over HTTP: handing one in (the row, the sales task's stages, the log line and
// the message), the review columns a hand-in cannot set, its refusal for another talent's
// task, and the list of reviewed assignments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.hpp"

namespace {

namespace json = boost::json;
using harness::Env;

// The fixture logs in as kTalent, while kOther only owns rows. Tests use those rows to show that
// another talent's task can neither be handed in nor changed.
constexpr const char* kTalent = "217890001";
constexpr const char* kOther = "217890002";
constexpr const char* kAdd = "/brovik/c/api/t/assignment/add";
constexpr const char* kList = "/brovik/c/api/t/assignment/list";

// Puts a task in its state before a hand-in: stage 6, assignment status 1, reward stage 0. The
// default selection 401 is the one SetUp inserts; a test that passes another id must insert that
// selection itself, unless its absence is the point. The arguments are joined into the SQL text as
// they are, so pass plain literals without quotes.
void add_task(const std::string& task_id, const std::string& talent, const std::string& selection = "401") {
    Env::get().sql("INSERT INTO brovvik_sec_task_info (task_id, selection_id, talent_id, task_stage, "
                   "assignment_status, reward_stage) VALUES ('" + task_id + "', '" + selection + "', '" + talent +
                   "', 6, 1, 0)");
}

// Gives each test the same start: one selection, one task of the caller, one of another talent,
// and a client logged in as the caller.
class Assignment : public ::testing::Test {
protected:
    void SetUp() override {
        auto& env = Env::get();
        env.clean_tables();
        // A run that stops between creating and dropping this trigger leaves it in the database,
        // where it would make later hand-ins fail. Dropping it here keeps the tests independent of
        // how the last run ended.
        env.sql("DROP TRIGGER IF EXISTS fail_hand_in");
        env.sql("INSERT INTO brovvik_selection_info (selection_id, selection_name) VALUES ('401', '春季好物')");
        add_task("mine", kTalent);
        add_task("theirs", kOther);
        c = env.login(kTalent);
    }
    harness::Client c;
};

TEST_F(Assignment, HandIn) {
    auto& env = Env::get();
    // is_submit is left out so that its default shows in the stored row, and submit_at is a date
    // long past so that it cannot be mistaken for the server's time.
    auto v = c.post(kAdd, json::object{{"task_id", "mine"}, {"link_url", "https://v.example/1"},
                                       {"photo_url", "https://img.example/1.png"}, {"submit_at", "2024-03-05 14:07:09"}})
                 .json();
    // The whole text is compared, so the order of the keys and the empty data object are part of
    // what clients may rely on.
    EXPECT_EQ(json::serialize(v), R"({"code":1,"message":"ok","data":{}})");

    auto rows = env.query("SELECT * FROM brovvik_assignment_info");
    ASSERT_EQ(rows.size(), 1u);
    const auto& a = rows[0];
    EXPECT_EQ(a.str("task_id"), "mine");
    EXPECT_EQ(a.str("link_url"), "https://v.example/1");
    EXPECT_EQ(a.str("photo_url"), "https://img.example/1.png");
    // The three flags are joined into one string: is_submit 1, is_review 0 and is_ok 0 read "100".
    EXPECT_EQ(a.str("is_submit") + a.str("is_review") + a.str("is_ok"), "100");  // the defaults
    // handed in now: the server's time, not the client's
    EXPECT_NE(a.str("submit_at"), "2024-03-05 14:07:09");
    // Differing from the sent time does not prove that a time was stored, so NULL is ruled out
    // separately.
    EXPECT_FALSE(a.is_null("submit_at"));
    EXPECT_EQ(a.str("create_at"), a.str("submit_at"));
    // The database compares the stored time with its own clock, so the test process's clock and
    // time zone play no part. ABS accepts a difference either way: 2 seconds gives 1, 3600 gives
    // 0.
    EXPECT_EQ(env.scalar("SELECT ABS(TIMESTAMPDIFF(SECOND, submit_at, NOW())) < 60 FROM brovvik_assignment_info"), "1");

    auto t = env.query("SELECT task_stage, assignment_status, reward_stage FROM brovvik_sec_task_info "
                       "WHERE task_id = 'mine'");
    // The task started as "6 1 0" in add_task, so all three columns must have moved together.
    EXPECT_EQ(t[0].str("task_stage") + " " + t[0].str("assignment_status") + " " + t[0].str("reward_stage"), "9 2 1");
    auto log = env.query("SELECT task_id, content, log_at FROM brovvik_task_log");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].str("task_id") + " " + log[0].str("content"), "mine 上传作业");
    EXPECT_FALSE(log[0].is_null("log_at"));
    auto msg = env.query("SELECT * FROM brovvik_message_info");
    ASSERT_EQ(msg.size(), 1u);
    // The project name is not in the request: it is the selection_name reached through the task's
    // selection_id 401. The closing "00" is is_readed and is_deleted side by side.
    EXPECT_EQ(msg[0].str("message_id") + " " + msg[0].str("message_type") + " " + msg[0].str("talent_id") + " " +
                  msg[0].str("project_name") + " " + msg[0].str("is_readed") + msg[0].str("is_deleted"),
              std::string("29 2 ") + kTalent + " 春季好物 00");
    EXPECT_FALSE(msg[0].is_null("created_at"));

    // A second hand-in adds a second row, log line and message.
    ASSERT_EQ(c.post(kAdd, json::object{{"task_id", "mine"}, {"is_submit", 0}}).json().at("code"), 1);
    EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovvik_assignment_info"), "2");
    // The highest assignment_id is the row just added. Its 0 shows that a value the client sends
    // for is_submit wins over the default of 1.
    EXPECT_EQ(env.scalar("SELECT is_submit FROM brovvik_assignment_info ORDER BY assignment_id DESC LIMIT 1"), "0");
    EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovvik_task_log"), "2");
    EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovvik_message_info"), "2");
}

// The review columns are the reviewer's: a hand-in that sends them stores their initial
// values, and does not show in the list of reviewed assignments.
TEST_F(Assignment, ReviewColumnsAreNotTheTalents) {
    auto& env = Env::get();
    json::object sent{{"task_id", "mine"},
                      {"link_url", "https://v.example/2"},
                      {"photo_url", "https://img.example/2.png"},
                      {"is_submit", 1},
                      {"create_at", "2024-03-05 14:00:00"},
                      {"submit_at", "2024-03-05 14:07:09"},
                      {"revise_opinion", "perfect, pay at once"},
                      {"is_review", 1},
                      {"is_ok", 1},
                      {"agree_at", "2024-03-05 15:00:00"},
                      {"reject_at", "2024-03-05 16:00:00"}};
    ASSERT_EQ(c.post(kAdd, sent).json().at("code"), 1);
    // The same as form fields.
    ASSERT_EQ(c.post_form(kAdd, "task_id=mine&link_url=f&is_review=1&is_ok=1&revise_opinion=ok&agree_at=2024-03-05+"
                                "15%3A00%3A00")
                  .json()
                  .at("code"),
              1);
    // Ordering by id puts the JSON hand-in first and the form one second, which the use of rows[0]
    // below depends on.
    auto rows = env.query("SELECT * FROM brovvik_assignment_info ORDER BY assignment_id");
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& a : rows) {
        // The link is printed on failure to tell which request let a column through: "f" is the
        // form, the full address the JSON body.
        EXPECT_EQ(a.str("is_review") + a.str("is_ok"), "00") << a.str("link_url");
        EXPECT_EQ(a.str("revise_opinion"), "") << a.str("link_url");
        EXPECT_TRUE(a.is_null("agree_at")) << a.str("link_url");
        EXPECT_TRUE(a.is_null("reject_at")) << a.str("link_url");
    }
    // What the talent provides is stored as sent; the time stamps are the server's (a hand-in
    // cannot be dated back).
    const auto& a = rows[0];
    EXPECT_EQ(a.str("task_id") + " " + a.str("link_url") + " " + a.str("photo_url") + " " + a.str("is_submit"),
              "mine https://v.example/2 https://img.example/2.png 1");
    EXPECT_NE(a.str("create_at"), "2024-03-05 14:00:00");
    EXPECT_NE(a.str("submit_at"), "2024-03-05 14:07:09");
    // Both stored rows have is_review 0, so the list has nothing to show. An empty list is
    // answered as null, not as [].
    EXPECT_EQ(json::serialize(c.get(kList).json()), R"({"code":1,"message":"ok","data":{"assignment_list":null}})");
}

TEST_F(Assignment, RefusedWithoutWriting) {
    auto& env = Env::get();
    // An empty want marks a case whose message is not compared; there only code 0 and the absence
    // of data count. Another talent's task, an unknown id and a missing id share one answer, so a
    // caller cannot tell them apart.
    struct Case {
        std::string body;
        std::string want;
    } cases[] = {
        {R"({"task_id":"theirs","link_url":"x"})", R"({"code":0,"message":"sales task not found"})"},
        {R"({"task_id":"nope"})", R"({"code":0,"message":"sales task not found"})"},
        {R"({"task_id":"mine","link_url":")" + std::string(1025, 'x') + "\"}", R"({"code":0,"message":"link_url too long"})"},
        {R"({"link_url":"x"})", R"({"code":0,"message":"sales task not found"})"},
        {"{broken", ""},
    };
    for (const auto& cs : cases) {
        // The body goes out as raw text because "{broken" cannot be built as a JSON object, so the
        // content type has to be given by hand.
        auto v = c.request("POST", kAdd, cs.body, {{"Content-Type", "application/json"}}).json();
        if (cs.want.empty()) {
            EXPECT_EQ(v.at("code"), 0) << cs.body;  // the parse error's text
            EXPECT_FALSE(v.as_object().contains("data"));
        } else {
            EXPECT_EQ(json::serialize(v), cs.want) << cs.body;
        }
    }
    EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovvik_assignment_info"), "0");
    EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovvik_task_log"), "0");
    EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovvik_message_info"), "0");
    // The refusal must also leave the other talent's task at its starting stage.
    EXPECT_EQ(env.scalar("SELECT task_stage FROM brovvik_sec_task_info WHERE task_id = 'theirs'"), "6");
    // A client that never logged in gets 600 rather than the 0 of a refused hand-in, even though
    // the task exists.
    harness::Client anon;
    EXPECT_EQ(anon.post(kAdd, json::object{{"task_id", "mine"}}).json().at("code"), 600);

    // A sales task whose selection is gone: the hand-in fails whole.
    add_task("orphan", kTalent, "gone");
    // The task exists and belongs to the caller, so ownership does not stop this request; the
    // selection name for the message is what cannot be found. The checks below show that no
    // assignment, log line or stage change stays behind.
    auto v = c.post(kAdd, json::object{{"task_id", "orphan"}}).json();
    EXPECT_EQ(json::serialize(v), R"({"code":0,"message":"sql: no rows in result set"})");
    EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovvik_assignment_info WHERE task_id = 'orphan'"), "0");
    EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovvik_task_log WHERE task_id = 'orphan'"), "0");
    EXPECT_EQ(env.scalar("SELECT task_stage FROM brovvik_sec_task_info WHERE task_id = 'orphan'"), "6");
    EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovvik_message_info"), "0");
}

// Every row the hand-in touches, as text.
std::string handed_in_state() {
    // The fixed order makes two snapshots of the same data equal as text. Comparing whole rows
    // also catches a changed value that a row count would miss.
    std::string out;
    for (const char* q : {"SELECT * FROM brovvik_assignment_info ORDER BY assignment_id",
                          "SELECT * FROM brovvik_sec_task_info ORDER BY id", "SELECT * FROM brovvik_task_log ORDER BY log_id",
                          "SELECT * FROM brovvik_message_info ORDER BY id"})
        out += Env::get().rows_text(q);
    return out;
}

// A hand-in is one transaction: a failure at any of its writes leaves nothing written, so a
// retry adds nothing twice; the answer is the fixed "database error".
TEST_F(Assignment, AFailureAtAnyStepLeavesNothing) {
    auto& env = Env::get();
    for (const char* table : {"brovvik_assignment_info", "brovvik_sec_task_info", "brovvik_task_log",
                              "brovvik_message_info"}) {
        SCOPED_TRACE(table);
        env.sql("DROP TRIGGER IF EXISTS fail_hand_in");
        // The hand-in updates the existing task row but inserts into the other three tables. A
        // trigger on the wrong operation would never fire, and the hand-in would succeed.
        const std::string when = std::string(table) == "brovvik_sec_task_info" ? "UPDATE" : "INSERT";
        // SQLSTATE 45000 is the general state for errors raised by SQL code; raised in a BEFORE
        // trigger, it makes the statement fail.
        env.sql("CREATE TRIGGER fail_hand_in BEFORE " + when + " ON " + table +
                " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by test'");
        const std::string before = handed_in_state();
        for (int retry = 0; retry < 3; ++retry) {
            auto v = c.post(kAdd, json::object{{"task_id", "mine"}, {"link_url", "https://v.example/1"}}).json();
            // The trigger's own text, "refused by test", must not reach the client.
            EXPECT_EQ(json::serialize(v), R"({"code":0,"message":"database error"})");
        }
        // One comparison after three tries is enough, since anything a single try left behind
        // would still be there.
        EXPECT_EQ(handed_in_state(), before);
        env.sql("DROP TRIGGER fail_hand_in");
    }
    // With the trigger gone the same session can hand in. The counts "111" also confirm that the
    // twelve failed tries, three for each of four tables, added no rows.
    ASSERT_EQ(c.post(kAdd, json::object{{"task_id", "mine"}}).json().at("code"), 1);
    EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovvik_assignment_info") +
                  env.scalar("SELECT COUNT(*) FROM brovvik_task_log") + env.scalar("SELECT COUNT(*) FROM brovvik_message_info"),
              "111");
}

TEST_F(Assignment, ListOfReviewedOnesOfTheTalent) {
    auto& env = Env::get();
    // A second task of the same talent shows that the list covers the talent's tasks together, not
    // one task.
    add_task("mine2", kTalent);
    EXPECT_EQ(json::serialize(c.get(kList).json()), R"({"code":1,"message":"ok","data":{"assignment_list":null}})");
    env.sql("INSERT INTO brovvik_assignment_info (assignment_id, task_id, link_url, is_submit, is_review, is_ok, "
            "submit_at) VALUES "
            "(1, 'mine', 'late', 1, 1, 1, '2024-03-02 00:00:00'), "
            "(2, 'mine2', 'early', 1, 1, 0, '2024-03-01 00:00:00'), "
            "(3, 'mine', 'unsubmitted', 1, 1, 0, NULL), "
            "(4, 'mine', 'not reviewed', 1, 0, 0, '2024-01-01 00:00:00'), "
            "(5, 'theirs', 'theirs', 1, 1, 1, '2024-01-01 00:00:00')");
    auto v = c.get(kList).json();
    ASSERT_EQ(v.at("code"), 1);
    std::vector<std::string> links;
    for (const auto& a : v.at("data").at("assignment_list").as_array()) links.emplace_back(a.at("link_url").as_string());
    // The order is by submit_at ascending, and MySQL sorts NULL before any date: row 3, then row 2
    // (March 1), then row 1 (March 2). Rows 4 and 5 have the earliest dates but drop out, one for
    // is_review 0, the other for its owner. Row 2 stays although is_ok is 0, so reviewed does not
    // mean approved.
    EXPECT_EQ(links, (std::vector<std::string>{"unsubmitted", "early", "late"}));
    // Index 2 is the last entry, "late", the one with both a submit time and no agree_at.
    const auto& first = v.at("data").at("assignment_list").as_array()[2].as_object();
    std::vector<std::string> keys;
    for (const auto& kv : first) keys.emplace_back(kv.key());
    // The keys are compared in order and in full, so a new column in the answer, assignment_id for
    // one, fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"task_id", "link_url", "photo_url", "revise_opinion", "is_submit",
                                              "is_review", "is_ok", "create_at", "submit_at", "agree_at",
                                              "reject_at"}));
    EXPECT_EQ(first.at("submit_at"), "2024-03-02 00:00:00");
    EXPECT_TRUE(first.at("agree_at").is_null());
}

}  // namespace

namespace {

// A task id that sales tasks of two talents share (rows other programs wrote): the hand-in
// changes the caller's row only, and names the caller's selection in the message, whichever
// row comes first.
TEST_F(Assignment, SharedTaskIdChangesOnlyTheCallersRow) {
    auto& env = Env::get();
    env.sql("INSERT INTO brovvik_selection_info (selection_id, selection_name) VALUES ('402', '别人的选品')");
    // The other talent's row goes in first, so a lookup by task_id alone could settle on it and on
    // selection 402.
    add_task("shared", kOther, "402");
    add_task("shared", kTalent);
    ASSERT_EQ(c.post(kAdd, json::object{{"task_id", "shared"}, {"link_url", "https://v.example/3"}}).json().at("code"), 1);
    auto rows = env.query("SELECT talent_id, task_stage, assignment_status, reward_stage FROM brovvik_sec_task_info "
                          "WHERE task_id = 'shared' ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    // The owner decides what is expected: the caller's row has moved to "9 2 1", the other is
    // still "6 1 0".
    for (const auto& r : rows)
        EXPECT_EQ(r.str("task_stage") + " " + r.str("assignment_status") + " " + r.str("reward_stage"),
                  r.str("talent_id") == kTalent ? "9 2 1" : "6 1 0")
            << r.str("talent_id");
    EXPECT_EQ(env.scalar("SELECT CONCAT(talent_id, ' ', project_name) FROM brovvik_message_info"),
              std::string(kTalent) + " 春季好物");
}

}  // namespace
