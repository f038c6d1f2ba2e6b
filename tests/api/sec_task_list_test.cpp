// The talent's sales tasks over HTTP: the executing list, the detail with its withdrawal
// state, the reward stage, and the stage list and tabs of the /brovik/c/api tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.hpp"

namespace {

namespace json = boost::json;
using harness::Env;

// kTalent is the account the fixture logs in as and the default owner of a Task. Rows given to
// kOther are there to prove that answers and updates stay with the logged-in talent.
constexpr const char* kTalent = "216780001";
constexpr const char* kOther = "216780002";

// Tests fill this aggregate by position, as in {"sold", "304", kTalent, 3, 1, 0, 1, 2, 7}, where 7
// lands in sale_num_all. A field added or moved in the middle would silently shift those values,
// so new ones belong at the end, with a default.
struct Task {
    std::string task_id;
    std::string selection = "301";
    std::string talent = kTalent;
    int stage = 3;
    int free_stage = 1;
    int reward_stage = 0;
    int sample_mode = 1;
    int task_mode = 2;
    long long sale_num_all = 0;
    std::string ddl = "2030-01-01 00:00:00";
    int product = 31;
};

// Writes one row, with platform_id fixed at 4 and task_status at 1, so tests vary just the fields
// of Task. The selection need not exist: several tests name one that has no row.
void add(const Task& t) {
    Env::get().sql("INSERT INTO brovvik_sec_task_info (task_id, selection_id, talent_id, task_stage, free_stage, "
                   "reward_stage, sample_mode, task_mode, sale_num_all, task_ddl, product_id, platform_id, "
                   "task_status) VALUES ('" +
                   t.task_id + "', '" + t.selection + "', '" + t.talent + "', " + std::to_string(t.stage) + ", " +
                   std::to_string(t.free_stage) + ", " + std::to_string(t.reward_stage) + ", " +
                   std::to_string(t.sample_mode) + ", " + std::to_string(t.task_mode) + ", " +
                   std::to_string(t.sale_num_all) + ", '" + t.ddl + "', " + std::to_string(t.product) + ", 4, 1)");
}

// The deadline 2031-02-03 04:05:06 differs on purpose from the 2030-01-01 default of Task, so a
// test can tell which of the two rows a task_ddl in an answer came from. The photo text carries
// the id for the same reason, such as photos-301.
void add_selection(const std::string& id, int platform = 4, const std::string& name = "选品") {
    Env::get().sql("INSERT INTO brovvik_selection_info (selection_id, selection_name, platform, product_id, "
                   "product_photo_snap, task_ddl, selection_status) VALUES ('" +
                   id + "', '" + name + "', " + std::to_string(platform) + ", 31, 'photos-" + id +
                   "', '2031-02-03 04:05:06', 6)");
}

// Keeps the order of the answer, so tests of sorting compare the result directly and the others
// pass it through sorted().
std::vector<std::string> task_ids(const json::value& list) {
    std::vector<std::string> out;
    // The executing list answers null when it has no rows, and as_array needs an array, so null
    // has to count as an empty list first.
    if (list.is_null()) return out;
    for (const auto& t : list.as_array()) out.emplace_back(t.at("task_id").as_string());
    return out;
}

// Works on its own copy and sorts as text, which puts s10 before s2. The expected lists in the
// tests must be written in that same order.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Joins both members so that one comparison shows code and text together, such as "-2 Task Miss".
// It suits replies that carry msg; the login refusal of /brovik/c/api carries message instead, and
// at() throws on an absent key.
std::string code_msg(const json::value& v) {
    return std::to_string(v.at("code").to_number<long long>()) + " " + std::string(v.at("msg").as_string());
}

class SecTaskList : public ::testing::Test {
protected:
    // Runs before each test, so ids such as 301 can be used again and the exact counts hold
    // whatever ran earlier.
    void SetUp() override {
        Env::get().clean_tables();
        c = Env::get().login(kTalent);
    }
    harness::Client c;
};

TEST_F(SecTaskList, ExecutingList) {
    add_selection("301");
    // The row with the earlier deadline goes in first, so the expected order late, early cannot
    // come from the order of insertion.
    add({"early", "301", kTalent, 3, 1, 0, 1, 2, 0, "2030-01-01 00:00:00"});
    add({"late", "301", kTalent, 9, 1, 1, 1, 2, 0, "2031-01-01 00:00:00"});
    add({"other", "301", kOther, 9, 1, 1});
    Env::get().sql("INSERT INTO reward_strategy (selection_id, reward) VALUES ('301', 5)");

    // With taskStage=4 both rows of the talent are listed, at stages 3 and 9. The row of kOther
    // matches in stage and selection and is held back by its talent alone.
    auto all = c.get("/brovik/c/t/g/get-exe-sec-task-list?taskStage=4").json();
    ASSERT_EQ(code_msg(all), "0 success");
    EXPECT_EQ(task_ids(all.at("data")), (std::vector<std::string>{"late", "early"}));
    const auto& first = all.at("data").as_array()[0];
    EXPECT_EQ(first.at("SelectionInfo").at("selection_name"), "选品");
    EXPECT_EQ(first.at("RewardStrategy").as_array().size(), 1u);
    EXPECT_EQ(first.at("PlatformInfo").at("platform_id"), 4);
    EXPECT_TRUE(first.at("BrovvikProduct").is_null());  // no product row

    // With taskStage=5 just late remains. It differs from early in both task_stage (9 against 3)
    // and reward_stage (1 against 0), so this check does not settle which of the two decides.
    EXPECT_EQ(task_ids(c.get("/brovik/c/t/g/get-exe-sec-task-list?taskStage=5").json().at("data")),
              (std::vector<std::string>{"late"}));
    // An absent value, a number outside the accepted ones and text that is no number get the same
    // refusal, not an empty list.
    for (const char* q : {"", "?taskStage=0", "?taskStage=3", "?taskStage=x"})
        EXPECT_EQ(code_msg(c.get(std::string("/brovik/c/t/g/get-exe-sec-task-list") + q).json()), "-2 parse param error") << q;
    // A talent without sales tasks gets data null, not an empty array. Comparing the serialized
    // text pins that difference, and the order of the members too.
    auto none = Env::get().login("216789999").get("/brovik/c/t/g/get-exe-sec-task-list?taskStage=4").json();
    EXPECT_EQ(json::serialize(none), R"({"code":0,"msg":"success","data":null})");
}

TEST_F(SecTaskList, DetailOnlyOfTheTalent) {
    add_selection("301");
    // The leading zeros make sure the id is handled as text throughout: read as a number it would
    // become 12345678 and no longer match.
    add({"0012345678", "301"});
    add({"theirs", "301", kOther});
    auto v = c.get("/brovik/c/t/g/get-sec-task-detail?task_id=0012345678").json();
    ASSERT_EQ(code_msg(v), "0 success");
    EXPECT_EQ(v.at("data").at("sec_task_info").at("task_id"), "0012345678");
    EXPECT_EQ(v.at("data").at("sec_task_info").at("SelectionInfo").at("selection_id"), "301");
    EXPECT_EQ(v.at("data").at("selection_detail").at("selection_name"), "选品");
    EXPECT_EQ(v.at("data").at("withdraw_status"), 1);

    // Another talent's task is answered exactly like an unknown id or none, so the reply does not
    // reveal that the task exists.
    for (const char* q : {"?task_id=theirs", "?task_id=nope", ""})
        EXPECT_EQ(code_msg(c.get(std::string("/brovik/c/t/g/get-sec-task-detail") + q).json()), "-2 Task Miss") << q;
    EXPECT_NE(Env::get().log_text().find("Get selection task info failed, The task does not exist."), std::string::npos);
}

TEST_F(SecTaskList, WithdrawStatus) {
    add_selection("301");
    struct Case {
        int sample_mode, task_mode;
        int returned_status;  // withdraw_status of the returned-payment income; 0: no row
        int reward_status;    // of the reward income; 0: no row
        // The first and third cases differ just in task_mode: with 2 the reward row is ignored and
        // the returned payment gives 3, with 1 the reward still at status 1 holds the result at 2.
        // In the last case, sample_mode 1 with task_mode 2, neither income row counts and the
        // result stays 1.
        int want;
    } cases[] = {
        {2, 2, 2, 1, 3}, {2, 2, 0, 0, 1}, {2, 1, 2, 1, 2}, {2, 1, 2, 2, 3},
        {1, 1, 0, 1, 2}, {1, 1, 0, 3, 1}, {1, 2, 5, 1, 1},
    };
    int n = 0;
    for (const auto& cs : cases) {
        // Tasks of earlier cases stay in the table, so each case gets its own id, w0 to w6. Income
        // rows are tied to their task by sectask_id and do not reach the next case.
        const std::string id = "w" + std::to_string(n++);
        Task t{id};
        t.sample_mode = cs.sample_mode;
        t.task_mode = cs.task_mode;
        add(t);
        // Income type 3 is the returned payment and type 4, below, the reward. A zero in the case
        // means that no row is written, which is a different input from a row with some status.
        if (cs.returned_status)
            Env::get().sql("INSERT INTO brovvik_talent_income (talent_id, sectask_id, income_type, withdraw_status) "
                           "VALUES ('" + std::string(kTalent) + "', '" + id + "', 3, " +
                           std::to_string(cs.returned_status) + ")");
        if (cs.reward_status)
            Env::get().sql("INSERT INTO brovvik_talent_income (talent_id, sectask_id, income_type, withdraw_status) "
                           "VALUES ('" + std::string(kTalent) + "', '" + id + "', 4, " +
                           std::to_string(cs.reward_status) + ")");
        auto v = c.get("/brovik/c/t/g/get-sec-task-detail?task_id=" + id).json();
        ASSERT_EQ(code_msg(v), "0 success") << id;
        EXPECT_EQ(v.at("data").at("withdraw_status"), cs.want) << id;
    }
}

TEST_F(SecTaskList, RewardStage) {
    // Just a should change: b belongs to another selection and c to another talent. No selection
    // rows are added, so the update has to work from the sales tasks alone.
    add({"a", "301"});
    add({"b", "302"});
    add({"c", "301", kOther});
    auto v = c.get("/brovik/c/t/g/update-reward-stage?selection_id=301").json();
    ASSERT_EQ(code_msg(v), "0 success");
    const auto& d = v.at("data").as_object();
    // The reply carries an empty record, with id 0 and a null date, and not the updated row. The
    // effect therefore has to be read from the database below.
    EXPECT_EQ(d.at("id"), 0);
    EXPECT_EQ(d.at("task_id"), "");
    EXPECT_TRUE(d.at("create_date").is_null());
    EXPECT_TRUE(d.at("RewardStrategy").is_null());
    // Joining the ids into one value catches both mistakes at once: a row left out and a row
    // updated too many.
    EXPECT_EQ(Env::get().scalar("SELECT GROUP_CONCAT(task_id ORDER BY task_id) FROM brovvik_sec_task_info "
                                "WHERE reward_stage = 1"),
              "a");
    // A selection without sales tasks of the talent is a success with nothing to update, not an
    // error.
    EXPECT_EQ(code_msg(c.get("/brovik/c/t/g/update-reward-stage?selection_id=999").json()), "0 success");
}

TEST_F(SecTaskList, StageGroupsOfTheList) {
    add_selection("301");
    // One task for each stage from 1 to 11 shows the exact edges of the groups. Stage 11 belongs
    // to none of them, not even to the wide group 1, and stages 1 and 4 appear in group 1 alone.
    for (int stage = 1; stage <= 11; ++stage) add({"s" + std::to_string(stage), "301", kTalent, stage});
    // Stage 3 lies in groups 1 and 2, so a list that forgot the talent would return one row too
    // many in both.
    add({"theirs", "301", kOther, 3});
    struct Case {
        std::string query;
        std::vector<std::string> want;
    } cases[] = {
        {"1", {"s1", "s10", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9"}},
        {"2", {"s2", "s3"}},
        {"3", {"s6", "s7", "s8"}},
        {"4", {"s10", "s5", "s9"}},
        {"7", {}},
        {"x", {}},
        {"", {}},
    };
    for (const auto& cs : cases) {
        auto v = c.get("/brovik/c/api/t/secTask/list?task_stage=" + cs.query).json();
        // An unknown, unreadable or empty task_stage still answers code 1 with count 0, unlike the
        // executing list, which refuses such values with -2.
        ASSERT_EQ(v.at("code"), 1) << cs.query;
        EXPECT_EQ(v.at("data").at("count"), cs.want.size()) << cs.query;
        EXPECT_EQ(sorted(task_ids(v.at("data").at("sec_task"))), cs.want) << cs.query;
    }
    // The selection group of the tree answers the same, and needs the login it reads itself.
    auto v = c.get("/brovik/c/api/selection/list?task_stage=2").json();
    EXPECT_EQ(v.at("data").at("count"), 2);
    // Without a login the two routes refuse differently: the selection route answers code 0 with
    // its own message, the secTask route code 600.
    harness::Client anon;
    EXPECT_EQ(json::serialize(anon.get("/brovik/c/api/selection/list?task_stage=2").json()),
              R"({"code":0,"message":"not found info by token"})");
    EXPECT_EQ(anon.get("/brovik/c/api/t/secTask/list?task_stage=2").json().at("code"), 600);
}

TEST_F(SecTaskList, ListElement) {
    add_selection("301", 4, "夏季");
    // Both talents have an account on platform 4, so the nickname in the answer shows whether the
    // lookup used the talent as well as the platform.
    Env::get().sql("INSERT INTO brovik_platform_account_info (talent_id, platform_id, platform_nickname) VALUES "
                   "('" + std::string(kTalent) + "', 4, 'my-ks'), ('" + kOther + "', 4, 'their-ks')");
    Env::get().sql("INSERT INTO reward_strategy (reward_strategy_id, selection_id, reward) VALUES (7, '301', 5)");
    add({"t1", "301", kTalent, 6});
    add({"gone", "999", kTalent, 6});
    auto v = c.get("/brovik/c/api/t/secTask/list?task_stage=3").json();
    ASSERT_EQ(v.at("code"), 1);
    const auto& list = v.at("data").at("sec_task").as_array();
    ASSERT_EQ(list.size(), 2u);
    // Both tasks have the same default deadline, so their order is not fixed and the elements are
    // picked by task_id.
    const auto& e = list[0].at("task_id") == "t1" ? list[0].as_object() : list[1].as_object();
    const auto& g = list[0].at("task_id") == "t1" ? list[1].as_object() : list[0].as_object();
    std::vector<std::string> keys;
    for (const auto& kv : e) keys.emplace_back(kv.key());
    // Boost.JSON objects iterate in insertion order, so this comparison pins the order of the
    // members as well as their names. A member added to the answer has to be added here in its
    // place.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "task_id", "selection_id", "product_id", "talent_id", "account_id", "talent_platform_info_snap",
                        "talent_personal_info_snap", "talent_post_addr_snap", "task_reward", "talent_payment",
                        "is_pay_payment", "is_pay_reward", "task_mode", "sample_mode", "task_status", "task_stage",
                        "create_date", "select_date", "delivery_date", "complete_date", "withdraw_date",
                        "complete_status", "logistics_status", "assignment_status", "update_at", "withdraw_status",
                        "lead_team_id", "team_id", "team_income", "team_point", "RewardStrategy", "SecTaskTable",
                        "sale_actual", "platform_icon_url", "platform_name", "platform_nick_name", "selection_name",
                        "product_photo_snap", "task_ddl", "free_stage"}));
    EXPECT_EQ(e.at("platform_name"), "快手");
    EXPECT_EQ(e.at("platform_icon_url"), "https://brovik-static.oss-cn-shanghai.aliyuncs.com/platform/kuaishou.png");
    EXPECT_EQ(e.at("platform_nick_name"), "my-ks");
    EXPECT_EQ(e.at("selection_name"), "夏季");
    EXPECT_EQ(e.at("product_photo_snap"), "photos-301");
    EXPECT_EQ(e.at("task_ddl"), "2031-02-03 04:05:06");  // the selection's
    EXPECT_EQ(e.at("RewardStrategy").as_array()[0].at("reward_strategy_id"), 7);
    EXPECT_EQ(e.at("SecTaskTable").at("task_id"), "t1");
    // The selection's values are given as members of the element itself, and the nested copy of
    // the task leaves its SelectionInfo null.
    EXPECT_TRUE(e.at("SecTaskTable").at("SelectionInfo").is_null());
    // A sales task whose selection is gone keeps the selection's members empty.
    EXPECT_EQ(g.at("selection_name"), "");
    EXPECT_EQ(g.at("platform_name"), "");
    EXPECT_TRUE(g.at("task_ddl").is_null());
    EXPECT_TRUE(g.at("RewardStrategy").is_null());
    EXPECT_NE(Env::get().stdout_text().find("没查到选品"), std::string::npos);
}

TEST_F(SecTaskList, Tabs) {
    add_selection("301");
    // The rows differ from plain in the value their tab looks at: free_stage 3 and 5 for tab 2,
    // seven sales for tab 3, a deadline in 2020 for tab 4. Just 301 has a selection row, so tasks
    // without one must be listed too.
    add({"plain", "301", kTalent, 3, 1});
    add({"sample3", "302", kTalent, 3, 3});
    add({"sample5", "303", kTalent, 3, 5});
    add({"sold", "304", kTalent, 3, 1, 0, 1, 2, 7});
    add({"ended", "305", kTalent, 3, 1, 0, 1, 2, 0, "2020-01-01 00:00:00"});
    add({"theirs", "301", kOther, 3, 3});
    struct Case {
        std::string tab;
        std::vector<std::string> want;
    } cases[] = {
        {"1", {"ended", "plain", "sample3", "sample5", "sold"}},
        {"2", {"sample3", "sample5"}},
        {"3", {"sold"}},
        {"4", {"ended"}},
        {"9", {}},
        {"", {}},
    };
    for (const auto& cs : cases) {
        auto v = c.get("/brovik/c/api/t/secTask/list-tab?tab_stage=" + cs.tab).json();
        ASSERT_EQ(v.at("code"), 1) << cs.tab;
        EXPECT_EQ(v.at("data").at("msg"), "success");
        EXPECT_EQ(v.at("data").at("count"), cs.want.size()) << cs.tab;
        EXPECT_EQ(sorted(task_ids(v.at("data").at("SecTaskTable"))), cs.want) << cs.tab;
    }
    // Latest deadline first, with the associations.
    auto all = c.get("/brovik/c/api/t/secTask/list-tab?tab_stage=1").json().at("data").at("SecTaskTable");
    // The other rows share one deadline, so their order among themselves is open and just the last
    // place can be checked.
    EXPECT_EQ(all.as_array().back().at("task_id"), "ended");
    for (const auto& t : all.as_array()) {
        if (t.at("task_id") == "plain") {
            EXPECT_EQ(t.at("SelectionInfo").at("selection_id"), "301");
        }
    }
}

TEST_F(SecTaskList, ListStatementsDoNotGrowWithRows) {
    // The check of the code matters for the count: an error reply could run few statements and
    // pass for a good measurement.
    auto statements = [&](const std::string& path) {
        auto r = c.get(path);
        EXPECT_EQ(r.json().at("code"), 1) << path;
        return r.header("X-Statement-Count");
    };
    const std::string list = "/brovik/c/api/t/secTask/list?task_stage=1";
    const std::string tab = "/brovik/c/api/t/secTask/list-tab?tab_stage=1";
    // The baseline task has a selection and a reward row, so associations are loaded for it
    // already and the later comparison is like with like.
    add_selection("s0");
    Env::get().sql("INSERT INTO reward_strategy (selection_id) VALUES ('s0')");
    add({"x0", "s0"});
    const std::string one_list = statements(list), one_tab = statements(tab);
    // Without the header both measurements would be empty strings, and the equality checks at the
    // end would pass without proving anything.
    ASSERT_FALSE(one_list.empty()) << "X-Statement-Count missing";

    Env::get().sql("INSERT INTO brovik_platform_account_info (talent_id, platform_id, platform_nickname) VALUES "
                   "('" + std::string(kTalent) + "', 4, 'ks')");
    for (int i = 1; i < 200; ++i) {
        const std::string n = std::to_string(i);
        // Every tenth task is left without a selection, and the platforms run from 0 to 7, so the
        // count must also hold for rows whose lookups find nothing.
        if (i % 10) add_selection("s" + n, i % 8);
        Env::get().sql("INSERT INTO reward_strategy (selection_id) VALUES ('s" + n + "')");
        Task t{"x" + n, "s" + n};
        // Gives stages 1 to 10, for example 10 for i = 199, which all lie in group 1. With x0 that
        // makes the 200 rows expected at the end.
        t.stage = 1 + i % 10;
        t.product = i % 5;
        add(t);
    }
    EXPECT_EQ(statements(list), one_list);
    EXPECT_EQ(statements(tab), one_tab);
    EXPECT_EQ(c.get(list).json().at("data").at("count"), 200);
}

}  // namespace

// logger.row_lines = false: the list prints none of its per-row lines (the lines of the
// request itself stay); the default server prints them.
TEST_F(SecTaskList, RowLinesOff) {
    add({"gone", "999", kTalent, 6});
    auto& env = Env::get();
    int quiet = env.start_extra_server("[logger]\nrow_lines = false\n", "rows-off");
    // The client c talks to the default server, so its session and token are passed by hand to
    // reach the extra one on its own port.
    auto v = harness::http("GET", "/brovik/c/api/t/secTask/list?task_stage=3", "",
                           {{"brovik_session", c.session}, {"Token", c.token}}, quiet).json();
    ASSERT_EQ(v.at("code"), 1);
    // The row whose selection is gone must really be in the list; otherwise the absence of its log
    // line would prove nothing.
    ASSERT_EQ(v.at("data").at("sec_task").as_array().size(), 1u);
    const std::string out = env.extra_output("rows-off");
    EXPECT_NE(out.find("wxauth"), std::string::npos) << out;
    EXPECT_EQ(out.find("没查到选品"), std::string::npos) << out;
    env.stop_extra(quiet);

    // The default server's output keeps growing and may already hold this line from an earlier
    // test, so just the part printed after this point is searched.
    const std::size_t before = env.stdout_text().size();
    ASSERT_EQ(c.get("/brovik/c/api/t/secTask/list?task_stage=3").json().at("code"), 1);
    EXPECT_NE(env.stdout_text().substr(before).find("没查到选品"), std::string::npos);
}
