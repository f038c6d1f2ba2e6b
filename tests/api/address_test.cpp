// Delivery addresses of the talent over HTTP: the default-address invariants, isolation
// from other talents, concurrency and input bounds.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace {

namespace json = boost::json;
using harness::Env;

constexpr const char* kTalent = "213460001";
constexpr const char* kOther = "213460002";
constexpr const char* kAdd = "/brovik/c/t/p/add-talent-address";
constexpr const char* kUpdate = "/brovik/c/t/p/update-talent-address";
constexpr const char* kDelete = "/brovik/c/t/p/delete-talent-address";
constexpr const char* kSetDefault = "/brovik/c/t/p/change-default-delivery-addr";
constexpr const char* kOk = R"({"code":0,"msg":"success","data":null})";

// The talents get different phone numbers, 100 and 200, so a test can tell whether an address's
// phone was copied to the talent and to which one.
void add_talent(const std::string& id, const std::string& phone = "100") {
    Env::get().sql("INSERT INTO brovik_talent_info (id, talent_phone_number) VALUES ('" + id + "', '" + phone + "')");
}

std::string talent_col(const std::string& col, const std::string& id = kTalent) {
    return Env::get().scalar("SELECT " + col + " FROM brovik_talent_info WHERE id = '" + id + "'");
}

// "address_id:default_tag" of the talent's addresses in id order.
std::string tags(const std::string& id = kTalent) {
    // Each entry ends in a space, the last one too: two addresses may read "7:1 8:0 ", and a
    // talent without addresses gives "".
    std::string out;
    for (const auto& r : Env::get().query("SELECT address_id, default_tag FROM brovik_talent_delivery_address WHERE "
                                          "talent_id = '" + id + "' ORDER BY address_id"))
        out += r.str("address_id") + ":" + r.str("default_tag") + " ";
    return out;
}

// Counts only tags equal to 1, so an address stored with tag 2 is not a default. The count is
// returned as text.
std::string defaults(const std::string& id = kTalent) {
    return Env::get().scalar("SELECT COUNT(*) FROM brovik_talent_delivery_address WHERE talent_id = '" + id +
                             "' AND default_tag = 1");
}

json::object address(const std::string& phone, long long default_tag, const std::string& detail = "路1号") {
    return {{"region_code", 110101}, {"detail_addr", detail}, {"phone_number", phone},
            {"receiver_name", "王"}, {"default_tag", default_tag}};
}

// The greatest id over all talents. It is the address just added only if nobody else is adding at
// the same time, and it needs at least one row.
long long last_id() {
    return std::stoll(Env::get().scalar("SELECT MAX(address_id) FROM brovik_talent_delivery_address"));
}

class Address : public ::testing::Test {
protected:
    harness::Client c;
    void SetUp() override {
        Env::get().clean_tables();
        add_talent(kTalent);
        add_talent(kOther, "200");
        c = Env::get().login(kTalent);
    }
    // Checks with EXPECT because the fatal ASSERT macros can't be used in a function that returns
    // a value. After a failed add the id returned is therefore that of an older address.
    long long add(const std::string& phone, long long tag) {
        auto r = c.post(kAdd, address(phone, tag));
        EXPECT_EQ(r.body, kOk);
        return last_id();
    }
};

// The address is sent with tag 0 but is stored with 1, since a talent's first address becomes the
// default whatever was asked. Its phone then replaces the talent's 100.
TEST_F(Address, FirstAddressBecomesTheDefaultAndGivesItsPhone) {
    // With no address yet, the list and the default both answer success with null data.
    EXPECT_EQ(c.get("/brovik/c/t/g/get-talent-address").body, kOk);
    EXPECT_EQ(c.get("/brovik/c/t/g/get-talent-default-address").body, kOk);
    long long a = add("131", 0);
    EXPECT_EQ(tags(), std::to_string(a) + ":1 ");
    EXPECT_EQ(talent_col("talent_phone_number"), "131");
    EXPECT_EQ(talent_col("is_bind_location"), "1");

    auto r = c.get("/brovik/c/t/g/get-talent-default-address").json().as_object();
    EXPECT_EQ(json::serialize(r.at("data")),
              R"({"address_id":)" + std::to_string(a) +
                  R"(,"talent_id":"213460001","region_code":110101,"detail_addr":"路1号","phone_number":"131",)"
                  R"("receiver_name":"王","default_tag":1})");
    // Reading the address by id must give the same object as reading the default.
    auto single = c.get("/brovik/c/t/g/get-single-address?address_id=" + std::to_string(a)).json();
    EXPECT_EQ(single.at("data"), r.at("data"));
    auto list = c.get("/brovik/c/t/g/get-talent-address").json();
    ASSERT_TRUE(list.at("data").is_array());
    EXPECT_EQ(list.at("data").as_array().size(), 1u);
}

// The first address is always the default with phone 131; the second, with phone 132, brings the
// tag under test. Tag 2 is stored as it is and still clears the first address, which leaves no
// default at all, and the talent keeps 131.
TEST_F(Address, DefaultTagOfANewAddress) {
    struct Case {
        const char* what;
        long long tag;
        const char* second_tag;   // stored default_tag of the new address
        const char* first_tag;    // default_tag of the first address afterwards
        const char* phone;        // talent_phone_number afterwards
    } cases[] = {
        {"default 1 moves the default and copies the phone", 1, "1", "0", "132"},
        {"default 0 leaves the default", 0, "0", "1", "131"},
        {"default 2 clears the default and keeps the phone", 2, "2", "0", "131"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        // Starts each case from no addresses, otherwise the first add would not be a first
        // address.
        SetUp();
        long long first = add("131", 1);
        long long second = add("132", cs.tag);
        EXPECT_EQ(tags(), std::to_string(first) + ":" + cs.first_tag + " " + std::to_string(second) + ":" +
                              cs.second_tag + " ");
        EXPECT_EQ(talent_col("talent_phone_number"), cs.phone);
    }
}

// The address's phone becomes 139 while the talent keeps 131, even though this is the default
// address: an update does not copy the phone. receiver_name was not sent and is cleared, but
// default_tag, also not sent, stays.
TEST_F(Address, UpdateAnswersBbbAndLeavesDefaultAndPhone) {
    long long a = add("131", 1);
    json::object change{{"address_id", a}, {"region_code", 2}, {"detail_addr", "新"}, {"phone_number", "139"}};
    EXPECT_EQ(c.post(kUpdate, change).body, R"({"code":0,"msg":"success","data":"bbb"})");
    auto row = Env::get().query("SELECT * FROM brovik_talent_delivery_address")[0];
    EXPECT_EQ(row.str("region_code"), "2");
    EXPECT_EQ(row.str("detail_addr"), "新");
    EXPECT_EQ(row.str("phone_number"), "139");
    EXPECT_EQ(row.str("receiver_name"), "");
    EXPECT_EQ(row.str("default_tag"), "1");
    EXPECT_EQ(talent_col("talent_phone_number"), "131");
}

// The request's tag is the client's word that the deleted address was the default, and the cases
// include wrong claims. Tag 0 on the real default promotes nobody; tag 1 on another address must
// not create a second default beside the one that remains.
TEST_F(Address, DeleteKeepsAtMostOneDefault) {
    struct Case {
        const char* what;
        int deleted;     // index of the address deleted (0 is the default)
        long long tag;   // default_tag of the request
        const char* defaults_after;
    } cases[] = {
        {"default deleted with tag 1: another becomes the default", 0, 1, "1"},
        {"default deleted with tag 0: no default is left", 0, 0, "0"},
        {"other address deleted with tag 1: the default stays the only one", 1, 1, "1"},
        {"other address deleted with tag 0", 1, 0, "1"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        SetUp();
        // A braced list is evaluated from left to right, so index 0 is the address added first and
        // thus the default.
        std::vector<long long> ids = {add("131", 1), add("132", 0), add("133", 0)};
        EXPECT_EQ(c.post(kDelete, json::object{{"address_id", ids[cs.deleted]}, {"default_tag", cs.tag}}).body, kOk);
        EXPECT_EQ(Env::get().scalar("SELECT COUNT(*) FROM brovik_talent_delivery_address WHERE address_id = " +
                                    std::to_string(ids[cs.deleted])),
                  "0");
        EXPECT_EQ(defaults(), cs.defaults_after) << tags();
        // When another address is promoted, its phone, 132 or 133, is not copied to the talent.
        EXPECT_EQ(talent_col("talent_phone_number"), "131");
        // Two addresses remain in every case, so the flag stays set.
        EXPECT_EQ(talent_col("is_bind_location"), "1");
    }
}

// The first address is the default although it was sent with 0. Deleting it passes the default to
// the second, and only when that one goes too does is_bind_location return to 0.
TEST_F(Address, DeletingTheLastAddressClearsTheFlag) {
    long long a = add("131", 0);
    long long b = add("132", 0);
    EXPECT_EQ(c.post(kDelete, json::object{{"address_id", a}, {"default_tag", 1}}).body, kOk);
    EXPECT_EQ(tags(), std::to_string(b) + ":1 ");
    EXPECT_EQ(talent_col("is_bind_location"), "1");
    EXPECT_EQ(c.post(kDelete, json::object{{"address_id", b}, {"default_tag", 1}}).body, kOk);
    EXPECT_EQ(tags(), "");
    EXPECT_EQ(talent_col("is_bind_location"), "0");
}

TEST_F(Address, SetDefault) {
    long long a = add("131", 1);
    long long b = add("132", 0);
    // Sent as a form, while the calls below send JSON; the route accepts both.
    EXPECT_EQ(c.post_form(kSetDefault, "address_id=" + std::to_string(b)).body, kOk);
    EXPECT_EQ(tags(), std::to_string(a) + ":0 " + std::to_string(b) + ":1 ");
    EXPECT_EQ(talent_col("talent_phone_number"), "132");

    // Without an id: refused before anything changes.
    EXPECT_EQ(c.post(kSetDefault, json::object{}).body, R"({"code":-1,"msg":"Get address id error","data":null})");
    EXPECT_EQ(tags(), std::to_string(a) + ":0 " + std::to_string(b) + ":1 ");

    // An id beyond the 32 bits it is read into is no id either (not the id it would wrap to).
    EXPECT_EQ(c.post(kSetDefault, json::object{{"address_id", 4294967296LL + a}}).body,
              R"({"code":-1,"msg":"Get address id error","data":null})");
    // 4294967296 is 2 to the power 32, so adding it to `a` gives a number whose low 32 bits are
    // exactly `a`. Had it wrapped, the default would have moved back to the first address.
    EXPECT_EQ(tags(), std::to_string(a) + ":0 " + std::to_string(b) + ":1 ");

    // An unknown id: the old default is cleared, then the call fails.
    EXPECT_EQ(c.post(kSetDefault, json::object{{"address_id", b + 100}}).body,
              R"({"code":-4,"msg":"address id error","data":null})");
    EXPECT_EQ(defaults(), "0");
    // The talent keeps the phone of the default that was just cleared.
    EXPECT_EQ(talent_col("talent_phone_number"), "132");
}

// The caller uses the id of an address that exists but belongs to someone else. Reading finds
// nothing, update and delete report success without effect, and setting the default fails with -4
// just as for an unknown id.
TEST_F(Address, AnotherTalentsAddressIsUntouchedByEveryOperation) {
    auto other = Env::get().login(kOther);
    ASSERT_EQ(other.post(kAdd, address("201", 1)).body, kOk);
    long long theirs = last_id();
    add("131", 1);
    const std::string before = tags(kOther);
    // Runs the query anew on each call, so the same lambda gives the row before and after the
    // operations.
    auto theirs_row = [&] {
        return Env::get().query("SELECT * FROM brovik_talent_delivery_address WHERE address_id = " +
                                std::to_string(theirs));
    };
    auto row_before = theirs_row();

    EXPECT_EQ(c.get("/brovik/c/t/g/get-single-address?address_id=" + std::to_string(theirs)).body, kOk);
    EXPECT_EQ(c.post(kUpdate, json::object{{"address_id", theirs}, {"detail_addr", "x"}}).json().at("code"), 0);
    EXPECT_EQ(c.post(kDelete, json::object{{"address_id", theirs}, {"default_tag", 0}}).body, kOk);
    EXPECT_EQ(c.post(kSetDefault, json::object{{"address_id", theirs}}).json().at("code"), -4);

    EXPECT_EQ(theirs_row(), row_before);
    EXPECT_EQ(tags(kOther), before);
    // The phone and flag on the other talent's own row are checked as well, since address
    // operations write there too.
    EXPECT_EQ(talent_col("talent_phone_number", kOther), "201");
    EXPECT_EQ(talent_col("is_bind_location", kOther), "1");
}

// All six are sent with tag 0, so a default can come only from the rule for first addresses. Two
// requests that both saw an empty list would each make themselves the default; exactly one may.
TEST_F(Address, FirstAddressesAddedAtOnceLeaveOneDefault) {
    constexpr int kThreads = 6;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        SetUp();
        std::vector<std::thread> threads;
        std::vector<std::string> answers(kThreads);
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i, cc = c]() mutable {
                // The loop counter is captured by value because it moves on while the threads run;
                // the ids and phones stay distinct.
                answers[i] = cc.post(kAdd, address("13" + std::to_string(i), 0)).body;
            });
        for (auto& t : threads) t.join();
        for (const auto& a : answers) EXPECT_EQ(a, kOk);
        EXPECT_EQ(Env::get().scalar("SELECT COUNT(*) FROM brovik_talent_delivery_address"), std::to_string(kThreads));
        EXPECT_EQ(defaults(), "1") << tags();
    }
}

// The addresses are made once, the first becoming the default, and each later round starts from
// whatever the round before chose. Clearing the old default and setting the new one must act as
// one step: interleaved, two addresses could end up tagged.
TEST_F(Address, DefaultsChosenAtOnceLeaveOneDefault) {
    constexpr int kThreads = 6;
    std::vector<long long> ids;
    for (int i = 0; i < kThreads; ++i) ids.push_back(add("13" + std::to_string(i), 0));
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i, cc = c]() mutable { cc.post(kSetDefault, json::object{{"address_id", ids[i]}}); });
        for (auto& t : threads) t.join();
        // Which address wins is left open; only the count is fixed. Neither none nor two will do.
        EXPECT_EQ(defaults(), "1") << tags();
    }
}

TEST_F(Address, TextsOverTheirColumnAreRefused) {
    long long a = add("131", 1);
    const std::string before = tags();
    // A snapshot of the whole table, so the final comparison catches both an added row and a
    // changed column.
    auto row_before = Env::get().query("SELECT * FROM brovik_talent_delivery_address");
    struct Case {
        const char* key;
        std::size_t max;
    } cases[] = {{"detail_addr", 512}, {"phone_number", 32}, {"receiver_name", 128}};
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.key);
        std::string text(cs.max + 1, '9');
        // Valid apart from the one text replaced below, and asking to be the default. If the
        // length were checked too late, the old default would lose its tag or the talent's phone
        // would change from 131.
        json::object add_body = address("132", 1);
        add_body[cs.key] = text;
        EXPECT_EQ(c.post(kAdd, add_body).body,
                  std::string(R"({"code":-2,"msg":")") + cs.key + R"( too long","data":null})");
        json::object change{{"address_id", a}};
        change[cs.key] = text;
        EXPECT_EQ(c.post(kUpdate, change).json().at("code"), -2);
    }
    EXPECT_EQ(Env::get().query("SELECT * FROM brovik_talent_delivery_address"), row_before);
    EXPECT_EQ(talent_col("talent_phone_number"), "131");
}

}  // namespace
