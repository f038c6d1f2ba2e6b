// The talent's task lists, counters and task detail over HTTP.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "harness.hpp"

namespace {

namespace json = boost::json;
using harness::Env;

// The first talent owns the tasks under test; rows of the second are there to prove that they stay
// out of the first one's answers.
constexpr const char* kTalent = "212340001";
constexpr const char* kOther = "212340002";

// The photo snapshot is derived from the id, so project p2 carries "snap-p2" and an assertion can
// tell which project a value came from. The defaults give an ordinary project of type 1 without a
// product; Detail passes type 2 for a special one.
void add_project(const std::string& id, int platform, const std::string& name, int type = 1, int product = 0) {
    Env::get().sql("INSERT INTO project_info (project_id, project_name, project_platform, project_type, product_id, "
                   "product_photo_snap, auto_task_id) VALUES ('" +
                   id + "', '" + name + "', " + std::to_string(platform) + ", " + std::to_string(type) + ", " +
                   std::to_string(product) + ", 'snap-" + id + "', 1)");
}

// The extra strings are spliced directly behind the fixed columns and values, so each must begin
// with a comma and both must name the same number of items in the same order. The project is not
// checked here, which lets tests point a task at a project that does not exist.
void add_task(const std::string& id, const std::string& talent, const std::string& project, int stage,
              const std::string& extra_cols = "", const std::string& extra_vals = "") {
    Env::get().sql("INSERT INTO brovik_task_info (task_id, talent_id, project_id, task_stage, task_status, "
                   "script_status, sketch_status, link_status, data_status" +
                   extra_cols + ") VALUES ('" + id + "', '" + talent + "', '" + project + "', " +
                   std::to_string(stage) + ", 1, 1, 1, 1, 1" + extra_vals + ")");
}

// The API sends null rather than an empty array for a list without tasks, and both come out as an
// empty vector here. The order of the answer is kept.
std::vector<std::string> ids_of(const json::value& list) {
    std::vector<std::string> out;
    if (list.is_null()) return out;
    for (const auto& e : list.as_array()) out.emplace_back(e.at("task_id").as_string());
    return out;
}

// For comparisons where the order of the list does not matter. Duplicates collapse, so a size
// taken from this set is the number of distinct ids.
std::set<std::string> set_of(const json::value& list) {
    auto v = ids_of(list);
    return {v.begin(), v.end()};
}

class TaskList : public ::testing::Test {
protected:
    // No test here inserts platforms, yet names and icons are expected for platforms 1 and 2, so
    // the platform dictionary must be filled even after this cleaning.
    void SetUp() override { Env::get().clean_tables(); }
};

// Pins the empty shapes, which differ by endpoint: the brief list keeps its object with four null
// lists, the counters are zeros, and the two execution endpoints answer null as their whole data.
TEST_F(TaskList, TalentWithoutTasks) {
    auto c = Env::get().login(kTalent);
    auto list = c.get("/brovik/c/t/g/get-task-brief-list").json();
    EXPECT_EQ(json::serialize(list),
              R"({"code":0,"msg":"success","data":{"all_Task_info_list":null,"sgin_up_Task_info_list":null,)"
              R"("going_on_Task_info_list":null,"completed_Task_info_list":null}})");
    auto num = c.get("/brovik/c/t/g/get-task-num").json();
    EXPECT_EQ(json::serialize(num),
              R"({"code":0,"msg":"success","data":{"all_num":0,"sign_up_num":0,"going_on_num":0,"completed_num":0}})");
    EXPECT_TRUE(c.get("/brovik/c/t/g/get-task-exe-num").json().at("data").is_null());
    EXPECT_TRUE(c.get("/brovik/c/t/g/get-task-exe-list?taskStage=1").json().at("data").is_null());
}

TEST_F(TaskList, StagesFallIntoTabsAndCounters) {
    add_project("p1", 1, "项目一");
    struct Case {
        int stage;
        const char* tab;
    };
    // The stages sit on the edges of the tabs: 1 and 2 are sign-up, 4 and 14 bound the running
    // range, and 3 counts as completed although it lies between them, together with 15 and 16.
    const Case cases[] = {{1, "sgin_up_Task_info_list"},   {2, "sgin_up_Task_info_list"},
                          {3, "completed_Task_info_list"}, {4, "going_on_Task_info_list"},
                          {14, "going_on_Task_info_list"}, {15, "completed_Task_info_list"},
                          {16, "completed_Task_info_list"}};
    for (const auto& cs : cases) add_task("t" + std::to_string(cs.stage), kTalent, "p1", cs.stage);
    add_task("other", kOther, "p1", 4);  // another talent's task shows nowhere

    auto c = Env::get().login(kTalent);
    auto data = c.get("/brovik/c/t/g/get-task-brief-list").json().at("data");
    // The expected sets come from the same table that created the tasks, so adding a stage above
    // extends this check; the literal totals of 7, 2, 2 and 3 below have to be changed by hand.
    std::map<std::string, std::set<std::string>> want;
    for (const auto& cs : cases) want[cs.tab].insert("t" + std::to_string(cs.stage));
    for (const auto& [tab, ids] : want) EXPECT_EQ(set_of(data.at(tab)), ids) << tab;
    EXPECT_EQ(set_of(data.at("all_Task_info_list")).size(), 7u);

    auto num = c.get("/brovik/c/t/g/get-task-num").json().at("data");
    EXPECT_EQ(json::serialize(num), R"({"all_num":7,"sign_up_num":2,"going_on_num":2,"completed_num":3})");

    // One row per stage with the keys "COUNT(*)" and task_stage.
    auto exe = c.get("/brovik/c/t/g/get-task-exe-num").json().at("data").as_array();
    // Seven stages with one task each give seven rows counting 1. The other talent's task is also
    // at stage 4, so a missing talent filter would make that count 2.
    ASSERT_EQ(exe.size(), 7u);
    for (const auto& row : exe) {
        const auto& o = row.as_object();
        ASSERT_EQ(o.size(), 2u);
        // Position matters as well as name: boost::json objects keep insertion order, so begin()
        // is the first key that was sent.
        EXPECT_EQ(o.begin()->key(), "COUNT(*)");
        EXPECT_EQ((o.begin() + 1)->key(), "task_stage");
        // to_number accepts a signed or unsigned JSON number, so the check does not depend on
        // which kind the parser chose.
        EXPECT_EQ(o.at("COUNT(*)").to_number<long long>(), 1);
    }
}

TEST_F(TaskList, BriefFieldsFromProjectPlatformAndAccount) {
    add_project("p2", 2, "抖音项目");
    add_project("p99", 99, "未知平台");
    // The account must match on both talent and platform. One row has the right platform but
    // another talent, one the right talent but another platform, and just "my-douyin" fits both.
    Env::get().sql("INSERT INTO brovik_platform_account_info (talent_id, platform_id, platform_nickname) VALUES "
                   "('" + std::string(kTalent) + "', 2, 'my-douyin'), ('" + kOther + "', 2, 'not-mine'), "
                   "('" + kTalent + "', 1, 'my-xhs')");
    // The break rates are 7 for err, then 5, 0, 10 and 0 for script, sketch, link and data. The
    // expected break_rate of 15 is the sum of the last four; err_break_rate is left out, otherwise
    // it would be 22.
    add_task("tb", kTalent, "p2", 5,
             ", task_reward, err_break_rate, script_break_rate, sketch_break_rate, link_break_rate, data_break_rate, "
             "cur_break_at, fee_form",
             ", 12.5, 7, 5, 0, 10, 0, '2024-03-05 14:07:09', 2");
    // Two kinds of broken reference: tu has a project whose platform is not in the dictionary, and
    // tg names a project that was never inserted. Both tasks must still be listed.
    add_task("tu", kTalent, "p99", 5);
    add_task("tg", kTalent, "gone", 5);

    auto c = Env::get().login(kTalent);
    auto list = c.get("/brovik/c/t/g/get-task-brief-list").json().at("data").at("going_on_Task_info_list");
    std::map<std::string, json::object> by_id;
    for (const auto& e : list.as_array()) by_id[std::string(e.at("task_id").as_string())] = e.as_object();
    ASSERT_EQ(by_id.size(), 3u);

    // Parsing and serializing the expected text gives numbers such as 12.5 the same spelling on
    // both sides, while the key order still has to match.
    EXPECT_EQ(json::serialize(by_id["tb"]), json::serialize(json::parse(
              R"({"task_id":"tb","platform_icon_url":"https://brovik-static.oss-cn-shanghai.aliyuncs.com/platform/douyin.png",)"
              R"("platform_name":"抖音","platform_nick_name":"my-douyin","project_name":"抖音项目","product_photo_snap":"snap-p2",)"
              R"("task_status":1,"task_stage":5,"script_status":1,"sketch_status":1,"link_status":1,"data_status":1,)"
              R"("task_reward":12.5,"break_rate":15,"cur_break_at":"2024-03-05 14:07:09","fee_form":2})")));
    // Platform missing from the dictionary: no icon, no name, no account.
    EXPECT_EQ(by_id["tu"].at("platform_icon_url"), "");
    EXPECT_EQ(by_id["tu"].at("platform_name"), "");
    EXPECT_EQ(by_id["tu"].at("platform_nick_name"), "");
    // The project itself was found, so its name is filled in even though the platform lookups came
    // back empty.
    EXPECT_EQ(by_id["tu"].at("project_name"), "未知平台");
    EXPECT_TRUE(by_id["tu"].at("cur_break_at").is_null());
    // Project gone: every looked-up field empty.
    for (const char* k : {"platform_icon_url", "platform_name", "platform_nick_name", "project_name", "product_photo_snap"})
        EXPECT_EQ(by_id["tg"].at(k), "") << k;
}

// The parameter picks one odd stage, 2 * taskStage + 5, so 1 gives stage 7 and 4 gives stage 13.
// Stages 6 and 14 are there to show that neighbouring stages are not picked up.
TEST_F(TaskList, ExecutionListKeys) {
    add_project("p1", 1, "项目一");
    for (int stage : {6, 7, 9, 11, 13, 14}) add_task("s" + std::to_string(stage), kTalent, "p1", stage);
    add_task("o7", kOther, "p1", 7);
    auto c = Env::get().login(kTalent);

    struct Case {
        const char* query;
        const char* want;  // task id, or nullptr for the refusal
    };
    // Zero, a missing parameter, values outside 1 to 4 and text that is not a number get the same
    // refusal.
    const Case cases[] = {{"?taskStage=1", "s7"}, {"?taskStage=2", "s9"}, {"?taskStage=3", "s11"},
                          {"?taskStage=4", "s13"}, {"?taskStage=0", nullptr}, {"", nullptr},
                          {"?taskStage=5", nullptr}, {"?taskStage=-1", nullptr}, {"?taskStage=x", nullptr}};
    for (const auto& cs : cases) {
        auto r = c.get(std::string("/brovik/c/t/g/get-task-exe-list") + cs.query).json();
        if (cs.want) {
            EXPECT_EQ(r.at("code"), 0) << cs.query;
            // Comparing the full vector also rejects extra entries, such as o7, which has the
            // right stage but belongs to the other talent.
            EXPECT_EQ(ids_of(r.at("data")), std::vector<std::string>{cs.want}) << cs.query;
        } else {
            EXPECT_EQ(json::serialize(r), R"({"code":-2,"msg":"parse param error","data":null})") << cs.query;
        }
    }
}

// Each failed read answers its own text, the reads taken in their order: the tasks, the
// platforms, the projects, the accounts. The projects are read with the tasks, so a table
// that is away must still be told apart. Without tasks nothing else is read.
TEST_F(TaskList, BriefListFailuresNameTheReadThatFailed) {
    add_project("pf", 1, "项目");
    // Stage 5 puts this task in the brief list but outside the execution list, where taskStage=1
    // asks for stage 7. That is why the two endpoints differ in the cases below.
    add_task("f1", kTalent, "pf", 5);
    auto c = Env::get().login(kTalent);
    struct Case {
        const char* table;
        const char* msg;
    };
    const Case cases[] = {
        {"brovik_task_info", "Get task list failed"},
        {"info_third_platform", "Get platform failed"},
        {"project_info", "Get fullproject info failed"},
        {"brovik_platform_account_info", "Get account info failed"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.table);
        // Declared outside the inner block so that the answers outlive the TableAway guard.
        json::value brief, exe;
        {
            // The guard's scope covers just the two requests. The table has to be back before the
            // next case, because that one expects a different read to be the first to fail.
            harness::TableAway away(cs.table);
            brief = c.get("/brovik/c/t/g/get-task-brief-list").json();
            exe = c.get("/brovik/c/t/g/get-task-exe-list?taskStage=1").json();
        }
        const std::string want = R"({"code":-1,"msg":")" + std::string(cs.msg) + R"(","data":null})";
        EXPECT_EQ(json::serialize(brief), want);
        // the execution list has no task at its stage: only the task read can fail
        if (std::string(cs.table) == "brovik_task_info") EXPECT_EQ(json::serialize(exe), want);
        else EXPECT_EQ(json::serialize(exe), R"({"code":0,"msg":"success","data":null})");
    }
    // This guard stays until the test ends. The other talent has no tasks, so the absent project
    // table must not turn the answer into an error.
    harness::TableAway away("project_info");
    auto none = Env::get().login(kOther).get("/brovik/c/t/g/get-task-brief-list").json();
    EXPECT_EQ(none.at("code"), 0);
    EXPECT_TRUE(none.at("data").at("all_Task_info_list").is_null());
}

// Guards against a query per task: the server reports its statement count in a header, and that
// count must be the same for 1 task as for 200.
TEST_F(TaskList, BriefListStatementsDoNotGrowWithRows) {
    auto& env = Env::get();
    auto c = env.login(kTalent);
    auto statements = [&] {
        auto r = c.get("/brovik/c/t/g/get-task-brief-list");
        EXPECT_EQ(r.json().at("code"), 0);
        return r.header("X-Statement-Count");
    };
    add_project("p0", 1, "项目");
    add_task("x0", kTalent, "p0", 1);
    // The baseline needs one task, because a talent without tasks skips the later reads and would
    // give a lower count. The header is compared as text, and the check for emptiness keeps two
    // missing headers from passing as equal.
    const std::string one = statements();
    ASSERT_FALSE(one.empty()) << "X-Statement-Count missing";

    std::string sql;
    // Adds 199 tasks to x0, spread over platforms 0 to 7 and stages 0 to 16. Every tenth one
    // points to a project that does not exist, so failed lookups are covered by the statement
    // count too.
    for (int i = 1; i < 200; ++i) {
        const std::string n = std::to_string(i);
        env.sql("INSERT INTO project_info (project_id, project_name, project_platform) VALUES ('p" + n + "', 'n" + n +
                "', " + std::to_string(i % 8) + ")");
        add_task("x" + n, kTalent, i % 10 == 0 ? "missing" + n : "p" + n, i % 17);
    }
    // Gives the account lookup a match, since tasks with i % 8 equal to 3 are on this platform.
    env.sql("INSERT INTO brovik_platform_account_info (talent_id, platform_id, platform_nickname) VALUES ('" +
            std::string(kTalent) + "', 3, 'wb')");
    EXPECT_EQ(statements(), one);
    auto data = c.get("/brovik/c/t/g/get-task-brief-list").json().at("data");
    // The 19 tasks with missing projects and those at stage 0 must still be in the full list.
    EXPECT_EQ(data.at("all_Task_info_list").as_array().size(), 200u);
}

TEST_F(TaskList, Detail) {
    auto& env = Env::get();
    add_project("pd", 1, "详情项目", 1, 77);
    add_project("ps", 1, "专项项目", 2, 0);
    env.sql("INSERT INTO project_photo (photo_url, photo_uid, project_id, file_name) VALUES ('u1', 'id1', 'pd', 'f1')");
    // Strategy id 2 occurs in two projects and pd has two strategies, so neither column identifies
    // a row alone. Task d1 has strategy_id 2 in project pd, which must give the offer 200, not 100
    // or 300.
    env.sql("INSERT INTO recruit_strategy (fee_form, strategy_id, project_id, offer) VALUES (2, 1, 'pd', 100), "
            "(2, 2, 'pd', 200), (2, 2, 'other', 300)");
    // The side picture is inserted first, so taking the first row for product 77 would return the
    // wrong one; the answer has to be the row with symbol 1.
    env.sql("INSERT INTO brovvik_product_photo (product_id, symbol, photo_url, photo_uid, created_at) VALUES "
            "(77, 2, 'side', 's', NULL), (77, 1, 'main', 'm', '2024-01-02 03:04:05')");
    add_task("d1", kTalent, "pd", 5, ", strategy_id", ", 2");
    add_task("d2", kTalent, "ps", 5);
    add_task("d3", kOther, "pd", 5);
    // Both income rows store withdraw_status 2 and differ in income_type, so the differing
    // answers, 3 for d1 and 1 for d2, come from the type.
    env.sql("INSERT INTO brovvik_talent_income (talent_id, task_id, income_type, withdraw_status) VALUES "
            "('" + std::string(kTalent) + "', 'd1', 1, 2), ('" + kTalent + "', 'd2', 3, 2)");

    auto c = env.login(kTalent);
    auto d1 = c.get("/brovik/c/t/g/get-task-detail?task_id=d1").json();
    ASSERT_EQ(d1.at("code"), 0) << d1;
    const auto& data = d1.at("data").as_object();
    // Collected in arrival order, so the comparison covers the sequence of the sections as well as
    // their names.
    std::vector<std::string> keys;
    for (const auto& kv : data) keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"task_info", "project_detail", "product_photo", "strategy", "withdraw_status"}));
    EXPECT_EQ(data.at("task_info").at("task_id"), "d1");
    EXPECT_EQ(data.at("project_detail").at("project_name"), "详情项目");
    EXPECT_EQ(data.at("project_detail").at("ProjectPhoto").as_array().size(), 1u);
    EXPECT_EQ(data.at("project_detail").at("PlatformInfo").at("platform_id"), 1);
    auto photo = data.at("product_photo").as_object();
    // The id is generated by the database, so it is read back instead of written into the expected
    // text. The query relies on there being a single picture with symbol 1.
    const std::string main_id = env.scalar("SELECT product_photo_id FROM brovvik_product_photo WHERE symbol = 1");
    EXPECT_EQ(json::serialize(photo), R"({"product_photo_id":)" + main_id +
                                          R"(,"product_id":77,"symbol":1,"photo_url":"main","photo_uid":"m","created_at":"2024-01-02 03:04:05"})");
    EXPECT_EQ(data.at("strategy").at("offer"), 200);
    EXPECT_EQ(data.at("strategy").at("project_id"), "pd");
    EXPECT_EQ(data.at("withdraw_status"), 3);

    // Special project: no strategy; income of another type: withdraw_status 1; no product picture.
    auto d2 = c.get("/brovik/c/t/g/get-task-detail?task_id=d2").json().at("data");
    EXPECT_TRUE(d2.at("strategy").is_null());
    EXPECT_TRUE(d2.at("product_photo").is_null());
    EXPECT_EQ(d2.at("withdraw_status"), 1);

    // Another talent's task and an unknown one are refused alike.
    for (const char* q : {"?task_id=d3", "?task_id=nope", ""})
        EXPECT_EQ(json::serialize(c.get(std::string("/brovik/c/t/g/get-task-detail") + q).json()),
                  R"({"code":-1,"msg":"Get task info failed","data":null})")
            << q;
    EXPECT_NE(env.stdout_text().find("获取种草任务详情"), std::string::npos);
}

}  // namespace
