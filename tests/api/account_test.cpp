// Platform accounts and the bank row of the talent over HTTP.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace {

namespace json = boost::json;
using harness::Env;

// The fixture's client is logged in as kTalent; kOther is the second talent, used to show that
// nothing leaks across.
constexpr const char* kTalent = "213460001";
constexpr const char* kOther = "213460002";
constexpr const char* kAddAccount = "/brovik/c/t/p/add-talent-account";
constexpr const char* kUpdateAccount = "/brovik/c/t/p/update-talent-account";
constexpr const char* kAddBank = "/brovik/c/t/p/add-talent-bank";
// Compared with the whole body as text, so the order of the members and the explicit null are part
// of what is checked.
constexpr const char* kOk = R"({"code":0,"msg":"success","data":null})";

// Both arguments are pasted into the SQL as they are, so pass a plain column name and a plain id.
std::string talent_col(const std::string& col, const std::string& id = kTalent) {
    return Env::get().scalar("SELECT " + col + " FROM brovik_talent_info WHERE id = '" + id + "'");
}

// Rows of every talent, not just the one logged in. The order by id lets a test address rows by
// position, oldest first as long as ids rise.
std::vector<harness::Row> accounts() {
    return Env::get().query("SELECT * FROM brovik_platform_account_info ORDER BY account_id");
}
std::vector<harness::Row> banks() { return Env::get().query("SELECT * FROM brovvik_talent_bank ORDER BY id"); }

// The body names kOther as its talent on purpose: a stored row that belongs to kTalent then proves
// that the owner comes from the login and not from the request.
json::object bank(const std::string& name, long long is_bind_bank = 0) {
    return {{"name", name},
            {"phone", "139"},
            {"bank", "招商银行"},
            {"bank_card_number", "6225"},
            {"bank_open_address", 110000},
            {"alipay_number", "a@b"},
            {"alipay_real_name", "王"},
            {"is_bind_bank", is_bind_bank},
            {"alipay_card_id", "1101"},
            {"bank_card_id", "1102"},
            {"talent_id", kOther}};
}

// Each test starts from cleaned tables with two bare talent rows and a client logged in as the
// first. Some tests also call SetUp themselves to start over within one test.
class Account : public ::testing::Test {
protected:
    harness::Client c;
    void SetUp() override {
        Env::get().clean_tables();
        Env::get().sql("INSERT INTO brovik_talent_info (id) VALUES ('" + std::string(kTalent) + "'), ('" + kOther +
                       "')");
        c = Env::get().login(kTalent);
    }
};

TEST_F(Account, AddListAndUpdate) {
    // Having no account is answered with code -3, not with an empty list.
    EXPECT_EQ(c.get("/brovik/c/t/g/get-talent-account").body, R"({"code":-3,"msg":"未绑定任何平台","data":null})");

    // Two of these fields are not taken over: the row is stored under the logged-in talent instead
    // of kOther, and the list below shows platform_uid 0 instead of 77.
    json::object add{{"platform_id", 1},         {"platform_uid", 77},       {"platform_nickname", "nick"},
                     {"home_page_url", "https://h"}, {"fans_count", 3000}, {"home_page_capture_url", "https://c"},
                     {"talent_id", kOther}};
    EXPECT_EQ(c.post(kAddAccount, add).body, kOk);
    EXPECT_EQ(talent_col("is_bind_account"), "1");
    EXPECT_EQ(talent_col("is_bind_account", kOther), "0");
    auto rows = accounts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].str("talent_id"), kTalent);
    EXPECT_EQ(rows[0].str("fans_count"), "3000");
    // The database chooses the id, so it is read back and spliced into the expected text below.
    const std::string id = rows[0].str("account_id");

    // The answer is parsed and serialized again, which drops any difference in spacing but keeps
    // the order of the members. The icon is read from the database because its value is not fixed
    // by this test.
    auto list = c.get("/brovik/c/t/g/get-talent-account").json().as_object();
    EXPECT_EQ(json::serialize(list),
              R"({"code":0,"msg":"success","data":[{"account_id":)" + id +
                  R"(,"talent_id":"213460001","platform_id":1,"platform_uid":0,"platform_nickname":"nick",)"
                  R"("home_page_url":"https://h","fans_count":3000,"home_page_capture_url":"https://c",)"
                  R"("PlatformInfo":{"platform_id":1,"platform_name":"小红书","platform_icon":")" +
                  Env::get().scalar("SELECT platform_icon FROM info_third_platform WHERE platform_id = 1") +
                  R"("}}]})");

    // An update writes every column: the ones not sent are cleared.
    EXPECT_EQ(c.post(kUpdateAccount, json::object{{"account_id", std::stoll(id)}, {"platform_nickname", "new"}}).body,
              kOk);
    rows = accounts();
    EXPECT_EQ(rows[0].str("platform_nickname"), "new");
    EXPECT_EQ(rows[0].str("home_page_url"), "");
    EXPECT_EQ(rows[0].str("home_page_capture_url"), "");
    EXPECT_EQ(rows[0].str("fans_count"), "0");
    EXPECT_EQ(rows[0].str("platform_id"), "0");
    // The owner is the exception to the clearing: it was not sent either, yet it stays.
    EXPECT_EQ(rows[0].str("talent_id"), kTalent);
}

// An update aimed at another talent's account still answers success, so the answer alone tells
// nothing; comparing complete rows before and after shows that no column changed.
TEST_F(Account, AnotherTalentsAccountIsUntouched) {
    auto other = Env::get().login(kOther);
    ASSERT_EQ(other.post(kAddAccount, json::object{{"platform_id", 2}, {"platform_nickname", "theirs"}}).body, kOk);
    auto before = accounts();
    EXPECT_EQ(c.post(kUpdateAccount, json::object{{"account_id", std::stoll(before[0].str("account_id"))},
                                                  {"platform_nickname", "mine"}})
                  .body,
              kOk);
    EXPECT_EQ(accounts(), before);
    // The refused update has not created an account for the caller either.
    EXPECT_EQ(c.get("/brovik/c/t/g/get-talent-account").json().at("code"), -3);
}

// The database gives a new account its id: an id the client sends is not used, neither
// the greatest one (which would leave no id for any later row) nor one that is taken.
TEST_F(Account, NewAccountIdsComeFromTheDatabase) {
    auto other = Env::get().login(kOther);
    ASSERT_EQ(other.post(kAddAccount, json::object{{"platform_id", 2}, {"platform_nickname", "theirs"}}).body, kOk);
    const std::string taken = accounts()[0].str("account_id");
    // One id at the upper limit, one that already exists and one below zero. Each add must succeed
    // as though no id had been sent.
    for (json::value id : {json::value(INT64_MAX), json::value(std::stoll(taken)), json::value(-5)}) {
        SCOPED_TRACE(json::serialize(id));
        EXPECT_EQ(c.post(kAddAccount, json::object{{"account_id", id}, {"platform_id", 1}, {"platform_nickname", "mine"}})
                      .body,
                  kOk);
    }
    // later adds, of any talent, still get ids
    EXPECT_EQ(other.post(kAddAccount, json::object{{"platform_id", 3}, {"platform_nickname", "later"}}).body, kOk);
    auto rows = accounts();
    // One row from the start, three from the loop and one later add make five.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].str("account_id"), taken);
    EXPECT_EQ(rows[0].str("platform_nickname"), "theirs");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // Ids must follow on without a gap: if `taken` is 7, the later rows are 8, 9, 10 and 11.
        // An add that used the client's id, or used up an extra one, would break the run.
        EXPECT_EQ(std::stoll(rows[i].str("account_id")), std::stoll(taken) + static_cast<long long>(i));
        // Rows 1 to 3 come from the loop and belong to kTalent; row 4 is the last add, made by the
        // other talent.
        EXPECT_EQ(rows[i].str("talent_id"), i < 4 ? kTalent : kOther);
    }
}

// A statement the database refuses answers the operation's code with a fixed text; the
// database's own text (constraint, value) goes to the server log only.
TEST_F(Account, DatabaseErrorsAnswerAFixedText) {
    auto& env = Env::get();
    // Adds a unique key for the length of this test, to make the database refuse a second equal
    // nickname. The destructor drops it even when a failed ASSERT leaves the test early; otherwise
    // the key would stay in the table and upset later tests.
    struct ProbeKey {
        ProbeKey() {
            Env::get().sql("ALTER TABLE brovik_platform_account_info ADD UNIQUE KEY probe_nickname (platform_nickname)");
        }
        ~ProbeKey() { Env::get().sql("ALTER TABLE brovik_platform_account_info DROP KEY probe_nickname"); }
    } probe;
    json::object add{{"platform_id", 1}, {"platform_nickname", "nick-7261"}};
    ASSERT_EQ(c.post(kAddAccount, add).body, kOk);
    // Remembers where the log ends now, so that the search below sees only what the second add
    // wrote and not text from earlier requests.
    const std::size_t log_before = env.log_text().size();
    auto r = c.post(kAddAccount, add);
    EXPECT_EQ(r.body, R"({"code":-2,"msg":"database error","data":null})");
    for (const char* leak : {"Duplicate", "nick-7261", "probe_nickname"}) EXPECT_EQ(r.body.find(leak), std::string::npos);
    const std::string log = env.log_text().substr(log_before);
    EXPECT_NE(log.find("Duplicate entry 'nick-7261' for key 'probe_nickname'"), std::string::npos) << log;
    // Only the first add left a row.
    EXPECT_EQ(accounts().size(), 1u);
}

TEST_F(Account, BankRowIsInsertedThenUpdatedInPlace) {
    // No bank row is a success with null data, unlike the missing account, which answers -3.
    EXPECT_EQ(c.get("/brovik/c/t/g/get-talent-bank-info").body, kOk);
    EXPECT_EQ(c.post(kAddBank, bank("王一")).body, kOk);
    auto rows = banks();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].str("talent_id"), kTalent);
    EXPECT_EQ(rows[0].str("name"), "王一");
    EXPECT_EQ(rows[0].str("bank_open_address"), "110000");
    // The request carried is_bind_bank 0; the server sets the stored flag itself once the row is
    // saved.
    EXPECT_EQ(talent_col("is_bind_bank"), "1");
    const std::string id = rows[0].str("id");

    // The request again says 0 while the stored flag is now 1. The row must still be found and
    // overwritten under its old id, and columns that are not sent, such as the card number, become
    // empty.
    EXPECT_EQ(c.post(kAddBank, json::object{{"name", "王二"}, {"is_bind_bank", 0}}).body, kOk);
    rows = banks();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].str("id"), id);
    EXPECT_EQ(rows[0].str("name"), "王二");
    EXPECT_EQ(rows[0].str("bank_card_number"), "");

    auto got = c.get("/brovik/c/t/g/get-talent-bank-info").json().at("data").as_object();
    // Joins the names in the order received, which pins both the set of members and their order;
    // is_bind_bank is not among them.
    std::string keys;
    for (const auto& kv : got) keys += std::string(kv.key()) + ",";
    EXPECT_EQ(keys,
              "id,talent_id,name,phone,bank,bank_card_number,bank_open_address,alipay_number,alipay_real_name,"
              "alipay_card_id,bank_card_id,create_at,update_at,");
    EXPECT_EQ(got.at("name"), "王二");
}

// Flag and table disagree here: the talent row and the request both say that a bank is bound, but
// no bank row exists. Trusting the flag would lead to an update that matches nothing, and the data
// would be lost behind a success answer.
TEST_F(Account, FlagWithoutBankRowStillSavesTheRow) {
    Env::get().sql("UPDATE brovik_talent_info SET is_bind_bank = 1 WHERE id = '" + std::string(kTalent) + "'");
    EXPECT_EQ(c.post(kAddBank, bank("王一", 1)).body, kOk);
    auto rows = banks();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].str("talent_id"), kTalent);
    EXPECT_EQ(rows[0].str("name"), "王一");
}

// Six first saves race for one talent. If looking for the row and inserting it were not one step,
// two requests could both find none and both insert. Several rounds raise the chance of hitting
// that moment.
TEST_F(Account, BankRowsSavedAtOnceLeaveOneRow) {
    constexpr int kThreads = 6;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Empties the tables and logs in again, so that every round races for the first row and
        // not for an update.
        SetUp();
        std::vector<std::thread> threads;
        std::vector<std::string> answers(kThreads);
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i, cc = c]() mutable {
                // Each thread posts through its own copy of the client and writes its own element
                // of a vector that is already full size, so no lock is needed. The answers are
                // read only after the joins.
                answers[i] = cc.post(kAddBank, bank("王" + std::to_string(i))).body;
            });
        for (auto& t : threads) t.join();
        for (const auto& a : answers) EXPECT_EQ(a, kOk);
        EXPECT_EQ(banks().size(), 1u);
    }
}

TEST_F(Account, TextsOverTheirColumnAreRefused) {
    // `max` is the longest text accepted; the test sends one character more, for example 33 for
    // the phone with its limit of 32.
    struct Case {
        const char* path;
        const char* key;
        std::size_t max;
    } cases[] = {
        {kAddAccount, "platform_nickname", 128},   {kAddAccount, "home_page_url", 512},
        {kAddAccount, "home_page_capture_url", 512}, {kUpdateAccount, "platform_nickname", 128},
        {kAddBank, "name", 128},                   {kAddBank, "phone", 32},
        {kAddBank, "bank", 128},                   {kAddBank, "bank_card_number", 64},
        {kAddBank, "alipay_number", 128},          {kAddBank, "alipay_real_name", 128},
        {kAddBank, "alipay_card_id", 64},          {kAddBank, "bank_card_id", 64},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(std::string(cs.path) + " " + cs.key);
        // The body holds nothing but the long text. For the update route that means no account_id,
        // and the length is still what gets reported.
        json::object body{{cs.key, std::string(cs.max + 1, '1')}};
        EXPECT_EQ(c.post(cs.path, body).body,
                  std::string(R"({"code":-2,"msg":")") + cs.key + R"( too long","data":null})");
    }
    // Refusal must come before any write: no row in either table, and neither flag set.
    EXPECT_TRUE(accounts().empty());
    EXPECT_TRUE(banks().empty());
    EXPECT_EQ(talent_col("is_bind_account"), "0");
    EXPECT_EQ(talent_col("is_bind_bank"), "0");
}

}  // namespace
