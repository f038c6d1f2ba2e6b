// Task sign-up, the sign-up probe and the task's own delivery address and logistics over HTTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace {

namespace json = boost::json;
using harness::Env;

// Signs a talent up for projects over HTTP and checks the answer, the task row written and the
// project's apply_num. Fixtures go straight into the database: a talent with accounts and
// addresses, a project, its recruitment tier and the price rows that turn the tier into payment,
// charge and reward. The SignUp tests share one pattern: reset, add rows, log in, post, then read
// the tables back, since a refusal must leave both the task table and the counter as they were.
// The TaskLogistics tests start from ready-made tasks and check that a talent reaches their own
// tasks and no one else's.
constexpr const char* kTalent = "213460001";
constexpr const char* kOther = "213460002";
constexpr const char* kProject = "901234";
constexpr const char* kSignUp = "/brovik/c/t/p/sign-up-task";

// One row of info_pricing_strategy. The rate is in thousandths of the payment: 100 on a payment of
// 1000 gives a charge of 100. The band low to up is matched against the follower range of the
// tier.
struct Pricing {
    int fee_form;
    int platform;
    long long low, up;
    long long rate;
};

// The ids matter to the tests: account 11 is on platform 1 and account 12 on platform 2, so a
// project on platform 3 finds no account. Address 5 belongs to the talent, address 6 to the other
// talent.
void add_talent_with_account_and_address() {
    Env::get().sql(
        "INSERT INTO brovik_talent_info (id, talent_wx_openid, avatar, talent_wx_nickname, income, point, "
        "talent_phone_number, talent_age_bracket, talent_nationality, is_bind_info, is_bind_account, is_bind_location, "
        "create_date) VALUES ('" +
        std::string(kTalent) + "', 'oid', 'https://a', 'Tina', 12.5, 3, '13800000000', 2, 1, 1, 1, 1, '2024-03-05 14:07:09')");
    Env::get().sql("INSERT INTO brovik_platform_account_info (account_id, talent_id, platform_id, platform_nickname, "
                   "home_page_url, fans_count, home_page_capture_url, platform_type) VALUES "
                   "(11, '" + std::string(kTalent) + "', 1, 'nick', 'https://home', 3000, 'https://cap', 'x'),"
                   "(12, '" + std::string(kTalent) + "', 2, 'dy', '', 10, '', '')");
    Env::get().sql("INSERT INTO brovik_talent_delivery_address (address_id, talent_id, region_code, detail_addr, "
                   "phone_number, receiver_name, default_tag) VALUES (5, '" +
                   std::string(kTalent) + "', 110101, '路1号', '139', '王', 1), (6, '" + kOther +
                   "', 1, 'x', 'x', 'x', 0)");
}

// Type 1 is priced through tier and price row, type 2 carries no money. apply_num starts at 4, so
// one accepted sign-up reads 5. recruit_ddl is not set, which leaves recruitment open.
void add_project(int type = 1, int platform = 1) {
    Env::get().sql("INSERT INTO project_info (project_id, project_name, project_status, project_type, project_platform, "
                   "enterprise_id, apply_num) VALUES ('" +
                   std::string(kProject) + "', 'P', 4, " + std::to_string(type) + ", " + std::to_string(platform) +
                   ", '88', 4)");
}

// The defaults fit together with the other helpers: strategy 3 is what sign_body asks for, and the
// range 1000 to 5000 is what the price bands are measured against.
void add_tier(int fee_form, double offer, double charge, long long low = 1000, long long up = 5000, int strategy = 3) {
    Env::get().sql("INSERT INTO recruit_strategy (project_id, strategy_id, fee_form, followers_low, followers_up, offer, "
                   "service_charge) VALUES ('" +
                   std::string(kProject) + "', " + std::to_string(strategy) + ", " + std::to_string(fee_form) + ", " +
                   std::to_string(low) + ", " + std::to_string(up) + ", " + std::to_string(offer) + ", " +
                   std::to_string(charge) + ")");
}

// The project type is fixed at 1, matching the default of add_project.
void add_pricing(const Pricing& p) {
    Env::get().sql("INSERT INTO info_pricing_strategy (fee_form, platform, fans_low, fans_up, service_rate, project_type) "
                   "VALUES (" +
                   std::to_string(p.fee_form) + ", " + std::to_string(p.platform) + ", " + std::to_string(p.low) + ", " +
                   std::to_string(p.up) + ", " + std::to_string(p.rate) + ", 1)");
}

// The price rows are deleted explicitly because a leftover row could win as the greatest rate and
// change the amounts of the next case.
void reset() {
    Env::get().clean_tables();
    Env::get().sql("DELETE FROM info_pricing_strategy");
    add_talent_with_account_and_address();
}

// Returned as text, so the tests compare with "4" or "5" rather than with numbers.
std::string apply_num() { return Env::get().scalar("SELECT apply_num FROM project_info WHERE project_id = '" + std::string(kProject) + "'"); }
std::string task_count() { return Env::get().scalar("SELECT COUNT(*) FROM brovik_task_info"); }

// The defaults describe a sign-up that succeeds once the tier and price row are there; a test
// changes just the argument it is about. An offer of 0 is what talents send when the price is not
// theirs to name.
json::object sign_body(int strategy = 3, long long address = 5, long long offer = 0) {
    return json::object{{"project_id", kProject}, {"strategy_id", strategy}, {"address_id", address}, {"offer", offer}};
}

class SignUp : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
};

// With fee form 2 the tier's offer is the payment and the charge comes off it: 1000 at rate 100
// gives 100 and 900. With form 3 the talent names the reward and the payment is worked back: 900 *
// 1000 / (1000 - 250) = 1200, charge 300. With form 1 the tier's service charge is the whole
// payment and the reward is 0. A band counts when it overlaps the tier's range by more than an end
// point: 4000 to 10000 prices the tier 1000 to 5000 although the talent has 3000 fans, while 5000
// to 9000 does not.
TEST_F(SignUp, PricingOfTheTier) {
    struct Case {
        const char* what;
        int fee_form;
        // Form 2 is priced from the first, form 1 from the second; form 3 leaves both at 0 and
        // uses talent_offer.
        double tier_offer, tier_charge;
        // Zero, one or two rows. The pair of rates 80 and 120 is inserted in both orders, so that
        // the result cannot depend on which row the database returns first. A rate of 1000 would
        // leave the talent nothing and make the divisor 1000 - rate zero, so such a row is passed
        // over.
        std::vector<Pricing> rows;
        long long talent_offer;
        long long code;  // 0, or the failure
        // Amounts are written as the two-decimal columns print them. In each priced case payment
        // equals charge plus reward, for example 1200.00 = 300.00 + 900.00.
        const char* payment;
        const char* charge;
        const char* reward;
        // For a product exchange this is 0 although the price row says 30: the row has to exist,
        // but its rate is not applied.
        const char* rate;
    } cases[] = {
        {"fixed fee", 2, 1000, 0, {{2, 1, 0, 100000, 100}}, 0, 0, "1000.00", "100.00", "900.00", "100"},
        {"self-quoted", 3, 0, 0, {{3, 1, 0, 100000, 100}}, 900, 0, "1000.00", "100.00", "900.00", "100"},
        {"product exchange", 1, 0, 50, {{1, 1, 0, 100000, 30}}, 0, 0, "50.00", "50.00", "0.00", "0"},
        {"product exchange without price row", 1, 0, 50, {}, 0, -12, "", "", "", ""},
        {"fraction of the offer dropped", 2, 1000.75, 0, {{2, 1, 0, 100000, 100}}, 0, 0, "1000.00", "100.00", "900.00", "100"},
        {"greatest rate, low first", 2, 1000, 0, {{2, 1, 0, 100000, 80}, {2, 1, 0, 100000, 120}}, 0, 0, "1000.00", "120.00", "880.00", "120"},
        {"greatest rate, high first", 2, 1000, 0, {{2, 1, 0, 100000, 120}, {2, 1, 0, 100000, 80}}, 0, 0, "1000.00", "120.00", "880.00", "120"},
        {"rate zero", 2, 1000, 0, {{2, 1, 0, 100000, 0}}, 0, 0, "1000.00", "0.00", "1000.00", "0"},
        {"band over the upper end", 2, 1000, 0, {{2, 1, 4000, 10000, 100}}, 0, 0, "1000.00", "100.00", "900.00", "100"},
        {"band over the lower end", 2, 1000, 0, {{2, 1, 500, 2000, 100}}, 0, 0, "1000.00", "100.00", "900.00", "100"},
        {"band inside", 2, 1000, 0, {{2, 1, 2000, 3000, 100}}, 0, 0, "1000.00", "100.00", "900.00", "100"},
        {"band around", 2, 1000, 0, {{2, 1, 0, 100000, 100}}, 0, 0, "1000.00", "100.00", "900.00", "100"},
        {"band above", 2, 1000, 0, {{2, 1, 6000, 9000, 100}}, 0, -12, "", "", "", ""},
        {"band touching the lower end", 2, 1000, 0, {{2, 1, 0, 1000, 100}}, 0, -12, "", "", "", ""},
        {"band touching the upper end", 2, 1000, 0, {{2, 1, 5000, 9000, 100}}, 0, -12, "", "", "", ""},
        {"other platform", 2, 1000, 0, {{2, 2, 0, 100000, 100}}, 0, -12, "", "", "", ""},
        {"other fee form", 2, 1000, 0, {{3, 1, 0, 100000, 100}}, 0, -12, "", "", "", ""},
        {"rate of 1000 is no price", 3, 0, 0, {{3, 1, 0, 100000, 1000}}, 900, -12, "", "", "", ""},
        {"rate of 1000 ignored", 3, 0, 0, {{3, 1, 0, 100000, 1000}, {3, 1, 0, 100000, 250}}, 900, 0, "1200.00", "300.00", "900.00", "250"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        // Each case needs an empty task table and a counter of 4; a task left by the case before
        // would be refused as a second sign-up.
        reset();
        add_project();
        add_tier(cs.fee_form, cs.tier_offer, cs.tier_charge);
        for (const auto& p : cs.rows) add_pricing(p);
        auto c = Env::get().login(kTalent);
        auto r = c.post(kSignUp, sign_body(3, 5, cs.talent_offer)).json();
        // A tier without a usable price row is refused as a whole: the answer is the same for a
        // missing row, a wrong platform and a band that only touches.
        if (cs.code != 0) {
            EXPECT_EQ(json::serialize(r), R"({"code":-12,"msg":"无相关定价策略","data":null})");
            EXPECT_EQ(task_count(), "0");
            EXPECT_EQ(apply_num(), "4");
            continue;
        }
        // A failed sign-up has null data, and reading the task id from it would throw. Recording
        // the failure and moving on lets the remaining cases run.
        if (r.at("code").to_number<long long>() != 0) {
            ADD_FAILURE() << r;
            continue;
        }
        auto rows = Env::get().query("SELECT * FROM brovik_task_info");
        ASSERT_EQ(rows.size(), 1u);
        const auto& t = rows[0];
        EXPECT_EQ(t.str("task_id"), std::string(r.at("data").as_string()));
        EXPECT_EQ(t.str("all_payment"), cs.payment);
        // Nothing is taken off between the two payment columns at sign-up; the same holds for
        // task_reward and settle_amount below.
        EXPECT_EQ(t.str("real_payment"), cs.payment);
        EXPECT_EQ(t.str("service_charge"), cs.charge);
        EXPECT_EQ(t.str("task_reward"), cs.reward);
        EXPECT_EQ(t.str("settle_amount"), cs.reward);
        EXPECT_EQ(t.str("service_rate"), cs.rate);
        EXPECT_EQ(t.str("fee_form"), std::to_string(cs.fee_form));
        EXPECT_EQ(t.str("strategy_id"), "3");
        EXPECT_EQ(t.str("settle_status"), "1");
        EXPECT_EQ(apply_num(), "5");
    }
}

// A price of the talent's own that no amount column can hold is refused like an unknown
// tier; numbers beyond their types like an unreadable body. Nothing is written.
TEST_F(SignUp, OffersAndNumbersOutsideTheirColumns) {
    add_project();
    add_tier(3, 0, 0);
    // The payment is offer * 1000 / (1000 - 900). An offer of 1000000000 becomes 10000000000.00,
    // one digit more than DECIMAL(12,2) has room for, although the offer itself is well within
    // int64.
    add_pricing({3, 1, 0, 100000, 900});  // the enterprise pays ten times the talent's price
    auto c = Env::get().login(kTalent);
    // Given for offers that can be read as a number but lead to no storable amount. INT64_MAX
    // belongs here too: it must not wrap round into a small, acceptable payment while being
    // multiplied.
    const std::string unknown_tier = R"({"code":-10,"msg":"recruit strategy not found","data":null})";
    // Given when a field does not have the type it needs, before any tier is looked up.
    // 9223372036854775808 is INT64_MAX + 1, the first integer that no longer fits.
    const std::string unreadable = R"({"code":-2,"msg":"data query failed","data":null})";
    struct Case {
        const char* what;
        json::object body;
        std::string answer;
    } cases[] = {
        {"negative offer", sign_body(3, 5, -1), unknown_tier},
        {"payment beyond DECIMAL(12,2)", sign_body(3, 5, 1000000000), unknown_tier},
        {"greatest offer", sign_body(3, 5, INT64_MAX), unknown_tier},
        {"offer beyond int64", {{"project_id", kProject}, {"strategy_id", 3}, {"address_id", 5}, {"offer", 1e19}},
         unreadable},
        {"negative address id", {{"project_id", kProject}, {"strategy_id", 3}, {"address_id", -5}}, unreadable},
        {"strategy id beyond int64",
         {{"project_id", kProject}, {"strategy_id", json::value(9223372036854775808ULL)}, {"address_id", 5}}, unreadable},
        // a fraction is not cut off, a list is not taken for its text
        {"offer with a fraction", {{"project_id", kProject}, {"strategy_id", 3}, {"address_id", 5}, {"offer", -0.01}},
         unreadable},
        {"offer with a fraction as text",
         {{"project_id", kProject}, {"strategy_id", 3}, {"address_id", 5}, {"offer", "1.5"}}, unreadable},
        {"project id as a list", {{"project_id", json::array{kProject}}, {"strategy_id", 3}, {"address_id", 5}},
         unreadable},
        {"project id as an object",
         {{"project_id", json::object{{"id", kProject}}}, {"strategy_id", 3}, {"address_id", 5}}, unreadable},
    };
    // The cases share one project without a reset in between, so a single stray write would also
    // show up in every later case.
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        EXPECT_EQ(c.post(kSignUp, cs.body).body, cs.answer);
        EXPECT_EQ(task_count(), "0");
        EXPECT_EQ(apply_num(), "4");
    }
    // the largest price whose amounts fit
    auto ok = c.post(kSignUp, sign_body(3, 5, 999999999)).json();
    ASSERT_EQ(ok.at("code").to_number<long long>(), 0) << ok;
    // 999999999 * 10 = 9999999990, just under the column's limit of 9999999999.99. This proves
    // that the refusals above come from the size and not from the unusual rate.
    EXPECT_EQ(Env::get().scalar("SELECT all_payment FROM brovik_task_info"), "9999999990.00");
}

TEST_F(SignUp, TaskRowAndSnapshots) {
    add_project();
    add_tier(2, 1000, 0);
    add_pricing({2, 1, 0, 100000, 100});
    auto c = Env::get().login(kTalent);
    auto r = c.post(kSignUp, sign_body()).json();
    ASSERT_EQ(r.at("code").to_number<long long>(), 0) << r;
    EXPECT_EQ(r.at("msg").as_string(), "success");
    std::string id(r.at("data").as_string());
    // Five characters of endings and five more that are not checked here.
    ASSERT_EQ(id.size(), 10u);
    // "34" ends project 901234, "8" ends enterprise 88 and "01" ends talent 213460001.
    EXPECT_EQ(id.substr(0, 5), "34801");  // project id, enterprise id and talent id endings

    auto t = Env::get().query("SELECT * FROM brovik_task_info")[0];
    EXPECT_EQ(t.str("project_id"), kProject);
    EXPECT_EQ(t.str("talent_id"), kTalent);
    // The account is chosen by the project's platform, so it is 11 and not 12, which is on
    // platform 2.
    EXPECT_EQ(t.str("account_id"), "11");
    for (const char* col : {"task_stage", "task_status", "logistics_status", "script_status", "sketch_status",
                            "link_status", "data_status", "complete_status", "withdraw_status"})
        EXPECT_EQ(t.str(col), "1") << col;
    EXPECT_FALSE(t.is_null("create_date"));
    // Snapshots are compared as whole text, so a renamed, added or reordered key fails here. The
    // account row has platform_type 'x', which does not appear in the snapshot, and the unset
    // platform_uid reads 0.
    EXPECT_EQ(t.str("talent_platform_info_snap"),
              R"({"account_id":11,"talent_id":"213460001","platform_id":1,"platform_uid":0,"platform_nickname":"nick",)"
              R"("home_page_url":"https://home","fans_count":3000,"home_page_capture_url":"https://cap",)"
              R"("PlatformInfo":{"platform_id":1,"platform_name":"小红书",)"
              R"("platform_icon":"https://brovik-static.oss-cn-shanghai.aliyuncs.com/platform/xiaohongshu.png"}})");
    // Columns that the fixture leaves out appear as 0 or null rather than being dropped, so
    // readers of the snapshot find each key.
    EXPECT_EQ(t.str("talent_personal_info_snap"),
              R"({"id":"213460001","talent_wx_openid":"oid","avatar":"https://a","talent_wx_nickname":"Tina",)"
              R"("income":12.5,"withdrawing":0,"canwithdraw":0,"withdrawed":0,"point":3,)"
              R"("talent_phone_number":"13800000000","talent_age_bracket":2,"talent_nationality":1,)"
              R"("visit_store_region":0,"is_bind_info":1,"is_bind_account":1,"is_bind_location":1,"is_bind_bank":0,)"
              R"("in_blacklist":0,"task_all":0,"task_apply":0,"task_execute":0,"task_end":0,)"
              R"("create_date":"2024-03-05 14:07:09","last_login_date":null,"apply_num":0,"user_type":0})");
    // The keys of this snapshot are in alphabetical order. The one written by
    // update-logistics-address has the same keys in another order, so the two texts cannot be
    // compared directly.
    EXPECT_EQ(t.str("talent_post_addr_snap"),
              R"({"address_id":5,"default_tag":1,"detail_addr":"路1号","phone_number":"139","receiver_name":"王",)"
              R"("region_code":110101,"talent_id":"213460001"})");

    // the probe now finds the task
    auto probe = c.get("/brovik/c/t/g/is-sign-up-task?project_id=" + std::string(kProject)).json();
    ASSERT_EQ(probe.at("code").to_number<long long>(), 0) << probe;
    EXPECT_EQ(probe.at("data").at("is_sign").to_number<long long>(), 1);
    // is_agree follows the task_status of the task: 1 for this new one, 2 for the task in
    // ProbeWithoutTask.
    EXPECT_EQ(probe.at("data").at("is_agree").to_number<long long>(), 1);
    EXPECT_EQ(probe.at("data").at("task_info").at("task_id").as_string(), id);
    // The probe hands the snapshot out as a string holding JSON, not as a nested object.
    EXPECT_EQ(probe.at("data").at("task_info").at("talent_post_addr_snap").as_string(), t.str("talent_post_addr_snap"));
}

// A missing or foreign address does not stop the sign-up. The task is written with a snapshot
// reading null, and nothing of the other talent's address gets into it.
TEST_F(SignUp, AddressOfAnotherTalentOrNoneGivesNullSnapshot) {
    add_project();
    add_tier(2, 1000, 0);
    add_pricing({2, 1, 0, 100000, 100});
    auto c = Env::get().login(kTalent);
    for (long long address : {0LL, 6LL}) {  // none, and another talent's address
        // Without this the second round would be refused, since the talent would already have a
        // task for the project.
        Env::get().sql("DELETE FROM brovik_task_info");
        auto r = c.post(kSignUp, sign_body(3, address)).json();
        ASSERT_EQ(r.at("code").to_number<long long>(), 0) << r;
        EXPECT_EQ(Env::get().scalar("SELECT talent_post_addr_snap FROM brovik_task_info WHERE task_id = '" +
                                    std::string(r.at("data").as_string()) + "'"),
                  "null");
    }
    // 4 + 2: deleting the task rows directly does not bring the counter down.
    EXPECT_EQ(apply_num(), "6");
}

// The body still carries strategy 3 and an offer of 700, and neither may reach the row: the ids,
// rate and amounts are all 0.
TEST_F(SignUp, SpecialProjectHasNoMoney) {
    add_project(2);
    // neither a tier nor a price row is needed
    auto c = Env::get().login(kTalent);
    auto r = c.post(kSignUp, sign_body(3, 5, 700)).json();
    ASSERT_EQ(r.at("code").to_number<long long>(), 0) << r;
    auto t = Env::get().query("SELECT * FROM brovik_task_info")[0];
    // settle_status is 0 here, while a priced sign-up starts at 1.
    for (const char* col : {"strategy_id", "fee_form", "service_rate", "settle_status"}) EXPECT_EQ(t.str(col), "0") << col;
    for (const char* col : {"task_reward", "settle_amount", "all_payment", "real_payment", "service_charge"})
        EXPECT_EQ(t.str(col), "0.00") << col;
    EXPECT_EQ(t.str("task_stage"), "1");
    EXPECT_EQ(apply_num(), "5");
}

TEST_F(SignUp, RefusalsWriteNothing) {
    auto c = Env::get().login(kTalent);
    struct Case {
        // Every case ends in a refusal, and the checks on the tables are the same for all of them.
        const char* what;
        int project_type, platform;
        // Whether strategy 3 exists. The case of a special project goes without it, showing that
        // the account is required even where no price is.
        bool tier;
        json::object body;
        // When this is not empty it is sent as it stands and the body field is ignored.
        std::string raw;  // a body that is not JSON
        long long code;
    } cases[] = {
        {"unknown project", 1, 1, true, json::object{{"project_id", "777"}, {"strategy_id", 3}, {"address_id", 5}}, "", -3},
        {"no account on the platform", 1, 3, true, sign_body(), "", -5},
        {"no account, special project", 2, 3, false, sign_body(), "", -5},
        {"no such tier", 1, 1, true, sign_body(4), "", -10},
        {"unreadable body", 1, 1, true, {}, "{not json", -2},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        reset();
        // Both platforms used below get a price row, so a refusal cannot come from a missing price
        // and must have the cause its case names.
        add_pricing({2, 1, 0, 100000, 100});
        add_pricing({2, 3, 0, 100000, 100});
        add_project(cs.project_type, cs.platform);
        if (cs.tier) add_tier(2, 1000, 0);
        json::value r;
        if (!cs.raw.empty())
            r = c.request("POST", kSignUp, cs.raw, {{"Content-Type", "application/json"}}).json();
        else
            r = c.post(kSignUp, cs.body).json();
        EXPECT_EQ(r.at("code").to_number<long long>(), cs.code) << r;
        EXPECT_TRUE(r.at("data").is_null());
        EXPECT_EQ(task_count(), "0");
        EXPECT_EQ(apply_num(), "4");
    }
    // A client that never logged in gets 600, whatever the body says.
    harness::Client none;
    EXPECT_EQ(none.post(kSignUp, sign_body()).json().at("code").to_number<long long>(), 600);
}

// What the client is told to ask first holds on the server too: a second task of the talent
// for the project, and a project whose recruitment has closed, are refused with nothing
// written; a project without a deadline is open.
TEST_F(SignUp, OneTaskPerProjectWhileRecruiting) {
    auto& env = Env::get();
    // Type 2 needs no tier or price row, which leaves the deadline and the existing task as the
    // only things that can refuse.
    add_project(2);
    auto c = env.login(kTalent);
    ASSERT_EQ(c.post(kSignUp, sign_body()).json().at("code").to_number<long long>(), 0);  // recruit_ddl NULL: open
    const std::string first = env.scalar("SELECT task_id FROM brovik_task_info");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c.post(kSignUp, sign_body()).body, R"({"code":-14,"msg":"already signed up","data":null})") << i;
    // GROUP_CONCAT joins all task ids into one string, so equality shows both that there is one
    // task and that it is still the first one.
    EXPECT_EQ(env.scalar("SELECT GROUP_CONCAT(task_id) FROM brovik_task_info"), first);
    EXPECT_EQ(apply_num(), "5");

    // The old task has to go, or the next answer could be -14 instead of the closed recruitment
    // under test.
    env.sql("DELETE FROM brovik_task_info");
    env.sql("UPDATE project_info SET recruit_ddl = NOW() - INTERVAL 1 MINUTE");
    EXPECT_EQ(c.post(kSignUp, sign_body()).body, R"({"code":-13,"msg":"recruitment closed","data":null})");
    EXPECT_EQ(task_count(), "0");
    // Still the count of the first sign-up: neither the DELETE nor the refusal touched it.
    EXPECT_EQ(apply_num(), "5");
    env.sql("UPDATE project_info SET recruit_ddl = NOW() + INTERVAL 1 DAY");
    EXPECT_EQ(c.post(kSignUp, sign_body()).json().at("code").to_number<long long>(), 0);
    EXPECT_EQ(apply_num(), "6");
}

// Parallel sign-ups of one talent for one project leave one task, and apply_num counts it once.
TEST_F(SignUp, ParallelSignUpsLeaveOneTask) {
    auto& env = Env::get();
    add_project(2);
    auto c = env.login(kTalent);
    constexpr int kThreads = 8;
    // -99 is no answer code used here, so a slot that was never filled counts neither as a success
    // nor as a refusal. The vector has its full size before the threads start, and each thread
    // writes just its own element, so no lock is needed.
    std::vector<long long> codes(kThreads, -99);
    std::vector<std::thread> threads;
    const std::string text = json::serialize(sign_body());
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Each thread works on a copy with the same login, so the requests run in parallel
            // without sharing one client object.
            harness::Client mine = c;
            codes[i] = mine.request("POST", kSignUp, text, {{"Content-Type", "application/json"}})
                           .json()
                           .at("code")
                           .to_number<long long>();
        });
    // The codes may be read only after the join.
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), 1);
    // One success and seven refusals account for all eight threads: the losers must get the
    // ordinary -14 and not some database error.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), -14), kThreads - 1);
    EXPECT_EQ(task_count(), "1");
    EXPECT_EQ(apply_num(), "5");
}

// A task of another talent for the same project must not show up in the probe. Its status of 2
// makes a leak visible, as is_agree would then be 2 instead of 0.
TEST_F(SignUp, ProbeWithoutTask) {
    add_project();
    Env::get().sql("INSERT INTO brovik_task_info (task_id, project_id, talent_id, task_status) VALUES ('T9', '" +
                   std::string(kProject) + "', '" + kOther + "', 2)");
    auto c = Env::get().login(kTalent);
    EXPECT_EQ(json::serialize(c.get("/brovik/c/t/g/is-sign-up-task?project_id=" + std::string(kProject)).json()),
              R"({"code":0,"msg":"success","data":{"is_sign":0,"is_agree":0,"task_info":null}})");
    auto o = Env::get().login(kOther);
    auto r = o.get("/brovik/c/t/g/is-sign-up-task?project_id=" + std::string(kProject)).json();
    EXPECT_EQ(r.at("data").at("is_agree").to_number<long long>(), 2);
}

// ---------------------------------------------------------------- delivery address and logistics

class TaskLogistics : public ::testing::Test {
protected:
    // T1 and T3 belong to the talent, T2 to the other one. Each snapshot starts with a distinct
    // 'old-' text, so a test can tell an untouched row from a rewritten one.
    void SetUp() override {
        Env::get().clean_tables();
        Env::get().sql("INSERT INTO brovik_task_info (task_id, project_id, talent_id, talent_post_addr_snap) VALUES "
                       "('T1', 'p', '" + std::string(kTalent) + "', 'old-mine'), ('T2', 'p', '" + kOther +
                       "', 'old-other'), ('T3', 'p', '" + kTalent + "', 'old-3')");
    }
    static std::string snap(const std::string& task) {
        return Env::get().scalar("SELECT talent_post_addr_snap FROM brovik_task_info WHERE task_id = '" + task + "'");
    }
};

TEST_F(TaskLogistics, NewAddressReplacesTheSnapshotOfOwnTaskOnly) {
    auto c = Env::get().login(kTalent);
    const std::string path = "/brovik/c/t/p/update-logistics-address";
    // default_tag is sent as 1 on purpose: the stored snapshot has 0 for it, and 0 for address_id,
    // because this address belongs to the task and is not an entry in the address book.
    json::object body{{"region_code", 310000}, {"detail_addr", "新地址"}, {"phone_number", "137"},
                      {"receiver_name", "李"},  {"default_tag", 1},           {"task_id", "T1"}};
    EXPECT_EQ(json::serialize(c.post(path, body).json()), R"({"code":0,"msg":"success","data":null})");
    EXPECT_EQ(snap("T1"), R"({"address_id":0,"talent_id":"213460001","region_code":310000,"detail_addr":"新地址",)"
                          R"("phone_number":"137","receiver_name":"李","default_tag":0})");
    // form fields work the same
    EXPECT_EQ(c.post_form(path, "task_id=T3&region_code=1&detail_addr=a&phone_number=b&receiver_name=c")
                  .json()
                  .at("code")
                  .to_number<long long>(),
              0);
    // The form sends region_code as text, yet it is stored as the number 1, just as from JSON.
    EXPECT_EQ(snap("T3"), R"({"address_id":0,"talent_id":"213460001","region_code":1,"detail_addr":"a",)"
                          R"("phone_number":"b","receiver_name":"c","default_tag":0})");

    // another talent's task and an unknown task are refused and left alone
    for (const char* task : {"T2", "T404"}) {
        // The same valid body is reused with another task id, so the id alone causes the refusal.
        // A foreign task and an unknown one get the same answer, which does not reveal whether the
        // task exists.
        body["task_id"] = task;
        EXPECT_EQ(json::serialize(c.post(path, body).json()), R"({"code":-4,"msg":"update failed","data":null})") << task;
    }
    EXPECT_EQ(snap("T2"), "old-other");
    // One row is left with an old text: T1 and T3 were replaced, T2 was not.
    EXPECT_EQ(Env::get().scalar("SELECT COUNT(*) FROM brovik_task_info WHERE talent_post_addr_snap LIKE 'old-%'"), "1");
    // Valid JSON that is not an object is refused as unreadable parameters.
    EXPECT_EQ(json::serialize(c.request("POST", path, "[1,2]", {{"Content-Type", "application/json"}}).json()),
              R"({"code":-2,"msg":"params error","data":null})");
}

TEST_F(TaskLogistics, LogisticsOfOwnTaskOnly) {
    // T2 gets a logistics row of its own, so the null answer for it below comes from the ownership
    // check and not from missing data.
    Env::get().sql("INSERT INTO brovik_task_logistics (logistics_id, company_name, logistics_number, task_id, "
                   "delivery_time, things_type, status, explorestore_period) VALUES "
                   "(41, '顺丰', 'SF100', 'T1', '2024-05-06 07:08:09', 1, 2, ''),"
                   "(42, '中通', 'ZT200', 'T2', NULL, 1, 1, '')");
    auto c = Env::get().login(kTalent);
    // Dates that were not set come back as null, while the unset coupon text comes back as an
    // empty string.
    EXPECT_EQ(json::serialize(c.get("/brovik/c/t/g/get-task-logistics-info?task_id=T1").json()),
              R"({"code":0,"msg":"success","data":{"logistics_id":41,"company_name":"顺丰","logistics_number":"SF100",)"
              R"("explorestore_starttime":null,"explorestore_endtime":null,"explorestore_period":"",)"
              R"("coupon_code_information":"","task_id":"T1","delivery_time":"2024-05-06 07:08:09","things_type":1,)"
              R"("signed_time":null,"auto_sign_at":null,"auto_script_break_at":null,"auto_sketch_break_at":null,)"
              R"("status":2}})");
    // own task without logistics, another talent's task, an unknown task, no task id
    for (const char* q : {"?task_id=T3", "?task_id=T2", "?task_id=T404", ""})
        EXPECT_EQ(json::serialize(c.get(std::string("/brovik/c/t/g/get-task-logistics-info") + q).json()),
                  R"({"code":0,"msg":"success","data":null})")
            << q;
}

}  // namespace
