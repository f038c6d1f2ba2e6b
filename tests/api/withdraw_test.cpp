// Income rows, points, the tasks by withdrawal state and the filing of a withdrawal over HTTP.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace {

namespace json = boost::json;
using harness::Env;

// Files withdrawals and reads income, points and tasks over HTTP, then compares the answers and
// the database rows with what seed() put in. Every test starts from the same five income rows, two
// talents and one bank row, logged in as the first talent. request() builds a filing, state()
// takes a text copy of what a filing may change, and record_id() rebuilds an id as the server
// would draw it. Accepted filings are checked table by table, refused ones by comparing state()
// before and after, and two tests run filings against a competing change.
constexpr const char* kTalent = "213460001";
constexpr const char* kOther = "213460002";
constexpr const char* kWithdraw = "/brovik/c/t/p/withdraw";
// Also the exact answer of a list endpoint that finds no rows, so the income list test compares
// with it too.
constexpr const char* kOk = R"({"code":0,"msg":"success","data":null})";

// The seeded bank row as JSON. It is compared as text with the record's receive_info, so values,
// field order and the null update_at must all stay in step with the INSERT in seed().
const char* const kBankInfo =
    R"({"id":7,"talent_id":"213460001","name":"王一","phone":"139","bank":"招商银行","bank_card_number":"6225",)"
    R"("bank_open_address":110000,"alipay_number":"a@b","alipay_real_name":"王","alipay_card_id":"1101",)"
    R"("bank_card_id":"1102","create_at":"2024-03-05 14:07:09","update_at":null})";

void seed() {
    auto& env = Env::get();
    env.clean_tables();
    // canwithdraw is a plain stored figure here, not the sum of the income rows: the talent has
    // 100 while rows 5 and 6 come to 30.50.
    env.sql("INSERT INTO brovik_talent_info (id, canwithdraw, withdrawing, point) VALUES "
            "('213460001', 100, 0, 10), ('213460002', 50, 0, 0)");
    env.sql("INSERT INTO brovvik_talent_bank (id, talent_id, name, phone, bank, bank_card_number, bank_open_address, "
            "alipay_number, alipay_real_name, alipay_card_id, bank_card_id, create_at, update_at) VALUES "
            "(7, '213460001', '王一', '139', '招商银行', '6225', 110000, 'a@b', '王', '1101', '1102', "
            "'2024-03-05 14:07:09', NULL)");
    env.sql("INSERT INTO project_info (project_id, project_name, project_platform, product_photo_snap) VALUES "
            "('p1', 'Project One', 1, '[1]')");
    env.sql("INSERT INTO brovvik_selection_info (selection_id, selection_name, platform) VALUES ('s1', 'Sel', 4)");
    // 5, 6: withdrawable; 7: being withdrawn; 8: another talent's; 9: of neither kind.
    env.sql("INSERT INTO brovvik_talent_income (id, talent_id, project_id, selection_id, task_id, sectask_id, "
            "brand_name, task_name, team_id, income, income_type, withdraw_status, income_at, photo_url, type) VALUES "
            "(5, '213460001', 'p1', '', 't1', '', 'B1', 'P1', '', 10.50, 1, 1, '2024-03-01 00:00:00', 'u1', 1),"
            "(6, '213460001', '', 's1', '', 'st1', 'B2', 'S1', 'tm', 20.00, 4, 1, '2024-03-02 00:00:00', 'u2', 2),"
            "(7, '213460001', 'p1', '', 't2', '', 'B3', 'P2', '', 5.00, 1, 2, '2024-03-03 00:00:00', '', 1),"
            "(8, '213460002', 'p1', '', 't3', '', 'B4', 'O1', '', 5.00, 1, 1, '2024-03-03 00:00:00', '', 1),"
            "(9, '213460001', '', '', '', '', 'B5', 'X', '', 1.00, 2, 1, '2024-03-03 00:00:00', '', 3)");
}

// ids is the comma-separated list as the endpoint takes it. total is checked against the sum of
// the rows, and real is the amount to be paid out, which may be lower.
json::object request(const std::string& ids, double total, double real, long long point = 0) {
    return {{"income_id_list", ids}, {"point", point}, {"total_amount", total}, {"real_amount", real},
            {"bank_type", 1}};
}

// What a refused filing must leave as it was.
std::string state() {
    // Both queries below sort by id, so two calls give equal text as long as no value has changed.
    auto& env = Env::get();
    std::string s = env.scalar("SELECT COUNT(*) FROM brovvik_withdraw_record") + "|" +
                    env.scalar("SELECT COUNT(*) FROM brovvik_message_info") + "|";
    // withdraw_at is part of the text, so a row that was only stamped, with its status left alone,
    // shows up as well.
    for (const auto& r : env.query("SELECT id, withdraw_status, withdraw_at FROM brovvik_talent_income ORDER BY id"))
        s += r.str("id") + ":" + r.str("withdraw_status") + ":" + r.str("withdraw_at") + " ";
    for (const auto& r : env.query("SELECT withdrawing, canwithdraw, point FROM brovik_talent_info ORDER BY id"))
        s += r.str("withdrawing") + "/" + r.str("canwithdraw") + "/" + r.str("point") + " ";
    return s;
}

// tm_yday counts from 0, so 1 January gives 1. The day is taken in the local time zone, so the ids
// agree with the server's only if it counts days in the same zone.
int day_of_year() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_yday + 1;
}

// The day is not padded but the draw is: draw 7 on day 64 gives "601" + "64" + "07", that is
// "6016407".
std::string record_id(int draw) {
    // Room for three digits and the closing zero, enough for the draws 0 to 99 that the callers
    // pass.
    char tail[4];
    std::snprintf(tail, sizeof tail, "%02d", draw);
    return "601" + std::to_string(day_of_year()) + tail;
}

class Withdraw : public ::testing::Test {
protected:
    harness::Client c;
    // Tests with several rounds call this again themselves, as a filed row is no longer
    // withdrawable in the next round.
    void SetUp() override {
        seed();
        c = Env::get().login(kTalent);
    }
};

TEST_F(Withdraw, FilingMovesRowsAndAmountsAndWritesRecordAndMessages) {
    auto& env = Env::get();
    // Rows 5 and 6 are worth 10.50 + 20.00 = 30.50. The amount paid is set to 30 so that the
    // record's two amount columns can be told apart, and 10 is the whole point balance, so using
    // all of it is allowed.
    EXPECT_EQ(c.post(kWithdraw, request("5,6", 30.5, 30, 10)).body, kOk);

    auto recs = env.query("SELECT * FROM brovvik_withdraw_record");
    ASSERT_EQ(recs.size(), 1u);
    const auto& r = recs[0];
    // "6", the talent id less its first seven characters, the day of the year, two digits.
    EXPECT_TRUE(std::regex_match(r.str("withdraw_id"), std::regex("601" + std::to_string(day_of_year()) + "[0-9]{2}")))
        << r.str("withdraw_id");
    EXPECT_EQ(r.str("talent_id"), kTalent);
    EXPECT_EQ(r.str("withdraw_amount"), "30.50");
    EXPECT_EQ(r.str("amount_payable"), "30.00");
    EXPECT_EQ(r.str("pay_point"), "10");
    EXPECT_EQ(r.str("income_id_list"), "5,6");
    // The bank details are stored in the record as text, so the record does not depend on the bank
    // row staying as it is.
    EXPECT_EQ(r.str("receive_info"), kBankInfo);
    EXPECT_EQ(r.str("status"), "1");
    // The request carries bank_type 1 and the record holds 2: the value is not copied over as it
    // stands.
    EXPECT_EQ(r.str("bank_type"), "2");
    EXPECT_FALSE(r.is_null("submit_at"));
    EXPECT_TRUE(r.is_null("withdraw_at"));

    // Sorted by id, so the indexes 0 to 4 are the rows 5 to 9.
    auto income = env.query("SELECT id, withdraw_status, withdraw_at FROM brovvik_talent_income ORDER BY id");
    EXPECT_EQ(income[0].str("withdraw_status"), "2");
    EXPECT_EQ(income[1].str("withdraw_status"), "2");
    EXPECT_FALSE(income[0].is_null("withdraw_at"));
    EXPECT_EQ(income[3].str("withdraw_status"), "1");  // another talent's row
    EXPECT_EQ(income[4].str("withdraw_status"), "1");

    // The total of 30.50 moves from canwithdraw to withdrawing: 100 - 30.50 = 69.50. The points
    // named in the filing go into the record, while the talent's own balance stays at 10.
    EXPECT_EQ(env.scalar("SELECT CONCAT(withdrawing, '/', canwithdraw, '/', point) FROM brovik_talent_info WHERE id = "
                         "'213460001'"),
              "30.50/69.50/10");
    EXPECT_EQ(env.scalar("SELECT CONCAT(withdrawing, '/', canwithdraw) FROM brovik_talent_info WHERE id = "
                         "'213460002'"),
              "0.00/50.00");

    // One message per filed row, in the order of the list. The project_name of a message is the
    // task_name of its income row.
    auto msgs = env.query("SELECT * FROM brovvik_message_info ORDER BY id");
    ASSERT_EQ(msgs.size(), 2u);
    // The message id is 24 plus the row's income_type: type 1 gives 25 here, and type 4 gives 28
    // for row 6.
    EXPECT_EQ(msgs[0].str("message_id"), "25");
    EXPECT_EQ(msgs[0].str("project_name"), "P1");
    EXPECT_EQ(msgs[1].str("message_id"), "28");
    EXPECT_EQ(msgs[1].str("project_name"), "S1");
    for (const auto& m : msgs) {
        EXPECT_EQ(m.str("message_type"), "2");
        EXPECT_EQ(m.str("talent_id"), kTalent);
        EXPECT_EQ(m.str("is_readed"), "0");
        EXPECT_EQ(m.str("is_deleted"), "0");
        EXPECT_FALSE(m.is_null("created_at"));
    }
}

TEST_F(Withdraw, MessageOfEachIncomeType) {
    for (int type = 1; type <= 4; ++type) {
        SCOPED_TRACE(type);
        // Clears the message of the round before and makes row 5 withdrawable again.
        SetUp();
        Env::get().sql("UPDATE brovvik_talent_income SET income_type = " + std::to_string(type) + " WHERE id = 5");
        ASSERT_EQ(c.post(kWithdraw, request("5", 10.5, 10.5)).body, kOk);
        // The query has no WHERE and relies on the single filed row having left a single message.
        EXPECT_EQ(Env::get().scalar("SELECT message_id FROM brovvik_message_info"), std::to_string(24 + type));
    }
}

TEST_F(Withdraw, RefusalsWriteNothing) {
    std::string many;
    // Gives "1000,1001" and so on up to 1200: 201 different ids, one piece more than a filing may
    // list.
    for (int i = 0; i < 201; ++i) many += (i ? "," : "") + std::to_string(1000 + i);
    // Three answers are told apart: a bad list, too many points, and amounts that do not fit. In
    // the duplicate case the total of 21 is 10.50 counted twice, so the list is what gets refused,
    // not the sum. The amount cases include misses by one cent, 30.49 against 30.50 and 10.51
    // against 10.50, and negative points are answered as an amount error, not a point error.
    struct Case {
        const char* what;
        json::object body;
        const char* answer;
    } cases[] = {
        {"duplicate id", request("5,5", 21, 21), R"({"code":-3,"msg":"Req IncomeIdList Error","data":null})"},
        {"another talent's row", request("8", 5, 5), R"({"code":-3,"msg":"Req IncomeIdList Error","data":null})"},
        {"row being withdrawn", request("7", 5, 5), R"({"code":-3,"msg":"Req IncomeIdList Error","data":null})"},
        {"unknown row", request("5,99", 10.5, 10.5), R"({"code":-3,"msg":"Req IncomeIdList Error","data":null})"},
        {"empty list", request("", 0, 0), R"({"code":-3,"msg":"Req IncomeIdList Error","data":null})"},
        {"piece not a number", request("5,x", 10.5, 10.5), R"({"code":-3,"msg":"Req IncomeIdList Error","data":null})"},
        {"more than 200 pieces", request(many, 1, 1), R"({"code":-3,"msg":"Req IncomeIdList Error","data":null})"},
        {"points over the balance", request("5", 10.5, 10.5, 11), R"({"code":-3,"msg":"Req Point Error","data":null})"},
        {"total below the rows", request("5,6", 30.49, 30), R"({"code":-3,"msg":"Req Amount Error","data":null})"},
        {"total above the rows", request("5", 1000, 10), R"({"code":-3,"msg":"Req Amount Error","data":null})"},
        {"negative amount paid", request("5", 10.5, -0.01), R"({"code":-3,"msg":"Req Amount Error","data":null})"},
        {"amount paid over the total", request("5", 10.5, 10.51), R"({"code":-3,"msg":"Req Amount Error","data":null})"},
        {"negative points", request("5", 10.5, 10.5, -1), R"({"code":-3,"msg":"Req Amount Error","data":null})"},
    };
    // Taken once for all cases: none of them may change anything, so each must still match the
    // seeded state.
    const std::string before = state();
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        EXPECT_EQ(c.post(kWithdraw, cs.body).body, cs.answer);
        EXPECT_EQ(state(), before);
    }
}

TEST_F(Withdraw, WithoutBankRowOrWithAnUnknownIncomeTypeNothingIsWritten) {
    Env::get().sql("DELETE FROM brovvik_talent_bank");
    std::string before = state();
    EXPECT_EQ(c.post(kWithdraw, request("5", 10.5, 10.5)).body,
              R"({"code":-6,"msg":"sql: no rows in result set","data":null})");
    EXPECT_EQ(state(), before);

    // Only the data is reset; the client from SetUp() stays logged in.
    seed();
    // Row 5 keeps a known type, so the filing holds one good row and one bad row, and the good one
    // must not be moved either.
    Env::get().sql("UPDATE brovvik_talent_income SET income_type = 5 WHERE id = 6");
    before = state();
    auto r = c.post(kWithdraw, request("5,6", 30.5, 30.5)).json();
    EXPECT_EQ(r.at("code"), -8);
    // Only the start of the message is fixed. rfind with position 0 can match at the very
    // beginning only, which makes it a prefix test.
    EXPECT_EQ(std::string(r.at("msg").as_string()).rfind("Add Withdraw Record failed: ", 0), 0u) << r;
    EXPECT_EQ(state(), before);
    EXPECT_NE(Env::get().stdout_text().find("[Withdraw Transaction] Error:"), std::string::npos);
}

TEST_F(Withdraw, TakenRecordIdIsDrawnAgain) {
    // Every id of the day but one is taken (by talents whose ids end alike).
    std::string values;
    // Leaves 57 as the only free two-digit tail, so the filing can end with that id only if it
    // goes on drawing after each taken one. The owner 200000001 ends in "01" like the test's
    // talent, which is what gives its ids the same "601" start.
    for (int d = 0; d < 100; ++d)
        if (d != 57) values += std::string(values.empty() ? "" : ",") + "('" + record_id(d) + "', '200000001')";
    Env::get().sql("INSERT INTO brovvik_withdraw_record (withdraw_id, talent_id) VALUES " + values);
    // If midnight passes during the filing, the server draws from the new day's ids, where nothing
    // is taken. The exact id is then not checked.
    const int day = day_of_year();
    EXPECT_EQ(c.post(kWithdraw, request("5", 10.5, 10.5)).body, kOk);
    if (day == day_of_year()) {
        EXPECT_EQ(Env::get().scalar("SELECT withdraw_id FROM brovvik_withdraw_record WHERE talent_id = '213460001'"),
                  record_id(57));
    }
}

// Once the day's hundred short ids are taken, the tail is drawn a digit wider (and wider
// again when those are taken too): the withdrawal never fails for want of an id.
TEST_F(Withdraw, WhenTheShortIdsOfTheDayAreTakenTheTailWidens) {
    // One taken width means 100 records and a tail of three digits; two widths mean 100 + 1000 =
    // 1100 records and four digits.
    struct Case {
        int taken_widths;  // all ids of tail widths 2 .. 1 + taken_widths are taken
        const char* id_tail;
    } cases[] = {{1, "[0-9]{3}"}, {2, "[0-9]{4}"}};
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.id_tail);
        SetUp();
        const int day = day_of_year();
        std::string values;
        // The number of tails grows tenfold with each width: 100 for two digits, 1000 for three.
        for (int width = 2, tails = 100; width <= 1 + cs.taken_widths; ++width, tails *= 10)
            for (int d = 0; d < tails; ++d) {
                std::string tail = std::to_string(d);
                // Pads with zeros on the left: 7 at width 3 gets two zeros and becomes "007".
                tail.insert(0, static_cast<std::size_t>(width) - tail.size(), '0');
                values += std::string(values.empty() ? "" : ",") + "('601" + std::to_string(day) + tail +
                          "', '200000001')";
            }
        // All the ids go in with one statement, so filling even 1100 of them takes a single round
        // trip.
        Env::get().sql("INSERT INTO brovvik_withdraw_record (withdraw_id, talent_id) VALUES " + values);
        EXPECT_EQ(c.post(kWithdraw, request("5", 10.5, 10.5)).body, kOk);
        const std::string id =
            Env::get().scalar("SELECT withdraw_id FROM brovvik_withdraw_record WHERE talent_id = '213460001'");
        // As above, the id is only checked if the day did not change meanwhile.
        if (day == day_of_year()) {
            EXPECT_TRUE(std::regex_match(id, std::regex("601" + std::to_string(day) + cs.id_tail))) << id;
        }
        // The wider id belongs to a complete filing: the income row has moved too.
        EXPECT_EQ(Env::get().scalar("SELECT withdraw_status FROM brovvik_talent_income WHERE id = 5"), "2");
    }
}

// A row that becomes withdrawing after the checks have read it, but before the filing's
// transaction moves it, is not moved again: the transaction's update only moves rows that
// are still withdrawable, and the filing fails whole. Made certain with a transaction of
// the test's own that changes the row, uncommitted: the checks read the row as it was
// committed (withdrawable), and the filing's update cannot read the row before the test's
// transaction ends. Once that update is running, the test commits the row as withdrawing,
// filed at another time, so the update finds it so.
TEST_F(Withdraw, ARowWithdrawnWhileTheFilingRunsIsNotMovedAgain) {
    auto& env = Env::get();
    // The open transaction needs a connection of its own. On the one env uses, its row lock would
    // not stand apart from the test's other queries.
    harness::DbConnection other;
    other.sql("START TRANSACTION; UPDATE brovvik_talent_income SET withdraw_status = 2, "
              "withdraw_at = '2020-01-01 00:00:00' WHERE id = 5");
    std::string answer;
    // The thread works on its own copy of the client. It is the only writer of answer, which the
    // test reads only after the join.
    std::thread filing([&, cc = c]() mutable { answer = cc.post(kWithdraw, request("5,6", 30.5, 30)).body; });
    // Declared after the thread and the connection, so it is destroyed before both. Without it, an
    // exception further down would destroy a thread that is still joinable, which ends the whole
    // program, and the filing would go on waiting for the row lock.
    struct Release {  // whatever happens below, the row is let go and the filing waited for
        harness::DbConnection& db;
        std::thread& t;
        ~Release() {
            try {
                // On the normal path the commit below has already run, and a second COMMIT with no
                // open transaction does nothing. Errors are swallowed because an exception must
                // not leave a destructor.
                db.sql("COMMIT");
            } catch (...) {
            }
            if (t.joinable()) t.join();
        }
    } release{other, filing};
    // the statements that update income rows and have not ended
    const int running = env.wait_for_statements("INFO LIKE 'UPDATE %brovvik_talent_income%'", 1);
    // EXPECT and not ASSERT, so the commit and the join still follow and the final state is
    // checked in any case.
    EXPECT_EQ(running, 1) << "the filing never reached its update";
    other.sql("COMMIT");
    filing.join();

    auto r = json::parse(answer);
    EXPECT_EQ(r.at("code"), -8) << answer;
    EXPECT_EQ(std::string(r.at("msg").as_string()).rfind("Add Withdraw Record failed: ", 0), 0u) << answer;
    // The time from 2020 is the test's own. Had the filing moved the row again, withdraw_at would
    // hold the time of the filing.
    EXPECT_EQ(env.scalar("SELECT CONCAT(withdraw_status, ' ', withdraw_at) FROM brovvik_talent_income WHERE id = 5"),
              "2 2020-01-01 00:00:00");
    // Row 6 was free to move, so its status of 1 shows that the transaction was undone as a whole
    // and not just for row 5.
    EXPECT_EQ(env.scalar("SELECT withdraw_status FROM brovvik_talent_income WHERE id = 6"), "1");
    EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovvik_withdraw_record"), "0");
    EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovvik_message_info"), "0");
    // The test's own transaction touched only the income row, so any change in these amounts would
    // come from the failed filing.
    EXPECT_EQ(env.scalar("SELECT CONCAT(withdrawing, '/', canwithdraw) FROM brovik_talent_info WHERE id = '213460001'"),
              "0.00/100.00");
}

TEST_F(Withdraw, SameRowsFiledAtOnceMoveOnce) {
    constexpr int kThreads = 4;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // Besides the rows, this resets the balances, so the sums below hold for every round.
        SetUp();
        std::vector<std::thread> threads;
        // One slot per thread, sized before they start, so the answers need no lock.
        std::vector<std::string> answers(kThreads);
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i, cc = c]() mutable { answers[i] = cc.post(kWithdraw, request("5,6", 30.5, 30)).body; });
        for (auto& t : threads) t.join();
        int ok = 0;
        for (const auto& a : answers) {
            if (a == kOk) {
                ++ok;
                continue;
            }
            // A losing filing has two valid answers, depending on when it ran, so both are
            // accepted and everything else fails.
            auto r = json::parse(a);
            // Refused by the checks (the winner was done) or by the transaction (both passed them).
            bool checks = a == R"({"code":-3,"msg":"Req IncomeIdList Error","data":null})";
            bool tx = r.at("code") == -8 &&
                      std::string(r.at("msg").as_string()).rfind("Add Withdraw Record failed: ", 0) == 0;
            EXPECT_TRUE(checks || tx) << a;
        }
        EXPECT_EQ(ok, 1);
        auto& env = Env::get();
        EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovvik_withdraw_record"), "1");
        EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovvik_message_info"), "2");
        // Filed twice, the amounts would be 61.00 and 39.00.
        EXPECT_EQ(env.scalar("SELECT CONCAT(withdrawing, '/', canwithdraw) FROM brovik_talent_info WHERE id = "
                             "'213460001'"),
                  "30.50/69.50");
    }
}

TEST_F(Withdraw, IncomeListAndPoints) {
    auto& env = Env::get();
    // The icons are read from the platform table, which seed() does not fill, so the expected text
    // follows whatever the database holds. The seeded project is on platform 1 and the selection
    // on 4.
    const std::string xhs = env.scalar("SELECT platform_icon FROM info_third_platform WHERE platform_id = 1");
    const std::string ks = env.scalar("SELECT platform_icon FROM info_third_platform WHERE platform_id = 4");
    auto r = c.post("/brovik/c/t/p/get-talent-income-info", json::object{{"type", 1}, {"search_input", "x"}});
    // Type 1 asks for the withdrawable rows. Both come back although neither contains the search
    // text "x". For the selection row the answer puts the selection id in project_id and the sales
    // task id in task_id: "s1" and "st1". Row 9 is withdrawable as well but of neither kind, so it
    // is missing.
    EXPECT_EQ(r.body, std::string(R"({"code":0,"msg":"success","data":[)") +
                          R"({"id":5,"project_id":"p1","task_id":"t1","brand_name":"B1","task_name":"P1","type":1,)"
                          R"("photo_url":"u1","team_id":"","income":10.5,"income_type":1,"withdraw_status":1,)"
                          R"("income_at":"2024-03-01 00:00:00","withdraw_at":null,"platform_icon_url":")" + xhs +
                          R"("},{"id":6,"project_id":"s1","task_id":"st1","brand_name":"B2","task_name":"S1","type":2,)"
                          R"("photo_url":"u2","team_id":"tm","income":20,"income_type":4,"withdraw_status":1,)"
                          R"("income_at":"2024-03-02 00:00:00","withdraw_at":null,"platform_icon_url":")" + ks +
                          R"("}]})");
    // Unknown project: no icon. Rows of neither kind never appear; none at all: null.
    env.sql("UPDATE brovvik_talent_income SET project_id = 'nope' WHERE id = 7");
    // Type 2 asks for the rows being withdrawn, which is row 7 alone.
    auto two = c.post("/brovik/c/t/p/get-talent-income-info", json::object{{"type", 2}}).json();
    EXPECT_EQ(two.at("data").as_array().size(), 1u);
    EXPECT_EQ(two.at("data").as_array()[0].at("platform_icon_url"), "");
    EXPECT_EQ(c.post("/brovik/c/t/p/get-talent-income-info", json::object{{"type", 3}}).body, kOk);
    EXPECT_EQ(c.post("/brovik/c/t/p/get-talent-income-info", json::object{{"search_input", std::string(257, 'x')}})
                  .json()
                  .at("code"),
              -2);

    // The number of statements does not grow with the rows.
    auto count = [&] {
        // The server reports in a response header how many statements the request took.
        auto resp = c.post("/brovik/c/t/p/get-talent-income-info", json::object{{"type", 1}});
        return resp.header("X-Statement-Count");
    };
    const std::string few = count();
    // Without this check, two answers lacking the header would compare as equal and the test would
    // pass for nothing.
    ASSERT_FALSE(few.empty());
    // The rows alternate between project and selection and have ids of their own, so looking up
    // the platform row by row would push the count up.
    for (int i = 0; i < 20; ++i)
        env.sql("INSERT INTO brovvik_talent_income (talent_id, project_id, selection_id, withdraw_status, type) VALUES "
                "('213460001', 'p" + std::to_string(i) + "', 's" + std::to_string(i) + "', 1, " +
                std::to_string(1 + i % 2) + ")");
    EXPECT_EQ(count(), few);

    // The later record goes in first, and one belongs to another talent. Finding "a" in front
    // shows that the list does not simply follow the order of insertion.
    env.sql("INSERT INTO brovvik_talent_point_record (talent_id, point_income, income_source, income_source_id, "
            "income_at) VALUES ('213460001', 5, 'b', 2, '2024-03-02 00:00:00'), "
            "('213460001', 3, 'a', 1, '2024-03-01 00:00:00'), ('213460002', 9, 'o', 3, '2024-03-01 00:00:00')");
    auto points = c.get("/brovik/c/t/g/get-talent-point-info").json().as_object();
    EXPECT_EQ(points.at("code"), 0);
    const auto& d = points.at("data").as_object();
    // The balance is the talent's stored 10, not the 5 + 3 = 8 of the records.
    EXPECT_EQ(d.at("point"), 10);
    ASSERT_EQ(d.at("talent_point_record").as_array().size(), 2u);
    const auto& first = d.at("talent_point_record").as_array()[0].as_object();
    EXPECT_EQ(first.at("income_source"), "a");
    EXPECT_EQ(first.at("point_income"), 3);
    // A talent that was not seeded gets a balance of 0 and a null list, not an error.
    auto nobody = env.login("299999999");
    EXPECT_EQ(nobody.get("/brovik/c/t/g/get-talent-point-info").body,
              R"({"code":0,"msg":"success","data":{"point":0,"talent_point_record":null}})");
}

TEST_F(Withdraw, TasksByWithdrawalState) {
    auto& env = Env::get();
    EXPECT_EQ(c.get("/brovik/c/t/g/get-withdraw-task-info").body,
              R"({"code":0,"msg":"success","data":{"can_withdraw_task_info_list":null,)"
              R"("withdrawing_task_info_list":null,"withdrawed_task_info_list":null}})");
    // withdraw_status picks the list: 2 can be withdrawn, 3 is being withdrawn, 4 is done. Task d
    // with status 1 belongs to none of them, and e is another talent's. Task c names an unknown
    // project, so it stays in its list with the project's fields empty.
    env.sql("INSERT INTO brovik_task_info (task_id, project_id, talent_id, task_reward, settle_amount, withdraw_status, "
            "complete_date) VALUES ('a', 'p1', '213460001', 100, 90, 2, '2024-03-01 00:00:00'), "
            "('b', 'p1', '213460001', 50, 50, 4, NULL), ('c', 'nope', '213460001', 1, 1, 2, NULL), "
            "('d', 'p1', '213460001', 1, 1, 1, NULL), ('e', 'p1', '213460002', 1, 1, 2, NULL)");
    const std::string xhs = env.scalar("SELECT platform_icon FROM info_third_platform WHERE platform_id = 1");
    auto r = c.get("/brovik/c/t/g/get-withdraw-task-info");
    // The whole body is compared, so field order counts too. product_photo is the project's stored
    // snapshot passed on as text, and a list without tasks is null rather than empty.
    EXPECT_EQ(r.body,
              R"({"code":0,"msg":"success","data":{"can_withdraw_task_info_list":[)"
              R"({"task_id":"a","project_name":"Project One","platform_icon_url":")" + xhs +
                  R"(","platform_name":"小红书","product_photo":"[1]","task_reward":100,"settle_amount":90,)"
                  R"("complete_date":"2024-03-01 00:00:00","withdraw_date":null,"checked":false},)"
                  R"({"task_id":"c","project_name":"","platform_icon_url":"","platform_name":"","product_photo":"",)"
                  R"("task_reward":1,"settle_amount":1,"complete_date":null,"withdraw_date":null,"checked":false}],)"
                  R"("withdrawing_task_info_list":null,"withdrawed_task_info_list":[)"
                  R"({"task_id":"b","project_name":"Project One","platform_icon_url":")" + xhs +
                  R"(","platform_name":"小红书","product_photo":"[1]","task_reward":50,"settle_amount":50,)"
                  R"("complete_date":null,"withdraw_date":null,"checked":false}]}})");

    const std::string few = r.header("X-Statement-Count");
    ASSERT_FALSE(few.empty());
    // Twenty tasks with twenty different project ids: a lookup per task would show in the count.
    // None of these projects exists, and status 3 puts the tasks in the list that was null before.
    for (int i = 0; i < 20; ++i)
        env.sql("INSERT INTO brovik_task_info (task_id, project_id, talent_id, withdraw_status) VALUES ('x" +
                std::to_string(i) + "', 'q" + std::to_string(i) + "', '213460001', 3)");
    EXPECT_EQ(c.get("/brovik/c/t/g/get-withdraw-task-info").header("X-Statement-Count"), few);
}

}  // namespace
