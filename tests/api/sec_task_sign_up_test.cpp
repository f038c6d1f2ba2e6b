// Sales-task sign-ups over HTTP: the ordinary one (snapshots, product price, team rewards,
// counted samples) and the one from the shop window, the two questions the client asks
// first, failures that write nothing, teams a sign-up may name, team totals and samples
// across replaced sign-ups, and concurrent sign-ups.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace {

namespace json = boost::json;
using harness::Env;

constexpr const char* kTalent = "215670042";
constexpr const char* kOther = "215670043";
constexpr const char* kSelection = "203456";  // the questions read it as a number
constexpr const char* kSignUp = "/brovik/c/t/p/sign-up-sec-task";
constexpr const char* kWindow = "/brovik/c/t/p/sign-up-sec-task-from-window";

void add_talent(const std::string& id, int user_type = 1, int account_id = 0) {
    if (account_id == 0) account_id = id == kTalent ? 21 : 22;
    Env::get().sql("INSERT INTO brovik_talent_info (id, talent_wx_nickname, user_type, create_date) VALUES ('" + id +
                   "', 'Tina', " + std::to_string(user_type) + ", '2024-03-05 14:07:09')");
    Env::get().sql("INSERT INTO brovik_platform_account_info (account_id, talent_id, platform_id, platform_nickname, "
                   "fans_count) VALUES (" + std::to_string(account_id) + ", '" + id + "', 4, 'ks-nick', 3000)");
}

void add_address(int address_id, const std::string& talent) {
    Env::get().sql("INSERT INTO brovik_talent_delivery_address (address_id, talent_id, region_code, detail_addr, "
                   "phone_number, receiver_name, default_tag) VALUES (" + std::to_string(address_id) + ", '" + talent +
                   "', 310101, '路2号', '139', '王', 1)");
}

void add_selection(int sample_mode = 1, int task_mode = 1, int content_type = 2, const std::string& reward = "200",
                   const std::string& snap = R"({"product_name":"p","product_price":99.5})") {
    Env::get().sql("INSERT INTO brovvik_selection_info (selection_id, selection_name, enterprise_id, product_id, "
                   "selection_status, task_mode, sample_mode, content_type, platform, task_reward, remain_num, "
                   "task_ddl, product_snap) VALUES ('" +
                   std::string(kSelection) + "', '夏季选品', 'ent-8', 31, 6, " + std::to_string(task_mode) + ", " +
                   std::to_string(sample_mode) + ", " + std::to_string(content_type) + ", 4, " + reward +
                   ", 10, '2030-06-01 12:00:00', '" + snap + "')");
}

// A team led by `talent`, of the selection unless told otherwise (project_type 1: a project's).
void add_team(const std::string& team_id, int status, const std::string& talent = kTalent,
              const std::string& selection = kSelection, int project_type = 2) {
    Env::get().sql("INSERT INTO brovvik_talent_team (team_id, talent_id, selection_id, project_type, team_status, "
                   "point_income, money_income) VALUES ('" + team_id + "', '" + talent + "', '" + selection + "', " +
                   std::to_string(project_type) + ", " + std::to_string(status) + ", 1, 1.5)");
}

// The reward configuration that matches add_selection's defaults for user type 1.
void add_reward_config(int point = 10, int money = 5) {
    Env::get().sql("INSERT INTO brovvik_team_reward_config (project_type, task_form, content_form, reward_reason, point, "
                   "money) VALUES (2, 4, 2, 1, " + std::to_string(point) + ", " + std::to_string(money) + ")");
}

// Teams whose totals are not their starting values (1 and 1.5) plus what the current sales
// tasks naming them credit (team_point, and team_income percent of task_reward): "" when all agree.
std::string team_drift() {
    auto rows = Env::get().query(
        "SELECT t.team_id, t.point_income, t.money_income, "
        "1 + COALESCE((SELECT SUM(team_point) FROM brovvik_sec_task_info s WHERE s.lead_team_id = t.team_id), 0) "
        "  + COALESCE((SELECT SUM(team_point) FROM brovvik_sec_task_info s WHERE s.team_id = t.team_id), 0) AS want_point, "
        "1.5 + COALESCE((SELECT SUM(team_income * task_reward / 100) FROM brovvik_sec_task_info s "
        "                WHERE s.lead_team_id = t.team_id), 0) "
        "    + COALESCE((SELECT SUM(team_income * task_reward / 100) FROM brovvik_sec_task_info s "
        "                WHERE s.team_id = t.team_id), 0) AS want_money "
        "FROM brovvik_talent_team t ORDER BY t.id");
    std::string out;
    for (const auto& r : rows)
        if (std::stod(r.str("point_income")) != std::stod(r.str("want_point")) ||
            std::stod(r.str("money_income")) != std::stod(r.str("want_money")))
            out += r.str("team_id") + ": " + r.str("point_income") + " " + r.str("money_income") + " want " +
                   r.str("want_point") + " " + r.str("want_money") + "; ";
    return out;
}

std::string team_totals(const std::string& team_id) {
    return Env::get().scalar("SELECT CONCAT(point_income, ' ', money_income) FROM brovvik_talent_team WHERE team_id = '" +
                             team_id + "'");
}

std::string remain() { return Env::get().scalar("SELECT remain_num FROM brovvik_selection_info"); }

json::object body(std::string lead = "", std::string team = "", long long fans = 1234) {
    return {{"selection_id", kSelection}, {"product_id", 31},   {"address_id", 7}, {"lead_team_id", lead},
            {"team_id", team},           {"saleNum", 56},       {"fans", fans}};
}

std::string rows_of(const std::string& talent = kTalent) {
    return Env::get().scalar("SELECT COUNT(*) FROM brovvik_sec_task_info WHERE talent_id = '" + talent +
                             "' AND selection_id = '" + kSelection + "'");
}

harness::Row task_row() {
    auto rows = Env::get().query("SELECT * FROM brovvik_sec_task_info WHERE talent_id = '" + std::string(kTalent) + "'");
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? harness::Row{} : rows.front();
}

std::string code_msg(const json::value& v) {
    return std::to_string(v.at("code").to_number<long long>()) + " " + std::string(v.at("msg").as_string());
}

class SecTaskSignUp : public ::testing::Test {
protected:
    void SetUp() override {
        auto& env = Env::get();
        env.clean_tables();
        env.sql("DROP TRIGGER IF EXISTS fail_sec_task_insert");
        add_talent(kTalent);
        add_address(7, kTalent);
        c = env.login(kTalent);
    }
    harness::Client c;
};

TEST_F(SecTaskSignUp, StoredRow) {
    add_selection();
    auto resp = c.post(kSignUp, body());
    auto v = resp.json();
    ASSERT_EQ(code_msg(v), "0 success") << json::serialize(v);
    // The sign-up reads the selection's row without its seven relations, which it never
    // uses (read with them, the sign-up cost 19 statements).
    EXPECT_EQ(resp.header("X-Statement-Count"), "12");
    const std::string task_id(v.at("data").at("task_id").as_string());
    // Last two of the selection id, last of the enterprise id, last two of the talent id, five digits.
    ASSERT_EQ(task_id.size(), 10u);
    EXPECT_EQ(task_id.substr(0, 5), "568" "42");

    auto r = task_row();
    EXPECT_EQ(r.str("task_id"), task_id);
    const std::pair<const char*, const char*> want[] = {
        {"selection_id", kSelection}, {"product_id", "31"},     {"talent_id", kTalent},   {"account_id", "21"},
        {"platform_id", "4"},         {"task_reward", "200.00"}, {"talent_payment", "99.50"},
        {"is_pay_payment", "0"},      {"is_pay_reward", "0"},    {"task_mode", "1"},       {"sample_mode", "1"},
        {"task_status", "1"},         {"task_stage", "3"},       {"free_stage", "1"},      {"reward_stage", "0"},
        {"complete_status", "1"},     {"logistics_status", "1"}, {"assignment_status", "1"},
        {"withdraw_status", "1"},     {"team_point", "0"},       {"team_income", "0"},     {"fans_num", "1234"},
        {"sale_num", "56"},           {"sale_actual", "0"},      {"sale_num_all", "0"},
        {"task_ddl", "2030-06-01 12:00:00"}};
    for (auto [col, val] : want) EXPECT_EQ(r.str(col), val) << col;
    EXPECT_FALSE(r.is_null("create_date"));
    EXPECT_FALSE(r.is_null("update_at"));
    for (const char* col : {"select_date", "delivery_date", "complete_date", "withdraw_date"}) EXPECT_TRUE(r.is_null(col)) << col;

    auto platform = json::parse(r.str("talent_platform_info_snap"));
    EXPECT_EQ(platform.at("account_id"), 21);
    EXPECT_EQ(platform.at("platform_nickname"), "ks-nick");
    EXPECT_EQ(platform.at("PlatformInfo").at("platform_name"), "快手");
    EXPECT_EQ(json::parse(r.str("talent_personal_info_snap")).at("id"), kTalent);
    EXPECT_EQ(r.str("talent_post_addr_snap"),
              R"({"address_id":7,"default_tag":1,"detail_addr":"路2号","phone_number":"139","receiver_name":"王",)"
              R"("region_code":310101,"talent_id":"215670042"})");
    EXPECT_EQ(Env::get().scalar("SELECT remain_num FROM brovvik_selection_info"), "10");  // not counted
}

TEST_F(SecTaskSignUp, RepeatedSignUpReplacesAndCountsSamples) {
    add_selection(2);
    add_talent(kOther);
    auto other = Env::get().login(kOther);
    ASSERT_EQ(other.post(kSignUp, body()).json().at("code"), 0);

    std::string last;
    for (int i = 0; i < 3; ++i) {
        auto v = c.post(kSignUp, body()).json();
        ASSERT_EQ(code_msg(v), "0 success");
        last = std::string(v.at("data").at("task_id").as_string());
    }
    auto r = task_row();
    EXPECT_EQ(r.str("task_id"), last);
    EXPECT_EQ(r.str("task_stage"), "6");
    EXPECT_EQ(rows_of(kOther), "1");  // another talent's sales task stays
    // One sample per talent: a replaced sales task gives its sample back.
    EXPECT_EQ(remain(), "8");
}

TEST_F(SecTaskSignUp, TeamRewards) {
    auto& env = Env::get();
    add_selection(1, 1, 2, "200");
    // The configuration of selections (project_type 2) for task_mode + 3, content_type and user_type.
    env.sql("INSERT INTO brovvik_team_reward_config (project_type, task_form, content_form, reward_reason, point, money) "
            "VALUES (2, 4, 2, 1, 10, 5), (1, 4, 2, 1, 99, 99), (2, 4, 2, 2, 77, 77)");
    add_team("LEAD1", 1);
    add_team("JOIN1", 3, kOther);  // an ended team keeps its status
    add_team("OTHER", 1, kOther);
    add_team("", 1);

    ASSERT_EQ(c.post(kSignUp, body("LEAD1", "JOIN1")).json().at("code"), 0);
    auto teams = env.query("SELECT team_id, talent_id, team_status, point_income, money_income FROM brovvik_talent_team "
                           "ORDER BY id");
    ASSERT_EQ(teams.size(), 4u);
    auto row_text = [](const harness::Row& t) {
        return t.str("team_id") + " " + t.str("team_status") + " " + t.str("point_income") + " " + t.str("money_income");
    };
    EXPECT_EQ(row_text(teams[0]), "LEAD1 2 11 11.500000");
    EXPECT_EQ(row_text(teams[1]), "JOIN1 3 11 11.500000");
    EXPECT_EQ(row_text(teams[2]), "OTHER 1 1 1.500000");
    EXPECT_EQ(row_text(teams[3]), " 1 1 1.500000");
    auto r = task_row();
    EXPECT_EQ(r.str("team_point"), "10");
    EXPECT_EQ(r.str("team_income"), "5");

    // Without team ids: the replaced sales task's credit goes back, no team gains, no
    // status is set or undone.
    ASSERT_EQ(c.post(kSignUp, body()).json().at("code"), 0);
    teams = env.query("SELECT team_id, talent_id, team_status, point_income, money_income FROM brovvik_talent_team "
                      "ORDER BY id");
    EXPECT_EQ(row_text(teams[0]), "LEAD1 2 1 1.500000");
    EXPECT_EQ(row_text(teams[1]), "JOIN1 3 1 1.500000");
    EXPECT_EQ(row_text(teams[2]), "OTHER 1 1 1.500000");
    EXPECT_EQ(row_text(teams[3]), " 1 1 1.500000");

    // No configuration for this talent's user type: no team is touched, the row has no team reward.
    env.sql("UPDATE brovik_talent_info SET user_type = 5");
    env.sql("UPDATE brovvik_talent_team SET team_status = 1");
    ASSERT_EQ(c.post(kSignUp, body("LEAD1", "JOIN1")).json().at("code"), 0);
    EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovvik_talent_team WHERE team_status = 1 AND point_income = 1 AND "
                         "money_income = 1.5"),
              "4");
    r = task_row();
    EXPECT_EQ(r.str("team_point") + " " + r.str("team_income"), "0 0");
}

// A sign-up names only a team of the selection that the talent leads (lead_team_id) or that
// another talent leads (team_id); any other is refused and nothing is written or undone.
TEST_F(SecTaskSignUp, TeamsOfOthersOrOfOtherSelectionsAreRefused) {
    auto& env = Env::get();
    add_selection(2);
    add_reward_config();
    add_team("MINE", 1);
    add_team("THEIRS", 1, kOther);
    add_team("MINE_ELSE", 1, kTalent, "777");
    add_team("THEIRS_ELSE", 1, kOther, "777");
    add_team("MINE_PROJ", 1, kTalent, kSelection, 1);
    add_team("THEIRS_PROJ", 1, kOther, kSelection, 1);
    add_team("MIXED", 1, kTalent);
    add_team("MIXED", 1, kOther);
    ASSERT_EQ(code_msg(c.post(kSignUp, body("MINE", "THEIRS")).json()), "0 success");

    const char* kTeams = "SELECT GROUP_CONCAT(team_id, ':', team_status, ':', point_income, ':', money_income "
                         "ORDER BY id) FROM brovvik_talent_team";
    const char* kTasks = "SELECT GROUP_CONCAT(task_id, ':', lead_team_id, ':', team_id) FROM brovvik_sec_task_info";
    const std::string teams = env.scalar(kTeams), tasks = env.scalar(kTasks), samples = remain();
    EXPECT_EQ(team_totals("MINE"), "11 11.500000");

    const std::string lead_refused = "-10 lead team not found", team_refused = "-10 team not found";
    const std::pair<std::string, std::string> lead_cases[] = {
        {"THEIRS", lead_refused},    {"MINE_ELSE", lead_refused}, {"MINE_PROJ", lead_refused},
        {"NOPE", lead_refused},      {"MIXED", lead_refused},
    };
    const std::pair<std::string, std::string> team_cases[] = {
        {"MINE", team_refused},        {"THEIRS_ELSE", team_refused}, {"THEIRS_PROJ", team_refused},
        {"NOPE", team_refused},        {"MIXED", team_refused},
    };
    for (const char* path : {kSignUp, kWindow}) {
        for (const auto& [lead, want] : lead_cases)
            EXPECT_EQ(code_msg(c.post(path, body(lead, "THEIRS")).json()), want) << path << " lead " << lead;
        for (const auto& [team, want] : team_cases)
            EXPECT_EQ(code_msg(c.post(path, body("MINE", team)).json()), want) << path << " team " << team;
    }
    EXPECT_EQ(env.scalar(kTeams), teams);
    EXPECT_EQ(env.scalar(kTasks), tasks);
    EXPECT_EQ(remain(), samples);
}

// Team totals always equal what the current sales tasks credit: a replaced sales task's
// credit (as it was credited) is taken back, whichever teams the new one names.
TEST_F(SecTaskSignUp, TeamTotalsFollowCurrentSalesTasks) {
    auto& env = Env::get();
    add_selection(2, 1, 2, "200");
    add_reward_config(10, 5);
    add_talent(kOther);
    add_address(8, kOther);
    add_team("LEAD", 1);
    add_team("JOIN1", 1, kOther);
    add_team("JOIN2", 1, "215670044");

    for (int i = 0; i < 10; ++i) ASSERT_EQ(code_msg(c.post(kSignUp, body("LEAD", "JOIN1")).json()), "0 success") << i;
    EXPECT_EQ(rows_of(), "1");
    EXPECT_EQ(team_totals("LEAD"), "11 11.500000");  // one sign-up's credit: 10 points, 5% of 200
    EXPECT_EQ(team_totals("JOIN1"), "11 11.500000");
    EXPECT_EQ(team_drift(), "");
    EXPECT_EQ(remain(), "9");

    // Another talent's sales task in the team is its own credit and stays.
    auto other = env.login(kOther);
    auto b = body("", "LEAD");
    b["address_id"] = 8;
    ASSERT_EQ(code_msg(other.post(kSignUp, b).json()), "0 success");
    EXPECT_EQ(team_totals("LEAD"), "21 21.500000");

    // The rewards change; a new sign-up moves to another team: the old credit goes back as
    // it was given, the new one is given at the new rates.
    env.sql("UPDATE brovvik_team_reward_config SET point = 7, money = 3");
    env.sql("UPDATE brovvik_selection_info SET task_reward = 300");
    ASSERT_EQ(code_msg(c.post(kSignUp, body("LEAD", "JOIN2")).json()), "0 success");
    EXPECT_EQ(team_totals("LEAD"), "18 20.500000");
    EXPECT_EQ(team_totals("JOIN1"), "1 1.500000");
    EXPECT_EQ(team_totals("JOIN2"), "8 10.500000");
    EXPECT_EQ(team_drift(), "");
    EXPECT_EQ(remain(), "8");

    // A shop-window sign-up credits nothing: it takes back the replaced credit (the sample
    // stays with the sample application it keeps).
    ASSERT_EQ(code_msg(c.post(kWindow, body("LEAD", "JOIN2")).json()), "0 success");
    EXPECT_EQ(team_totals("LEAD"), "11 11.500000");
    EXPECT_EQ(team_totals("JOIN2"), "1 1.500000");
    EXPECT_EQ(team_drift(), "");
    EXPECT_EQ(remain(), "8");
    ASSERT_EQ(code_msg(c.post(kSignUp, body("LEAD", "JOIN2")).json()), "0 success");
    EXPECT_EQ(team_drift(), "");
    EXPECT_EQ(remain(), "8");
    EXPECT_EQ(rows_of(), "1");
}

// Counted samples: a sign-up that would take one when none is left is refused and writes
// nothing; parallel sign-ups of many talents for the last sample take it once.
TEST_F(SecTaskSignUp, LastSampleIsTakenOnce) {
    auto& env = Env::get();
    add_selection(2);
    env.sql("UPDATE brovvik_selection_info SET remain_num = 1");
    constexpr int kTalents = 8;
    std::vector<std::string> ids;
    std::vector<harness::Client> clients;
    for (int i = 0; i < kTalents; ++i) {
        ids.push_back("21567010" + std::to_string(i));
        add_talent(ids.back(), 1, 100 + i);
        add_address(100 + i, ids.back());
        clients.push_back(env.login(ids.back()));
    }
    std::vector<std::string> answers(kTalents);
    std::vector<std::thread> threads;
    for (int i = 0; i < kTalents; ++i)
        threads.emplace_back([&, i] {
            auto b = body();
            b["address_id"] = 100 + i;
            answers[i] = code_msg(clients[i].post(kSignUp, b).json());
        });
    for (auto& t : threads) t.join();
    int taken = -1;
    for (int i = 0; i < kTalents; ++i) {
        if (answers[i] == "0 success") {
            EXPECT_EQ(taken, -1) << "a second talent got the last sample: " << i;
            taken = i;
        } else {
            EXPECT_EQ(answers[i], "-11 no sample left") << i;
        }
    }
    ASSERT_NE(taken, -1);
    EXPECT_EQ(remain(), "0");
    EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovvik_sec_task_info"), "1");

    // The holder may sign up again (its own sample comes back first), from the shop window
    // too (which keeps the sample with the application); nobody else may take it.
    auto again = body();
    again["address_id"] = 100 + taken;
    EXPECT_EQ(code_msg(clients[taken].post(kSignUp, again).json()), "0 success");
    EXPECT_EQ(code_msg(clients[taken].post(kWindow, again).json()), "0 success");
    EXPECT_EQ(remain(), "0");
    EXPECT_EQ(code_msg(clients[taken].post(kSignUp, again).json()), "0 success");
    EXPECT_EQ(remain(), "0");
    const int late = (taken + 1) % kTalents;
    auto b = body();
    b["address_id"] = 100 + late;
    EXPECT_EQ(code_msg(clients[late].post(kSignUp, b).json()), "-11 no sample left");
    env.sql("UPDATE brovvik_selection_info SET remain_num = -2");
    EXPECT_EQ(code_msg(clients[late].post(kSignUp, b).json()), "-11 no sample left");
    EXPECT_EQ(remain(), "-2");
    EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovvik_sec_task_info"), "1");
    // Signing up without taking a sample needs none.
    EXPECT_EQ(code_msg(clients[late].post(kWindow, b).json()), "0 success");
    env.sql("UPDATE brovvik_selection_info SET sample_mode = 1");
    EXPECT_EQ(code_msg(clients[late].post(kSignUp, b).json()), "0 success");
    EXPECT_EQ(remain(), "-2");
}

// Every column of the talent's sales tasks, and the selection's samples: what a refused
// sign-up leaves as it was.
std::string own_state() {
    return Env::get().rows_text("SELECT * FROM brovvik_sec_task_info ORDER BY id") + "remain=" + remain();
}

// A sample is given once, and work that has begun is never deleted: an ordinary sign-up
// does not replace a sales task whose sample is on its way or received, or whose work has
// moved on (nothing written, whatever the selection's sample_mode); one whose sample is only
// applied for is replaced and gives its sample back.
TEST_F(SecTaskSignUp, ASampleIsGivenOnce) {
    auto& env = Env::get();
    struct Case {
        const char* set;  // what the other programs (or the hand-in) moved on
        int sample_mode;
        const char* answer;
    } cases[] = {
        {"task_stage = 7", 2, "-12 sample already sent"},
        {"task_stage = 8, free_stage = 3", 2, "-12 sample already sent"},
        {"free_stage = 4", 2, "-12 sample already sent"},
        {"free_stage = 5", 1, "-12 sample already sent"},
        {"task_stage = 9, assignment_status = 2, reward_stage = 1", 2, "-12 task already in progress"},
        {"task_stage = 10", 1, "-12 task already in progress"},
        {"task_stage = 6", 2, "0 success"},  // granted, not yet sent
        {"task_stage = 3", 1, "0 success"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(std::string(cs.set) + ", sample_mode " + std::to_string(cs.sample_mode));
        env.sql("DELETE FROM brovvik_sec_task_info; DELETE FROM brovvik_selection_info");
        add_selection(cs.sample_mode);
        ASSERT_EQ(code_msg(c.post(kSignUp, body()).json()), "0 success");
        env.sql(std::string("UPDATE brovvik_sec_task_info SET ") + cs.set);
        const std::string before = own_state();
        const std::string taken = remain();
        // the talent tries again and again: one answer, and never another sample
        for (int i = 0; i < 4; ++i) EXPECT_EQ(code_msg(c.post(kSignUp, body()).json()), cs.answer) << i;
        if (std::string(cs.answer) != "0 success") {
            EXPECT_EQ(own_state(), before);
        } else {
            EXPECT_EQ(rows_of(), "1");
            EXPECT_EQ(remain(), taken);
        }
    }
}

// The shop-window sign-up keeps its rule: it replaces the sales task and keeps its
// free_stage, taking no sample and giving none back; the sample obtained stays obtained, so
// an ordinary sign-up afterwards is refused. Parallel repeats are refused alike.
TEST_F(SecTaskSignUp, ASentSampleStaysGivenThroughTheWindowAndInParallel) {
    auto& env = Env::get();
    add_selection(2);
    ASSERT_EQ(code_msg(c.post(kSignUp, body()).json()), "0 success");
    env.sql("UPDATE brovvik_sec_task_info SET task_stage = 8, free_stage = 3");
    EXPECT_EQ(remain(), "9");
    ASSERT_EQ(code_msg(c.post(kWindow, body()).json()), "0 success");
    auto r = task_row();
    EXPECT_EQ(r.str("free_stage") + " " + r.str("sample_mode"), "3 3");
    EXPECT_EQ(remain(), "9");

    const std::string before = own_state();
    constexpr int kThreads = 8;
    std::vector<std::string> answers(kThreads);
    std::vector<std::thread> threads;
    const std::string text = json::serialize(body());
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            harness::Client mine = c;
            answers[i] = code_msg(mine.request("POST", kSignUp, text, {{"Content-Type", "application/json"}}).json());
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(answers[i], "-12 sample already sent") << i;
    EXPECT_EQ(own_state(), before);
}

TEST_F(SecTaskSignUp, WindowSignUpAndTheTwoQuestions) {
    add_selection(2);
    auto is_sign = [&](const char* path, const std::string& query) {
        auto v = c.get(std::string(path) + query).json();
        EXPECT_EQ(code_msg(v), "0 success");
        return v.at("data");
    };
    const std::string q = std::string("?selection_id=") + kSelection;
    EXPECT_EQ(json::serialize(is_sign("/brovik/c/t/g/is-sign-up-sec-task", q)), R"({"is_sign":0,"sec_task_info":null})");
    EXPECT_EQ(is_sign("/brovik/c/t/g/is-create-task", q).at("is_sign"), 0);

    // A window sign-up without an earlier one: no sample applied for.
    auto v = c.post(kWindow, body()).json();
    ASSERT_EQ(code_msg(v), "0 success");
    auto r = task_row();
    EXPECT_EQ(r.str("free_stage") + " " + r.str("sample_mode") + " " + r.str("task_stage"), "0 3 3");
    EXPECT_EQ(r.str("talent_post_addr_snap"), "");
    EXPECT_EQ(r.str("talent_payment"), "99.50");
    EXPECT_EQ(Env::get().scalar("SELECT remain_num FROM brovvik_selection_info"), "10");  // no sample taken
    EXPECT_EQ(is_sign("/brovik/c/t/g/is-sign-up-sec-task", q).at("is_sign"), 0);
    auto created = is_sign("/brovik/c/t/g/is-create-task", q);
    EXPECT_EQ(created.at("is_sign"), 1);
    EXPECT_EQ(created.at("sec_task_info").at("task_id"), v.at("data").at("task_id"));
    EXPECT_EQ(created.at("sec_task_info").at("SelectionInfo").at("selection_name"), "夏季选品");
    EXPECT_EQ(created.at("sec_task_info").at("PlatformInfo").at("platform_name"), "快手");

    // The ordinary sign-up, then a window sign-up: the sample applied for stays applied for.
    ASSERT_EQ(c.post(kSignUp, body()).json().at("code"), 0);
    v = c.post(kWindow, body()).json();
    ASSERT_EQ(code_msg(v), "0 success");
    r = task_row();
    EXPECT_EQ(r.str("task_id"), std::string(v.at("data").at("task_id").as_string()));
    EXPECT_EQ(r.str("free_stage") + " " + r.str("sample_mode") + " " + r.str("task_stage"), "1 3 3");
    EXPECT_EQ(r.str("talent_post_addr_snap"), "");
    auto signed_up = is_sign("/brovik/c/t/g/is-sign-up-sec-task", q);
    EXPECT_EQ(signed_up.at("is_sign"), 1);
    EXPECT_EQ(signed_up.at("sec_task_info").at("free_stage"), 1);

    // Without selection_id the selection -1 is asked for.
    EXPECT_EQ(is_sign("/brovik/c/t/g/is-create-task", "").at("is_sign"), 0);
}

TEST_F(SecTaskSignUp, FailuresWriteNothing) {
    add_selection(2);
    add_team("LEAD1", 1);
    Env::get().sql("INSERT INTO brovvik_team_reward_config (project_type, task_form, content_form, reward_reason, point, "
                   "money) VALUES (2, 4, 2, 1, 10, 5)");
    ASSERT_EQ(c.post(kSignUp, body("LEAD1")).json().at("code"), 0);
    const std::string earlier = task_row().str("task_id");
    const std::string samples = remain();
    const std::string team = Env::get().scalar("SELECT CONCAT(point_income, ' ', team_status) FROM brovvik_talent_team");

    auto unknown = body("LEAD1");
    unknown["selection_id"] = "nope";
    auto no_account = Env::get().login(kOther);
    Env::get().sql("INSERT INTO brovik_talent_info (id) VALUES ('" + std::string(kOther) + "')");
    struct Case {
        harness::Client* client;
        const char* path;
        std::string body;
        std::string want;
    } cases[] = {
        {&c, kSignUp, json::serialize(unknown), "-3 selection not found"},
        {&c, kWindow, json::serialize(unknown), "-3 selection not found"},
        {&no_account, kSignUp, json::serialize(body()), "-5 platform account not found"},
        {&no_account, kWindow, json::serialize(body()), "-5 platform account not found"},
        {&c, kSignUp, json::serialize(body("LEAD1", std::string(33, 't'))), "-2 team_id too long"},
        {&c, kWindow, json::serialize(body(std::string(33, 'l'))), "-2 lead_team_id too long"},
        {&c, kSignUp, "{not json", "-2 parse param error"},
        {&c, kWindow, "[1]", "-2 parse param error"},
    };
    for (auto& cs : cases) {
        auto v = cs.client->request("POST", cs.path, cs.body, {{"Content-Type", "application/json"}}).json();
        EXPECT_EQ(code_msg(v), cs.want) << cs.path << " " << cs.body;
    }
    EXPECT_EQ(Env::get().scalar("SELECT COUNT(*) FROM brovvik_sec_task_info"), "1");

    // A product snapshot that is no JSON object.
    Env::get().sql("UPDATE brovvik_selection_info SET product_snap = ''");
    EXPECT_EQ(code_msg(c.post(kSignUp, body("LEAD1")).json()), "-3 json Unmarshal failed");
    Env::get().sql(std::string("UPDATE brovvik_selection_info SET product_snap = '{\"product_price\":1}'"));

    // A failing insert rolls back the whole sign-up: the earlier sales task, the sample
    // counter and the team (its credit taken back, then given again) stay as they were.
    Env::get().sql("CREATE TRIGGER fail_sec_task_insert BEFORE INSERT ON brovvik_sec_task_info FOR EACH ROW "
                   "IF NEW.fans_num = 666 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by test'; END IF");
    for (const char* path : {kSignUp, kWindow})
        EXPECT_EQ(code_msg(c.post(path, body("LEAD1", "", 666)).json()), "-18 add Task data failed") << path;
    EXPECT_EQ(task_row().str("task_id"), earlier);
    EXPECT_EQ(remain(), samples);
    EXPECT_EQ(Env::get().scalar("SELECT CONCAT(point_income, ' ', team_status) FROM brovvik_talent_team"), team);
}

TEST_F(SecTaskSignUp, ConcurrentIdenticalSignUpsLeaveOneTask) {
    add_selection(2);
    add_reward_config();
    add_team("LEAD", 1);
    add_team("JOIN", 1, kOther);
    constexpr int kRounds = 3, kThreads = 8;
    for (int round = 0; round < kRounds; ++round)
    for (const char* path : {kSignUp, kWindow}) {
        std::vector<std::thread> threads;
        std::vector<long long> codes(kThreads, -99);
        const std::string text = json::serialize(body("LEAD", "JOIN"));
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                harness::Client mine = c;
                auto v = mine.request("POST", path, text, {{"Content-Type", "application/json"}}).json();
                codes[i] = v.at("code").to_number<long long>();
            });
        for (auto& t : threads) t.join();
        for (int i = 0; i < kThreads; ++i) EXPECT_EQ(codes[i], 0) << path << " " << i;
        EXPECT_EQ(rows_of(), "1") << path;
        // One sales task's sample and credit, however many sign-ups ran at once.
        const bool ordinary = path == std::string(kSignUp);
        EXPECT_EQ(remain(), "9") << path;
        EXPECT_EQ(team_totals("LEAD"), ordinary ? "11 11.500000" : "1 1.500000") << path;
        EXPECT_EQ(team_drift(), "") << path;
    }
}

}  // namespace

namespace {

// Sales-task ids are checked in the sign-up's transaction: one that a row (of any talent)
// already holds is drawn again among the free ones, and once every id of five drawn digits
// is taken the id has six.
TEST_F(SecTaskSignUp, TakenTaskIdIsDrawnAgainAndWidensWhenAllAreTaken) {
    add_selection();
    auto& env = Env::get();
    // Every id of the prefix but one, held by another talent's sales tasks of another selection.
    env.sql(std::string("INSERT INTO brovvik_sec_task_info (task_id, selection_id, talent_id) SELECT CONCAT('56842', "
                        "LPAD(seq, 5, '0')), '999', '") + kOther + "' FROM seq_0_to_99999 WHERE seq <> 4321");
    auto v = c.post(kSignUp, body()).json();
    ASSERT_EQ(code_msg(v), "0 success") << json::serialize(v);
    EXPECT_EQ(v.at("data").at("task_id").as_string(), "5684204321");
    EXPECT_EQ(task_row().str("task_id"), "5684204321");

    // The last free one taken too: signing up again (which replaces the talent's own row)
    // gets an id one digit wider.
    env.sql(std::string("INSERT INTO brovvik_sec_task_info (task_id, selection_id, talent_id) VALUES ('5684204321', "
                        "'999', '") + kOther + "')");
    v = c.post(kSignUp, body()).json();
    ASSERT_EQ(code_msg(v), "0 success") << json::serialize(v);
    const std::string wide(v.at("data").at("task_id").as_string());
    EXPECT_EQ(wide.size(), 11u);
    EXPECT_EQ(wide.substr(0, 5), "56842");
    EXPECT_EQ(task_row().str("task_id"), wide);
    EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovvik_sec_task_info WHERE task_id = '" + wide + "'"), "1");
}

}  // namespace
