// Deliverables of a task (save, submit, history, pending version), the automatic deadlines,
// and the refusal of another talent's task, over HTTP against the real database.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace {

namespace json = boost::json;
using harness::Env;
using harness::TableAway;

// The account that every test here logs in as. kOther never logs in; it only owns the task that
// AnotherTalentsTaskIsRefusedAndNothingWritten must find untouched.
constexpr const char* kTalent = "212340001";
constexpr const char* kOther = "212340002";

// What differs between the four kinds.
struct Kind {
    // Appended to the endpoint paths, so "script" gives add-task-script, submit-task-script,
    // get-task-script and get-unsubmit-task-script.
    std::string name;  // path word
    std::string table, status_col;
    // stage is the task_stage expected after a successful submit. add_task starts at 7, so handing
    // in a script moves the task from 7 to 8 and handing in data moves it from 7 to 14.
    int overdue_code, stage;
    std::string log_text;
    int message_id;
    json::object body;  // fields saved by Add (task_id added by the test)
};

// The list is built once, on the first call, and then shared by reference, so tests must copy a
// body before changing it. The order matters too: AFailedReplacementKeepsTheDraftAndItsPictures
// takes kinds()[1] and relies on it being the sketch.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> k = {
        {"script", "brovvik_script_info", "script_status", 1, 8, "上传脚本", 10, {{"title", "t"}, {"content", "c"}}},
        {"sketch", "brovvik_sketch_info", "sketch_status", 3, 10, "上传初稿", 11,
         {{"title", "t"}, {"type", 1}, {"content", "c"}, {"photo_url", "a"}}},
        {"link", "brovvik_link_info", "link_status", 5, 12, "上传链接", 12, {{"link_url", "https://x"}, {"photo_url", "p"}}},
        {"data", "brovvik_data_info", "data_status", 7, 14, "上传数据", 13,
         {{"play_number", 1}, {"like_number", 2}, {"comment_number", 3}, {"collect_number", "4"}, {"photo_url", "p"}}},
    };
    return k;
}

// A task at stage 7 with every deliverable status 1; `set` changes columns afterwards.
void add_task(const std::string& id, const std::string& talent = kTalent, const std::string& set = "") {
    // The payment columns form a penalised state: 100 in full, 80 payable, a break rate of 20.
    // OverdueClearingOnlyByAHandIn depends on these numbers, expecting 80.00 and 20 while the
    // penalty stands and 100.00 and 0 once it is cleared.
    Env::get().sql("INSERT INTO brovik_task_info (task_id, talent_id, project_id, task_stage, all_payment, "
                   "real_payment, err_break_rate, script_status, sketch_status, link_status, data_status) VALUES ('" +
                   id + "', '" + talent + "', 'pj', 7, 100, 80, 20, 1, 1, 1, 1)");
    // set is a raw SQL assignment list such as "script_status = 3, link_status = 2". It runs as a
    // second statement, so it can override the defaults above or fill columns the insert leaves
    // out. An empty string must skip the update, since SET with no assignment is a syntax error.
    if (!set.empty()) Env::get().sql("UPDATE brovik_task_info SET " + set + " WHERE task_id = '" + id + "'");
}

// body is taken by value, so the task id goes into a copy and the shared entry in kinds() stays
// without one.
json::object with_task(json::object body, const std::string& task_id) {
    body["task_id"] = task_id;
    return body;
}

// Returns the single value of the select as text, whatever it is: a count, a status, an id or a
// concatenated string. That is why the expectations compare with "1" and not with 1.
std::string count(const std::string& select) { return Env::get().scalar(select); }

// Each test starts from emptied tables holding just the project 'pj', to which the tasks made by
// add_task belong. Tests that loop over cases call clean_tables themselves on every pass and must
// insert the project again, because a submit copies the project name into its message.
class Deliverables : public ::testing::Test {
protected:
    // Runs before each test, and AutoTime::SetUp calls it first and then builds on the project
    // row. auto_task_id names the settings row used for deadlines; AutoTime later points it at
    // rows of its own.
    void SetUp() override {
        auto& env = Env::get();
        env.clean_tables();
        env.sql("INSERT INTO project_info (project_id, project_name, project_platform, auto_task_id) VALUES "
                "('pj', '种草项目', 1, 1)");
    }
};

// Walks each kind through save, second save, submit, review and a repeated submit, reading the
// tables after each step as well as the answers. The steps build on each other, so an expectation
// holds only in this order.
TEST_F(Deliverables, LifeCycleOfEveryKind) {
    auto& env = Env::get();
    auto c = env.login(kTalent);
    for (const auto& k : kinds()) {
        SCOPED_TRACE(k.name);
        // Several queries below count whole tables with no task filter, so rows left by the
        // previous kind would break them. The client logged in before the loop goes on being used
        // after this, so its login has to survive the cleaning.
        env.clean_tables();
        env.sql("INSERT INTO project_info (project_id, project_name) VALUES ('pj', '种草项目')");
        add_task("t1");

        // Nothing pending yet, nothing reviewed.
        EXPECT_EQ(json::serialize(c.get("/brovik/c/t/g/get-unsubmit-task-" + k.name + "?task_id=t1").json()),
                  R"({"code":0,"msg":"success","data":null})");

        // Two saves keep one unsubmitted version, the last one; the status goes 1 -> 2.
        auto r = c.post("/brovik/c/t/p/add-task-" + k.name, with_task(k.body, "t1")).json();
        EXPECT_EQ(json::serialize(r), R"({"code":0,"msg":"success","data":null})");
        // Backdates the first version, so that the check for a create_at after 2001 proves the
        // surviving row comes from the second save. The row count alone could not tell a
        // replacement from a second save that was ignored.
        env.sql("UPDATE " + k.table + " SET create_at = '2000-01-01 00:00:00'");
        r = c.post("/brovik/c/t/p/add-task-" + k.name, with_task(k.body, "t1")).json();
        EXPECT_EQ(r.at("code"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM " + k.table + " WHERE task_id = 't1' AND is_submit = 0"), "1");
        EXPECT_EQ(count("SELECT COUNT(*) FROM " + k.table + " WHERE create_at > '2001-01-01'"), "1");
        // The status is read after two saves, so this also shows that saving again over a pending
        // version leaves it at 2 and does not move it further.
        EXPECT_EQ(count("SELECT " + k.status_col + " FROM brovik_task_info WHERE task_id = 't1'"), "2");

        auto pending = c.get("/brovik/c/t/g/get-unsubmit-task-" + k.name + "?task_id=t1").json().at("data");
        ASSERT_TRUE(pending.is_object());
        EXPECT_EQ(pending.at("is_submit"), 0);
        EXPECT_EQ(pending.at("task_id"), "t1");

        // Submit: handed in, stage moved, log and message written.
        r = c.get("/brovik/c/t/g/submit-task-" + k.name + "?task_id=t1").json();
        EXPECT_EQ(json::serialize(r), R"({"code":0,"msg":"success","data":null})");
        EXPECT_EQ(count("SELECT COUNT(*) FROM " + k.table + " WHERE is_submit = 1 AND submit_at IS NOT NULL"), "1");
        EXPECT_EQ(count("SELECT task_stage FROM brovik_task_info WHERE task_id = 't1'"), std::to_string(k.stage));
        EXPECT_EQ(count("SELECT content FROM brovvik_task_log WHERE task_id = 't1' AND log_at IS NOT NULL"), k.log_text);
        auto msg = env.query("SELECT message_id, message_type, talent_id, project_name, is_readed, is_deleted, "
                             "created_at FROM brovvik_message_info");
        // Stops the test here if there is not exactly one message, because the lines below index
        // msg[0].
        ASSERT_EQ(msg.size(), 1u);
        EXPECT_EQ(msg[0].str("message_id"), std::to_string(k.message_id));
        EXPECT_EQ(msg[0].str("message_type"), "2");
        EXPECT_EQ(msg[0].str("talent_id"), kTalent);
        EXPECT_EQ(msg[0].str("project_name"), "种草项目");
        // Joins the two flags into one string, so "00" means neither read nor deleted.
        EXPECT_EQ(msg[0].str("is_readed") + msg[0].str("is_deleted"), "00");
        EXPECT_FALSE(msg[0].is_null("created_at"));

        // Submitted but unreviewed: still pending, no history. Once reviewed: history, nothing pending.
        EXPECT_EQ(c.get("/brovik/c/t/g/get-unsubmit-task-" + k.name + "?task_id=t1").json().at("data").at("is_submit"), 1);
        EXPECT_TRUE(c.get("/brovik/c/t/g/get-task-" + k.name + "?task_id=t1").json().at("data").is_null());
        // The review is written straight into the table, as these tests call no endpoint for it.
        // Setting is_review is what moves the version from the pending answer to the history
        // answer; is_submit stays 1 throughout.
        env.sql("UPDATE " + k.table + " SET is_review = 1, revise_opinion = 'redo'");
        auto hist = c.get("/brovik/c/t/g/get-task-" + k.name + "?task_id=t1").json();
        ASSERT_EQ(hist.at("code"), 0);
        ASSERT_EQ(hist.at("data").as_array().size(), 1u);
        EXPECT_EQ(hist.at("data").at(0).at("revise_opinion"), "redo");
        EXPECT_TRUE(c.get("/brovik/c/t/g/get-unsubmit-task-" + k.name + "?task_id=t1").json().at("data").is_null());

        // A second submit finds nothing to hand in: it says so and writes nothing more.
        EXPECT_EQ(json::serialize(c.get("/brovik/c/t/g/submit-task-" + k.name + "?task_id=t1").json()),
                  R"({"code":-10,"msg":"nothing to submit","data":null})");
        // The one log row is that of the first submit, so the refused second one added none.
        EXPECT_EQ(count("SELECT COUNT(*) FROM brovvik_task_log"), "1");
    }
}

// Checks that the request fields land in their own columns, for JSON and for form bodies, and how
// a save moves the status from three starting points: 3 becomes 4, 2 stays 2, and 1 becomes 2.
TEST_F(Deliverables, SavedFieldsAndStatusMoves) {
    auto& env = Env::get();
    auto c = env.login(kTalent);
    // data_status is not listed, so it keeps the 1 from add_task and covers the first upload.
    add_task("t1", kTalent, "script_status = 3, link_status = 2");
    c.post("/brovik/c/t/p/add-task-script", json::object{{"task_id", "t1"}, {"title", "标题"}, {"content", "正文"}});
    c.post("/brovik/c/t/p/add-task-link", json::object{{"task_id", "t1"}, {"link_url", "L"}, {"photo_url", "P"}});
    // Form fields, numbers as text.
    c.post_form("/brovik/c/t/p/add-task-data",
                "task_id=t1&play_number=10&like_number=20&comment_number=30&collect_number=40&photo_url=D");
    auto t = env.query("SELECT script_status, link_status, data_status FROM brovik_task_info WHERE task_id = 't1'")[0];
    EXPECT_EQ(t.str("script_status"), "4");  // returned -> revised
    EXPECT_EQ(t.str("link_status"), "2");    // stays
    EXPECT_EQ(t.str("data_status"), "2");    // first upload
    EXPECT_EQ(count("SELECT CONCAT(title, '/', content) FROM brovvik_script_info"), "标题/正文");
    EXPECT_EQ(count("SELECT CONCAT(link_url, '/', photo_url) FROM brovvik_link_info"), "L/P");
    EXPECT_EQ(count("SELECT CONCAT_WS(',', play_number, like_number, comment_number, collect_number, photo_url) "
                    "FROM brovvik_data_info"),
              "10,20,30,40,D");
}

// A sketch's addresses arrive as one comma-separated string and are stored as one row each in
// brovvik_sketch_photo, tied by sketch_id. Three saves follow one another here, and each must
// remove the previous sketch together with its picture rows.
TEST_F(Deliverables, SketchPicturesAreReplacedWithTheirSketch) {
    auto& env = Env::get();
    auto c = env.login(kTalent);
    add_task("t1");
    c.post("/brovik/c/t/p/add-task-sketch",
           json::object{{"task_id", "t1"}, {"title", "a"}, {"type", 2}, {"content", "c"}, {"photo_url", "u1,u2,u3"}});
    const std::string first = count("SELECT sketch_id FROM brovvik_sketch_info");
    // The symbol of each picture repeats the type of its sketch, so type 2 gives "u1:2,u2:2,u3:2".
    // Ordering by id also checks that the rows were inserted in the order of the address list.
    EXPECT_EQ(count("SELECT GROUP_CONCAT(CONCAT(photo_url, ':', symbol) ORDER BY id) FROM brovvik_sketch_photo "
                    "WHERE sketch_id = " + first + " AND create_at IS NOT NULL"),
              "u1:2,u2:2,u3:2");

    c.post("/brovik/c/t/p/add-task-sketch",
           json::object{{"task_id", "t1"}, {"title", "b"}, {"type", 1}, {"content", "c"}, {"photo_url", "v1,v2"}});
    EXPECT_EQ(count("SELECT COUNT(*) FROM brovvik_sketch_info"), "1");
    // The replacement carries a new sketch_id, so the old row was removed and not updated in
    // place. Pictures still tied to the old id would belong to no sketch, which the next line
    // rules out.
    EXPECT_NE(count("SELECT sketch_id FROM brovvik_sketch_info"), first);
    EXPECT_EQ(count("SELECT COUNT(*) FROM brovvik_sketch_photo WHERE sketch_id = " + first), "0");

    auto pending = c.get("/brovik/c/t/g/get-unsubmit-task-sketch?task_id=t1").json().at("data").as_object();
    // The keys are collected in the order they appear in the answer, and the vector comparison
    // covers that order as well as the names. Adding, renaming or moving a field in the answer
    // fails here.
    std::vector<std::string> keys;
    for (const auto& kv : pending) keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"sketch_id", "task_id", "title", "type", "content", "revise_opinion",
                                              "is_submit", "is_review", "is_ok", "create_at", "agree_at", "reject_at",
                                              "submit_at", "auto_agree_at", "auto_link_break_at",
                                              "auto_sketch_break_at", "Photo"}));
    const auto& photos = pending.at("Photo").as_array();
    ASSERT_EQ(photos.size(), 2u);
    EXPECT_EQ(photos[0].at("photo_url"), "v1");
    EXPECT_EQ(photos[1].at("photo_url"), "v2");
    EXPECT_EQ(photos[1].at("symbol"), 1);

    // An empty address list still gives one picture row, with an empty address.
    c.post("/brovik/c/t/p/add-task-sketch", json::object{{"task_id", "t1"}, {"title", "c"}, {"photo_url", ""}});
    // CONCAT gives NULL when any argument is NULL, so "1[]" proves that the address is an empty
    // string and not NULL. The count of 1 also shows that the v1 and v2 rows went with their
    // sketch.
    EXPECT_EQ(count("SELECT CONCAT(COUNT(*), '[', MAX(photo_url), ']') FROM brovvik_sketch_photo"), "1[]");
}

// At most 50 pictures per sketch version; numbers no column type can hold are refused.
// Either way nothing is written.
TEST_F(Deliverables, PictureCountAndNumbersAreBounded) {
    auto& env = Env::get();
    auto c = env.login(kTalent);
    add_task("t1");
    // Builds a list of n distinct addresses: pictures(3) gives "u0,u1,u2". The separator goes
    // before each item except the first, so there is no trailing comma to count as an extra empty
    // address.
    auto pictures = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::string("u") + std::to_string(i);
        return s;
    };
    // The inputs sit just past a limit or far beyond it: 51 addresses against 50, 10000 commas
    // that split into 10001 empty addresses, 18446744073709551615 against the int64 maximum of
    // 9223372036854775807, and -1e19, which is below the int64 minimum of about -9.22e18.
    struct Case {
        const char* what;
        std::string path;
        json::object body;
        std::string answer;
    } cases[] = {
        {"51 pictures", "sketch", {{"title", "a"}, {"photo_url", pictures(51)}},
         R"({"code":-1,"msg":"too many pictures: at most 50 per version","data":null})"},
        {"10000 commas", "sketch", {{"title", "a"}, {"photo_url", std::string(10000, ',')}},
         R"({"code":-1,"msg":"too many pictures: at most 50 per version","data":null})"},
        {"a count beyond int64", "data", {{"play_number", 1e30}},
         R"({"code":-1,"msg":"number out of range: play_number","data":null})"},
        {"a count beyond uint64 as an integer", "data", {{"like_number", json::value(18446744073709551615ULL)}},
         R"({"code":-1,"msg":"number out of range: like_number","data":null})"},
        {"a sketch type beyond int64", "sketch", {{"type", -1e19}},
         R"({"code":-1,"msg":"number out of range: type","data":null})"},
    };
    for (auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        // The time limit covers the request as well as its answer: an oversized list has to be
        // refused within a second, not after its pieces have been worked through one by one.
        auto start = std::chrono::steady_clock::now();
        // Compares the raw body, so the order of the keys and the spacing are checked too.
        EXPECT_EQ(c.post("/brovik/c/t/p/add-task-" + cs.path, with_task(cs.body, "t1")).body, cs.answer);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(count("SELECT COUNT(*) FROM brovvik_sketch_info"), "0");
        EXPECT_EQ(count("SELECT COUNT(*) FROM brovvik_sketch_photo"), "0");
        EXPECT_EQ(count("SELECT COUNT(*) FROM brovvik_data_info"), "0");
    }
    // 50 are fine
    auto ok = c.post("/brovik/c/t/p/add-task-sketch", with_task({{"title", "a"}, {"photo_url", pictures(50)}}, "t1"));
    EXPECT_EQ(ok.json().at("code").to_number<long long>(), 0) << ok.body;
    // Exactly 50 pictures are accepted and all of them stored, which fixes the limit as inclusive.
    EXPECT_EQ(count("SELECT COUNT(*) FROM brovvik_sketch_photo"), "50");
}

// A penalty is cleared only by a hand-in: a submission with nothing saved answers that
// there is nothing to submit and changes nothing, overdue or not; handing in a saved version
// clears the marker of its kind (or 9) with the breach rows, in the same transaction.
TEST_F(Deliverables, OverdueClearingOnlyByAHandIn) {
    auto& env = Env::get();
    auto c = env.login(kTalent);
    // marker is the task's cur_default_type before the submit, and cleared tells whether handing
    // in this kind removes it.
    struct Case {
        std::string kind;
        int marker;
        bool cleared;
    };
    // Each kind clears its own marker: script 1, sketch 3, link 5, data 7. Marker 9 is cleared by
    // the script, sketch and data submits tried here. The false rows pair a kind with another
    // kind's marker, or with 0, where there is no penalty to clear.
    const Case cases[] = {{"script", 1, true},  {"script", 9, true},  {"script", 3, false}, {"sketch", 3, true},
                          {"sketch", 1, false}, {"sketch", 9, true},  {"link", 5, true},    {"link", 7, false},
                          {"data", 7, true},    {"data", 9, true},    {"data", 0, false}};
    // Packs everything a submit may touch into one string: marker, payable amount, break rate and
    // stage, then the contract statuses in insertion order, then the log count and the message
    // count written side by side. "|00" at the end means no log and no message, "|11" one of each.
    auto state = [&] {
        return count("SELECT CONCAT_WS(',', cur_default_type, real_payment, err_break_rate, task_stage) "
                     "FROM brovik_task_info") +
               "|" + count("SELECT GROUP_CONCAT(default_status ORDER BY contract_id) FROM brovik_contract_info") + "|" +
               count("SELECT COUNT(*) FROM brovvik_task_log") + count("SELECT COUNT(*) FROM brovvik_message_info");
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.kind + " marker " + std::to_string(cs.marker));
        env.clean_tables();
        env.sql("INSERT INTO project_info (project_id, project_name) VALUES ('pj', '种草项目')");
        add_task("t1", kTalent, "cur_default_type = " + std::to_string(cs.marker));
        // Covers statuses 1 to 5 for t1 and one row of t2. A clearing submit must turn 1 to 4 into
        // 2, leave 5 alone and not reach the other task, so 1,2,3,4,5,1 becomes 2,2,2,2,5,1.
        env.sql("INSERT INTO brovik_contract_info (task_id, default_status) VALUES ('t1', 1), ('t1', 2), ('t1', 3), "
                "('t1', 4), ('t1', 5), ('t2', 1)");
        const std::string before = state();
        // Checks the starting state itself, so that the later comparison with before cannot pass
        // on a wrongly prepared fixture.
        EXPECT_EQ(before, std::to_string(cs.marker) + ",80.00,20,7|1,2,3,4,5,1|00");

        // Nothing saved: nothing to submit, nothing changes.
        EXPECT_EQ(json::serialize(c.get("/brovik/c/t/g/submit-task-" + cs.kind + "?task_id=t1").json()),
                  R"({"code":-10,"msg":"nothing to submit","data":null})");
        EXPECT_EQ(state(), before);

        // A saved version handed in.
        const auto& k = *std::find_if(kinds().begin(), kinds().end(), [&](const Kind& x) { return x.name == cs.kind; });
        ASSERT_EQ(c.post("/brovik/c/t/p/add-task-" + cs.kind, with_task(k.body, "t1")).json().at("code"), 0);
        EXPECT_EQ(json::serialize(c.get("/brovik/c/t/g/submit-task-" + cs.kind + "?task_id=t1").json()),
                  R"({"code":0,"msg":"success","data":null})");
        const std::string stage = std::to_string(k.stage);
        // The hand-in succeeds in both branches, so the stage moves and one log and one message
        // appear either way; only the penalty differs. Script with marker 1 goes from
        // "1,80.00,20,7" to "0,100.00,0,8", the payable amount returning to the full payment,
        // while script with marker 3 becomes "3,80.00,20,8".
        if (cs.cleared)
            EXPECT_EQ(state(), "0,100.00,0," + stage + "|2,2,2,2,5,1|11");
        else
            EXPECT_EQ(state(), std::to_string(cs.marker) + ",80.00,20," + stage + "|1,2,3,4,5,1|11");
    }
}

// Versions left unsubmitted by earlier builds (two first saves at once): the latest is
// handed in, the older one stays as it was.
TEST_F(Deliverables, TheLatestOfTwoUnsubmittedVersionsIsHandedIn) {
    auto& env = Env::get();
    auto c = env.login(kTalent);
    add_task("t1", kTalent, "script_status = 2");
    // Inserted directly because the save endpoint replaces the pending version and so cannot
    // produce two of them. 'b' gets the higher script_id and counts as the latest, hence "a0,b1":
    // a still unsubmitted, b handed in.
    env.sql("INSERT INTO brovvik_script_info (task_id, title) VALUES ('t1', 'a'), ('t1', 'b')");
    EXPECT_EQ(c.get("/brovik/c/t/g/submit-task-script?task_id=t1").json().at("code"), 0);
    EXPECT_EQ(count("SELECT GROUP_CONCAT(CONCAT(title, is_submit) ORDER BY script_id) FROM brovvik_script_info"), "a0,b1");
    EXPECT_EQ(count("SELECT task_stage FROM brovik_task_info"), "8");
}

// Runs save, submit, both reads and the deadline call against a task owned by someone else, then
// compares that task's data with a snapshot taken before the first call.
TEST_F(Deliverables, AnotherTalentsTaskIsRefusedAndNothingWritten) {
    auto& env = Env::get();
    // Gives the logged-in talent a task of their own, so a refusal cannot come from the account
    // having no task at all.
    add_task("mine", kTalent);
    // The foreign task carries a penalty marker and statuses of 2, and the rows below give it a
    // version ready to submit. A submit that skipped the ownership check would therefore change
    // something the snapshot shows.
    add_task("theirs", kOther, "cur_default_type = 9, script_status = 2, sketch_status = 2, link_status = 2, data_status = 2");
    // Each kind gets one reviewed version and one unsubmitted version, so both the history read
    // and the pending read would have data to return if they ignored the owner.
    env.sql("INSERT INTO brovvik_script_info (task_id, is_submit, is_review) VALUES ('theirs', 1, 1), ('theirs', 0, 0);"
            "INSERT INTO brovvik_sketch_info (task_id, is_submit, is_review) VALUES ('theirs', 1, 1), ('theirs', 0, 0);"
            "INSERT INTO brovvik_link_info (task_id, is_submit, is_review) VALUES ('theirs', 1, 1), ('theirs', 0, 0);"
            "INSERT INTO brovvik_data_info (task_id, is_submit, is_review) VALUES ('theirs', 1, 1), ('theirs', 0, 0);"
            "INSERT INTO brovik_contract_info (task_id, default_status) VALUES ('theirs', 1);"
            "INSERT INTO brovik_task_logistics (task_id, signed_time) VALUES ('theirs', '2024-01-01 10:00:00')");
    // Joins one line of text per query. The script query includes title and create_at, so a
    // replaced or edited version shows even when the number of rows stays the same. IFNULL turns
    // an unset deadline into "-", which makes a deadline written by get-auto-time visible.
    auto snapshot = [&] {
        std::string s;
        for (const char* q : {"SELECT CONCAT_WS(',', cur_default_type, task_stage, script_status, sketch_status, "
                              "real_payment) FROM brovik_task_info WHERE task_id = 'theirs'",
                              "SELECT GROUP_CONCAT(CONCAT_WS(':', script_id, is_submit, title, create_at)) FROM brovvik_script_info",
                              "SELECT GROUP_CONCAT(CONCAT_WS(':', sketch_id, is_submit)) FROM brovvik_sketch_info",
                              "SELECT GROUP_CONCAT(CONCAT_WS(':', link_id, is_submit)) FROM brovvik_link_info",
                              "SELECT GROUP_CONCAT(CONCAT_WS(':', data_id, is_submit)) FROM brovvik_data_info",
                              "SELECT COUNT(*) FROM brovvik_sketch_photo", "SELECT COUNT(*) FROM brovvik_task_log",
                              "SELECT COUNT(*) FROM brovvik_message_info",
                              "SELECT default_status FROM brovik_contract_info",
                              "SELECT IFNULL(auto_script_break_at, '-') FROM brovik_task_logistics"})
            s += count(q) + "|";
        return s;
    };
    const std::string before = snapshot();
    auto c = env.login(kTalent);
    for (const auto& k : kinds()) {
        SCOPED_TRACE(k.name);
        // The foreign task and a task id that does not exist must give identical answers, so a
        // caller cannot tell from the reply whether the task exists. The reads answer with success
        // and null, while the save and the submit return an error code.
        for (const char* id : {"theirs", "unknown"}) {
            EXPECT_EQ(json::serialize(c.post("/brovik/c/t/p/add-task-" + k.name, with_task(k.body, id)).json()),
                      R"({"code":-5,"msg":"Get task info failed","data":null})");
            EXPECT_EQ(json::serialize(c.get("/brovik/c/t/g/submit-task-" + k.name + "?task_id=" + id).json()),
                      R"({"code":-1,"msg":"BrovikTaskInfo find failed","data":null})");
            for (const std::string op : {"get-task-", "get-unsubmit-task-"})
                EXPECT_EQ(json::serialize(c.get("/brovik/c/t/g/" + op + k.name + "?task_id=" + id).json()),
                          R"({"code":0,"msg":"success","data":null})")
                    << op;
        }
    }
    EXPECT_EQ(json::serialize(c.post("/brovik/c/t/p/get-auto-time", json::object{{"task_id", "theirs"}, {"type", 1}}).json()),
              R"({"code":-2,"msg":"Get task message failed","data":null})");
    EXPECT_EQ(snapshot(), before);
}


// Every row of a table as text, in key order: what a failed save must leave unchanged.
std::string dump(const std::string& table) { return Env::get().rows_text("SELECT * FROM " + table + " ORDER BY 1"); }

// Makes one table fail at a time and checks which code and message the endpoint gives for that
// step, and that the earlier steps of the same request left nothing behind.
TEST_F(Deliverables, FailureCodesOfEachStep) {
    auto& env = Env::get();
    auto c = env.login(kTalent);
    struct Case {
        std::string what;      // call: "add-<kind>", "submit-<kind>", "get-<kind>", "unsubmit-<kind>"
        std::string fixture;   // SQL run after the task row exists
        std::string away;      // table made to fail
        int code;
        std::string msg;       // "" = any text (the database's own)
    };
    // Gives every kind an unsubmitted version and a status of 2. A submit needs this to get past
    // looking up the version; without it the request ends with "nothing to submit" and never
    // reaches the log, project or message steps.
    const std::string submittable = "UPDATE brovik_task_info SET script_status = 2, sketch_status = 2, "
                                    "link_status = 2, data_status = 2;"
                                    "INSERT INTO brovvik_script_info (task_id) VALUES ('t1');"
                                    "INSERT INTO brovvik_sketch_info (task_id) VALUES ('t1');"
                                    "INSERT INTO brovvik_link_info (task_id) VALUES ('t1');"
                                    "INSERT INTO brovvik_data_info (task_id) VALUES ('t1')";
    // The codes belong to each endpoint and are not shared: a failed log insert is -7 for script
    // but -5 for sketch and data. Fixtures steer the request to the step under test. The contract
    // table is reached with marker 5 set on a link, and the picture table fails on insert for a
    // first sketch but on delete when a draft already exists.
    const Case cases[] = {
        {"add-script", "", "brovvik_script_info", -2, "BrovvikScriptInfo find failed"},
        {"add-data", "", "brovvik_data_info", -2, "BrovvikDataInfo find failed"},
        {"add-sketch", "", "brovvik_sketch_photo", -3, "BrovvikSketchPhoto insert failed"},
        {"add-sketch", "INSERT INTO brovvik_sketch_info (task_id) VALUES ('t1')", "brovvik_sketch_photo", -3,
         "BrovvikSketchPhoto delete failed"},
        {"submit-script", "", "brovvik_script_info", -3, "BrovvikScriptInfo find failed"},
        {"submit-sketch", "", "brovvik_sketch_info", -1, "BrovvikSketchInfo find failed"},
        {"submit-link", "", "brovvik_link_info", -1, "BrovvikLinkInfo find failed"},
        {"submit-data", "", "brovvik_data_info", -1, "BrovvikDataInfo find failed"},
        {"submit-link", submittable + ";UPDATE brovik_task_info SET cur_default_type = 5", "brovik_contract_info", -2,
         "BrovikContractInfo update failed"},
        {"submit-script", submittable + ";UPDATE brovik_task_info SET cur_default_type = 9", "brovvik_message_info", -9,
         "BrovvikMessageInfo insert failed"},
        {"submit-data", submittable + ";UPDATE brovik_task_info SET cur_default_type = 7", "project_info", -8,
         "ProjectInfo find failed"},
        {"submit-script", submittable, "brovvik_task_log", -7, "BrovvikTaskLog insert failed"},
        {"submit-sketch", submittable, "brovvik_task_log", -5, "BrovvikTaskLog insert failed"},
        {"submit-data", submittable, "brovvik_task_log", -5, "BrovvikTaskLog insert failed"},
        {"submit-link", submittable, "brovvik_message_info", -9, "BrovvikMessageInfo insert failed"},
        {"get-script", "", "brovvik_script_info", -1, ""},
        {"unsubmit-link", "", "brovvik_link_info", -1, ""},
        {"get-sketch", "INSERT INTO brovvik_sketch_info (task_id, is_submit, is_review) VALUES ('t1', 1, 1)",
         "brovvik_sketch_photo", -2, ""},
        {"unsubmit-sketch", "INSERT INTO brovvik_sketch_info (task_id) VALUES ('t1')", "brovvik_sketch_photo", -2, ""},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.what + " with " + cs.away + " away");
        env.clean_tables();
        env.sql("INSERT INTO project_info (project_id, project_name) VALUES ('pj', '种草项目')");
        add_task("t1");
        if (!cs.fixture.empty()) env.sql(cs.fixture);
        // A failed step leaves nothing written.
        auto written = [&] {
            std::string out;
            for (const char* t : {"brovik_task_info", "brovik_contract_info", "brovvik_script_info", "brovvik_sketch_info",
                                  "brovvik_link_info", "brovvik_data_info", "brovvik_task_log", "brovvik_message_info"})
                if (t != cs.away) out += dump(t);
            return out;
        };
        const std::string before = written();
        // Splits at the first dash, so "unsubmit-link" becomes op "unsubmit" and kind "link".
        const auto dash = cs.what.find('-');
        const std::string op = cs.what.substr(0, dash), kind = cs.what.substr(dash + 1);
        json::value r;
        {
            // The inner block ends the lifetime of away before the tables are read again by
            // written(). r is declared outside it so that the answer outlives the block.
            TableAway away(cs.away);
            if (op == "add") {
                const auto& k = *std::find_if(kinds().begin(), kinds().end(), [&](const Kind& x) { return x.name == kind; });
                r = c.post("/brovik/c/t/p/add-task-" + kind, with_task(k.body, "t1")).json();
            } else {
                const std::string path = op == "submit" ? "submit-task-" : op == "get" ? "get-task-" : "get-unsubmit-task-";
                r = c.get("/brovik/c/t/g/" + path + kind + "?task_id=t1").json();
            }
        }
        EXPECT_EQ(r.at("code"), cs.code) << r;
        if (!cs.msg.empty()) EXPECT_EQ(r.at("msg").as_string(), cs.msg) << r;
        else EXPECT_FALSE(r.at("msg").as_string().empty());
        EXPECT_TRUE(r.at("data").is_null());
        EXPECT_EQ(written(), before);
    }
}

// A save that replaces the pending version and then fails leaves the old version, its
// pictures and the task's status as they were; the same save afterwards replaces it.
TEST_F(Deliverables, AFailedReplacementKeepsTheDraftAndItsPictures) {
    auto& env = Env::get();
    auto c = env.login(kTalent);
    // The sketch appears twice because its save inserts into two tables: once the sketch row is
    // refused, once the picture rows are. Both must bring back the old sketch and its pictures.
    struct Case {
        std::string kind, refusing_table, msg;
    } cases[] = {
        {"sketch", "brovvik_sketch_info", "BrovvikSketchInfo insert failed"},
        {"sketch", "brovvik_sketch_photo", "BrovvikSketchPhoto insert failed"},
        {"link", "brovvik_link_info", "BrovvikLinkInfo insert failed"},
        {"data", "brovvik_data_info", "BrovvikDataInfo insert failed"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.kind + ", " + cs.refusing_table + " refusing inserts");
        env.clean_tables();
        env.sql("INSERT INTO project_info (project_id, project_name) VALUES ('pj', '种草项目')");
        add_task("t1");
        const auto& k = *std::find_if(kinds().begin(), kinds().end(), [&](const Kind& x) { return x.name == cs.kind; });
        auto first = with_task(k.body, "t1");
        // Old and new versions get different addresses, so the final checks can tell which of them
        // is stored.
        first["photo_url"] = "old1,old2";
        ASSERT_EQ(c.post("/brovik/c/t/p/add-task-" + k.name, first).json().at("code"), 0);
        // The dumps take every column, ids and timestamps included, so a draft that was deleted
        // and written anew would show as a difference even with the same content.
        const std::string before = dump(k.table) + dump("brovvik_sketch_photo") + dump("brovik_task_info");

        // Only inserts are refused; reads and deletes on the table still work. The old version can
        // therefore be deleted before the failure, and that deletion has to be undone along with
        // the rest. The trigger is dropped right after the request, because the retry needs the
        // table and the next case creates a trigger of the same name.
        env.sql("CREATE TRIGGER refuse_insert BEFORE INSERT ON " + cs.refusing_table +
                " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'");
        auto second = with_task(k.body, "t1");
        second["photo_url"] = "new1,new2";
        auto r = c.post("/brovik/c/t/p/add-task-" + k.name, second).json();
        env.sql("DROP TRIGGER refuse_insert");
        EXPECT_EQ(r.at("code"), -3) << r;
        EXPECT_EQ(r.at("msg").as_string(), cs.msg) << r;
        EXPECT_EQ(dump(k.table) + dump("brovvik_sketch_photo") + dump("brovik_task_info"), before);

        ASSERT_EQ(c.post("/brovik/c/t/p/add-task-" + k.name, second).json().at("code"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM " + k.table), "1");
        if (cs.kind == "sketch")
            EXPECT_EQ(count("SELECT GROUP_CONCAT(photo_url ORDER BY id) FROM brovvik_sketch_photo"), "new1,new2");
        else
            EXPECT_EQ(count("SELECT photo_url FROM " + k.table), "new1,new2");
    }
    // The first version is refused: nothing is left behind and the status stays 1.
    env.clean_tables();
    add_task("t1");
    env.sql("CREATE TRIGGER refuse_insert BEFORE INSERT ON brovvik_sketch_photo FOR EACH ROW "
            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'");
    auto r = c.post("/brovik/c/t/p/add-task-sketch", with_task(kinds()[1].body, "t1")).json();
    env.sql("DROP TRIGGER refuse_insert");
    EXPECT_EQ(r.at("code"), -3) << r;
    EXPECT_EQ(count("SELECT COUNT(*) FROM brovvik_sketch_info"), "0");
    EXPECT_EQ(count("SELECT sketch_status FROM brovik_task_info"), "1");
}

// Saves of one task from several clients at once: they run one after the other, so exactly
// one pending version remains, with its own pictures only, and Submit hands it in.
TEST_F(Deliverables, SimultaneousSavesLeaveOnePendingVersion) {
    auto& env = Env::get();
    auto c = env.login(kTalent);
    // Each kind gets two rounds of eight saves. The first round starts with no version to replace,
    // the second with the one left by the first.
    constexpr int kThreads = 8;
    for (const auto& k : kinds()) {
        SCOPED_TRACE(k.name);
        env.clean_tables();
        env.sql("INSERT INTO project_info (project_id, project_name) VALUES ('pj', '种草项目')");
        add_task("t1");
        for (int round = 0; round < 2; ++round) {  // first versions, then replacements
            std::vector<std::thread> threads;
            // The vector has its full size before any thread starts and each thread writes only
            // its own element, so no lock is needed. The value 99 stays in place when a request
            // throws, which makes the check below fail for that thread.
            std::vector<long long> codes(kThreads, 99);
            for (int i = 0; i < kThreads; ++i)
                threads.emplace_back([&, i] {
                    // Each thread changes its own copy of the body. i is captured by value because
                    // the loop goes on changing it, while the other variables are captured by
                    // reference and outlive the threads, which are joined in the same scope.
                    auto body = with_task(k.body, "t1");
                    const std::string tag = "r" + std::to_string(round) + "t" + std::to_string(i);
                    if (k.name == "sketch" || k.name == "script") body["title"] = tag;
                    body["photo_url"] = tag + "a," + tag + "b";
                    // An exception leaving a std::thread function ends the whole process through
                    // std::terminate. It is swallowed here and shows up as the 99 left in codes.
                    try {
                        codes[i] = c.post("/brovik/c/t/p/add-task-" + k.name, body).json().at("code").to_number<long long>();
                    } catch (const std::exception&) {
                    }
                });
            for (auto& t : threads) t.join();
            for (int i = 0; i < kThreads; ++i) EXPECT_EQ(codes[i], 0) << "thread " << i;
            EXPECT_EQ(count("SELECT COUNT(*) FROM " + k.table + " WHERE task_id = 't1' AND is_submit = 0"), "1");
            EXPECT_EQ(count("SELECT " + k.status_col + " FROM brovik_task_info"), "2");
            if (k.name == "sketch") {
                // the pictures are those of the remaining sketch's own save, and only those
                const std::string tag = count("SELECT title FROM brovvik_sketch_info");
                // If the save of thread 3 in the second round is the last to run, the title is
                // "r1t3" and the pictures must be "r1t3a,r1t3b". Pictures from two different saves
                // under one sketch would fail here.
                EXPECT_EQ(count("SELECT GROUP_CONCAT(p.photo_url ORDER BY p.id) FROM brovvik_sketch_photo p "
                                "JOIN brovvik_sketch_info s ON s.sketch_id = p.sketch_id"),
                          tag + "a," + tag + "b");
                // The join above leaves out pictures whose sketch no longer exists. Counting the
                // whole table catches those leftovers.
                EXPECT_EQ(count("SELECT COUNT(*) FROM brovvik_sketch_photo"), "2");
            }
        }
        auto r = c.get("/brovik/c/t/g/submit-task-" + k.name + "?task_id=t1").json();
        EXPECT_EQ(r.at("code"), 0) << r;
        EXPECT_EQ(count("SELECT COUNT(*) FROM " + k.table + " WHERE is_submit = 1"), "1");
        EXPECT_EQ(count("SELECT task_stage FROM brovik_task_info"), std::to_string(k.stage));
    }
}

// ---------------------------------------------------------------- automatic deadlines

class AutoTime : public Deliverables {
protected:
    // The base SetUp has to come first, as it empties the tables and inserts the project updated
    // below. Settings row 42 gives each deadline its own hours: script 1, the two drafts 2 and 3,
    // link 4 and case close -5. Row 43 holds only zeros, for the test of a zero-hour setting.
    void SetUp() override {
        Deliverables::SetUp();
        auto& env = Env::get();
        // Distinct hours per setting, so that a wrong column shows.
        env.sql("REPLACE INTO info_auto_task (auto_task_id, draft_default_in_pic, draft_default_in_mv, script_default, "
                "link_breach, case_close_default) VALUES (42, 2, 3, 1, 4, -5), (43, 0, 0, 0, 0, 0)");
        env.sql("UPDATE project_info SET auto_task_id = 42");
        add_task("t1");
    }
    json::value call(int type, const std::string& task = "t1") {
        return login_.post("/brovik/c/t/p/get-auto-time", json::object{{"task_id", task}, {"type", type}}).json();
    }
    // Initialised when the fixture is constructed, which GoogleTest does before calling SetUp. The
    // login is therefore made before the tables are cleaned and has to stay valid afterwards.
    harness::Client login_ = Env::get().login(kTalent);
};

// For each type the endpoint takes a base time from a deliverable or logistics row, adds the hours
// of the matching setting, stores the result in that row and returns it.
TEST_F(AutoTime, TenDeadlineTypes) {
    auto& env = Env::get();
    const std::string base = "2024-03-01 10:00:00";
    struct Case {
        int type;
        std::string table, key, fixture_cols, fixture_vals, written;
        std::string want;  // base + the setting's hours
    };
    // Types 5 and 6 share fixture, table and target column and differ only in the setting: 10:00
    // plus 3 hours gives 13:00, plus 2 gives 12:00. Types 1 and 4 read the same signed_time but
    // write different columns. Types 9 and 10 use the -5 setting, so 10:00 becomes 05:00, which
    // shows that negative hours are subtracted.
    const Case cases[] = {
        {1, "brovik_task_logistics", "logistics_id", "signed_time", "'" + base + "'", "auto_script_break_at", "2024-03-01 11:00:00"},
        {2, "brovvik_script_info", "script_id", "is_review, reject_at", "1, '" + base + "'", "auto_script_break_at", "2024-03-01 11:00:00"},
        {3, "brovvik_script_info", "script_id", "is_ok, agree_at", "1, '" + base + "'", "auto_sketch_break_at", "2024-03-01 13:00:00"},
        {4, "brovik_task_logistics", "logistics_id", "signed_time", "'" + base + "'", "auto_sketch_break_at", "2024-03-01 12:00:00"},
        {5, "brovvik_sketch_info", "sketch_id", "is_review, reject_at", "1, '" + base + "'", "auto_sketch_break_at", "2024-03-01 13:00:00"},
        {6, "brovvik_sketch_info", "sketch_id", "is_review, reject_at", "1, '" + base + "'", "auto_sketch_break_at", "2024-03-01 12:00:00"},
        {7, "brovvik_sketch_info", "sketch_id", "is_ok, agree_at", "1, '" + base + "'", "auto_link_break_at", "2024-03-01 14:00:00"},
        {8, "brovvik_link_info", "link_id", "is_review, reject_at", "1, '" + base + "'", "auto_link_break_at", "2024-03-01 14:00:00"},
        {9, "brovvik_link_info", "link_id", "is_ok, agree_at", "1, '" + base + "'", "auto_data_break_at", "2024-03-01 05:00:00"},
        {10, "brovvik_data_info", "data_id", "is_review, reject_at", "1, '" + base + "'", "auto_data_break_at", "2024-03-01 05:00:00"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE("type " + std::to_string(cs.type));
        // Several types use the same table, so a row left by an earlier type could be picked as
        // the base or already hold a deadline.
        env.sql("DELETE FROM " + cs.table);
        // Task t9 gets the same values as t1. COUNT over a column skips NULLs, so a result of 1
        // below means that only the row of t1 received a deadline.
        env.sql("INSERT INTO " + cs.table + " (task_id, " + cs.fixture_cols + ") VALUES ('t1', " + cs.fixture_vals +
                "), ('t9', " + cs.fixture_vals + ")");
        EXPECT_EQ(json::serialize(call(cs.type)), R"({"code":0,"msg":"success","data":")" + cs.want + R"("})");
        EXPECT_EQ(count("SELECT " + cs.written + " FROM " + cs.table + " WHERE task_id = 't1'"), cs.want);
        EXPECT_EQ(count("SELECT COUNT(" + cs.written + ") FROM " + cs.table), "1");  // the other task's row untouched
    }
}

// Covers which row is chosen among several, the cases with no base time, types out of range, a
// setting of zero hours, and missing settings or an unknown task.
TEST_F(AutoTime, LastReviewedRowAndEdgeCases) {
    auto& env = Env::get();
    // The ids are inserted out of order, so neither the first nor the last inserted row is the
    // right one. Row 12 is the newest but not reviewed and must be passed over. Among the reviewed
    // rows, 9 has both the highest id and the latest reject_at, giving 2024-01-09 00:00 plus 1
    // hour.
    env.sql("INSERT INTO brovvik_script_info (script_id, task_id, is_review, reject_at) VALUES "
            "(4, 't1', 1, '2024-01-04 00:00:00'), (9, 't1', 1, '2024-01-09 00:00:00'), "
            "(7, 't1', 1, '2024-01-07 00:00:00'), (12, 't1', 0, '2024-01-12 00:00:00')");
    EXPECT_EQ(call(2).at("data"), "2024-01-09 01:00:00");
    EXPECT_EQ(count("SELECT GROUP_CONCAT(script_id) FROM brovvik_script_info WHERE auto_script_break_at IS NOT NULL"), "9");

    // Type 7 without an accepted sketch; a reviewed link without reject_at; no logistics row.
    for (int type : {7, 8, 1}) {
        // The link row is added only when type 8 is tried. It is reviewed but has no reject_at, so
        // a matching row exists while the base time is missing, and the answer is the same as for
        // no row at all.
        if (type == 8) env.sql("INSERT INTO brovvik_link_info (task_id, is_review) VALUES ('t1', 1)");
        EXPECT_EQ(json::serialize(call(type)), R"({"code":-2,"msg":"Get task message failed","data":null})") << type;
    }
    EXPECT_EQ(count("SELECT COUNT(auto_link_break_at) FROM brovvik_link_info"), "0");
    // The answer carries only a general message, so the log is checked for a record of the
    // failure.
    EXPECT_NE(env.log_text().find("GetMessage error:"), std::string::npos);

    // Outside 1..10: the current time, nothing written.
    for (int type : {0, 11}) {
        auto r = call(type);
        EXPECT_EQ(r.at("code"), 0);
        const std::string now = std::string(r.at("data").as_string());
        // Only the date is compared, because the seconds may move on between the request and this
        // call. The length of 19 then confirms the full "YYYY-MM-DD HH:MM:SS" form.
        std::time_t t = std::time(nullptr);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%d", std::localtime(&t));
        EXPECT_EQ(now.substr(0, 10), buf);
        EXPECT_EQ(now.size(), 19u);
    }

    // A zero-hour setting stores the base time itself.
    env.sql("UPDATE project_info SET auto_task_id = 43");
    // The last second of a leap day: adding even one second would move the result into March, so
    // an unchanged value shows that zero hours were added.
    env.sql("INSERT INTO brovik_task_logistics (task_id, signed_time) VALUES ('t1', '2024-02-29 23:59:59')");
    EXPECT_EQ(call(1).at("data"), "2024-02-29 23:59:59");

    // Settings row missing; task unknown.
    env.sql("UPDATE project_info SET auto_task_id = 4444");
    // No settings row 4444 is inserted here, so the hours cannot be found although the base time
    // from the step above is still there. The unknown task in the next line ends with the same
    // code.
    EXPECT_EQ(call(1).at("code"), -2);
    EXPECT_EQ(call(1, "nope").at("code"), -2);
}

}  // namespace

// A body that is not a JSON object is refused before anything is read or written.
TEST(DeliverableBodies, UnreadableBodiesAreRefused) {
    // This test does not use the Deliverables fixture, so it has to clean the tables and add its
    // task itself. It inserts no project row, as the requests are refused before one could matter.
    auto& env = Env::get();
    env.clean_tables();
    add_task("tparse");
    auto c = env.login(kTalent);
    // Three ways of not being an object: an object cut off before its closing brace, valid JSON
    // that is an array, and plain text.
    for (const char* body : {R"({"task_id":"tparse",)", "[1,2]", "not json"}) {
        SCOPED_TRACE(body);
        for (const auto& k : kinds()) {
            // Sent through request with the raw text, since post takes a JSON value and could not
            // carry a malformed body. Only the code and a non-empty message are checked, while
            // get-auto-time below has a fixed answer that is compared in full.
            auto r = c.request("POST", "/brovik/c/t/p/add-task-" + k.name, body, {{"Content-Type", "application/json"}}).json();
            EXPECT_EQ(r.at("code").as_int64(), -1) << k.name;
            EXPECT_FALSE(r.at("msg").as_string().empty()) << k.name;
            EXPECT_EQ(count("SELECT COUNT(*) FROM " + k.table), "0") << k.name;
        }
        auto r = c.request("POST", "/brovik/c/t/p/get-auto-time", body, {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.body, R"({"code":-1,"msg":"params error","data":null})");
    }
    // All four statuses are still the 1 from add_task, so no refused save moved the task forward.
    EXPECT_EQ(count("SELECT CONCAT_WS(',', script_status, sketch_status, link_status, data_status) FROM brovik_task_info "
                    "WHERE task_id = 'tparse'"),
              "1,1,1,1");
}
