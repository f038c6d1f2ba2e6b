// JSON as the server writes and reads it: numbers and texts as clients expect them, described
// records in member order with the time-stamp rules, lenient reading with range and type
// checks (in JSON bodies, form fields and query strings alike), and the one integer reader of
// texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/task/task_stage.hpp"
#include "common/datetime.hpp"
#include "common/json.hpp"
#include "frame/request.hpp"
#include "sample_record.hpp"

using unit_records::Inner;
using unit_records::Sample;

TEST(TypeTran, ParseInt) {
    // the one integer reader of texts (parameters, id lists): whole numbers, also written
    // with a point or an exponent; anything else is 0
    const std::vector<std::string> in = {"12", "x", "-3", "", "+7", "12.0", "1e3", "99999999999", "1x", "9e99"};
    const std::vector<std::int64_t> want = {12, 0, -3, 0, 7, 12, 1000, 99999999999, 0, 0};
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(common::parse_int(in[i]), want[i]) << in[i];
}

TEST(Json, NumbersAndTextsAsClientsExpect) {
    namespace json = boost::json;
    struct Case {
        json::value v;
        const char* text;
    } cases[] = {
        {json::value(100.0), "100"},
        {json::value(12.5), "12.5"},
        {json::value(0.1), "0.1"},
        {json::value(-3.0), "-3"},
        {json::value(1e21), "1e+21"},
        {json::value(std::int64_t(-7)), "-7"},
        {json::value("a\"b\\c\n<&>"), R"("a\"b\\c\n\u003c\u0026\u003e")"},
        {json::value("a long text to run past a word \x1f and <tail>"),
         R"("a long text to run past a word \u001f and \u003ctail\u003e")"},
        {json::value("12345678\"12345678\\1234567&"), R"("12345678\"12345678\\1234567\u0026")"},
        {json::value("达人"), "\"达人\""},
        {json::value(nullptr), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(common::serialize(c.v), c.text);
}

TEST(Json, RecordsKeepMemberOrderAndTimeStampRules) {
    Sample s;
    s.b = "x";
    s.a = 3;
    s.money = 30;
    EXPECT_EQ(common::serialize(common::to_json(s)),
              R"({"b":"x","a":3,"absent":null,"zero":"","set":"2024-03-05 14:07:09","none":null,"some":[{"id":1},{"id":2}],"money":30})");
    std::string direct;  // the tree-less writer gives the same text
    common::append_json(direct, s);
    EXPECT_EQ(direct, common::serialize(common::to_json(s)));
    // time stamps beyond four-digit years and two-digit fields are written as str() writes them
    for (common::Timestamp t : {common::Timestamp{1, 2, 3, 4, 5, 6}, common::Timestamp{9999, 12, 31, 23, 59, 59},
                                common::Timestamp{12345, 1, 1, 0, 0, 0}, common::Timestamp{-1, 1, 1, 0, 0, 0},
                                common::Timestamp{2024, 100, 1, 0, 0, 0}}) {
        std::string text;
        common::append_json(text, t);
        EXPECT_EQ(text, common::serialize(boost::json::value(t.str())));
    }
}

TEST(Json, LenientReadingOfRecords) {
    Sample s;
    s.b = "keep";
    auto obj = boost::json::parse(R"({"a":"42","unknown":1,"money":"12.5","some":[{"id":"7"}],"set":"2023-01-02 03:04:05"})").as_object();
    common::read_into(obj, s);
    EXPECT_EQ(s.b, "keep");  // missing key keeps its value
    EXPECT_EQ(s.a, 42);
    EXPECT_EQ(s.money, 12.5);
    ASSERT_EQ(s.some.size(), 1u);
    EXPECT_EQ(s.some[0].id, 7);
    EXPECT_EQ(s.set->str(), "2023-01-02 03:04:05");
    common::read_into(boost::json::parse(R"({"a":"x1"})").as_object(), s);
    EXPECT_EQ(s.a, 0);  // a non-numeric text reads as 0
}

namespace {
struct Ranged {
    std::int64_t i64 = 7;
    std::int32_t i32 = 7;
    std::uint64_t u64 = 7;
    std::optional<std::int32_t> opt;
    std::vector<std::int32_t> list;
};
BOOST_DESCRIBE_STRUCT(Ranged, (), (i64, i32, u64, opt, list))
}  // namespace

// A number an integer member cannot hold is refused (and named), never wrapped or cut.
TEST(Json, IntegersAreRangeChecked) {
    struct Case {
        const char* json;
        const char* refused;  // "" when read
        std::int64_t i64;
        std::int32_t i32;
        std::uint64_t u64;
    } cases[] = {
        {R"({"i64":9223372036854775807,"i32":-2147483648,"u64":18446744073709551615})", "", INT64_MAX, INT32_MIN,
         UINT64_MAX},
        {R"({"i64":-9223372036854775808,"i32":2147483647,"u64":0})", "", INT64_MIN, INT32_MAX, 0},
        {R"({"i64":12.0,"i32":"-3","u64":1e19})", "", 12, -3, 10000000000000000000ULL},
        {R"({"i64":9223372036854775808})", "number out of range: i64", 7, 7, 7},
        {R"({"i64":9.3e18})", "number out of range: i64", 7, 7, 7},
        {R"({"i64":-9.3e18})", "number out of range: i64", 7, 7, 7},
        {R"({"i32":2147483648})", "number out of range: i32", 7, 7, 7},
        {R"({"i32":-2147483649})", "number out of range: i32", 7, 7, 7},
        {R"({"i32":4294967297})", "number out of range: i32", 7, 7, 7},
        {R"({"i32":"4294967297"})", "number out of range: i32", 7, 7, 7},
        {R"({"u64":-1})", "number out of range: u64", 7, 7, 7},
        {R"({"u64":"-1"})", "number out of range: u64", 7, 7, 7},
        {R"({"u64":2e19})", "number out of range: u64", 7, 7, 7},
        {R"({"opt":3e9})", "number out of range: opt", 7, 7, 7},
        {R"({"list":[1,3e9]})", "number out of range: list", 7, 7, 7},
        {R"({"i64":1e400})", "number out of range: i64", 7, 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        boost::system::error_code ec;
        auto v = boost::json::parse(c.json, ec);
        if (ec) continue;  // a number the JSON reader itself refuses never reaches a record
        Ranged r;
        EXPECT_EQ(common::read_into(v.as_object(), r), c.refused);
        EXPECT_EQ(r.i64, c.i64);
        EXPECT_EQ(r.i32, c.i32);
        EXPECT_EQ(r.u64, c.u64);
    }
    // through the request: the operation sees a parse failure naming the key
    frame::Request req;
    req.headers = {{"Content-Type", "application/json"}};
    req.body = R"({"i32":4294967297})";
    Ranged r;
    EXPECT_EQ(req.parse(r), "number out of range: i32");
}

namespace {
struct Typed {
    std::int64_t i64 = 7;
    std::uint64_t u64 = 7;
    std::optional<std::int32_t> opt;
    std::vector<std::int64_t> list;
    std::string text = "t";
    double money = 7;
    bool flag = true;
};
BOOST_DESCRIBE_STRUCT(Typed, (), (i64, u64, opt, list, text, money, flag))
}  // namespace

// A value is what its member claims: an integer has no fraction (as a JSON number or as
// text; a whole number with a point or an exponent is that integer), and a list or an
// object is never one text, number or flag. A refused value is named and keeps the member.
TEST(Json, FractionsAndListsAreRefusedWhereOneIntegerOrTextIsExpected) {
    struct Case {
        const char* json;
        const char* refused;  // "" when read
        std::int64_t i64;
        std::string text;
    } cases[] = {
        {R"({"i64":1.5})", "number is not an integer: i64", 7, "t"},
        {R"({"i64":-0.01})", "number is not an integer: i64", 7, "t"},
        {R"({"i64":"1.5"})", "number is not an integer: i64", 7, "t"},
        {R"({"i64":"-0.01"})", "number is not an integer: i64", 7, "t"},
        {R"({"i64":12.9})", "number is not an integer: i64", 7, "t"},
        {R"({"u64":0.5})", "number is not an integer: u64", 7, "t"},
        {R"({"opt":2.5})", "number is not an integer: opt", 7, "t"},
        {R"({"list":[1,2.5]})", "number is not an integer: list", 7, "t"},
        {R"({"i64":[1]})", "not a single value: i64", 7, "t"},
        {R"({"i64":{"a":1}})", "not a single value: i64", 7, "t"},
        {R"({"text":["a","b"]})", "not a single value: text", 7, "t"},
        {R"({"text":{"a":1}})", "not a single value: text", 7, "t"},
        {R"({"text":[]})", "not a single value: text", 7, "t"},
        {R"({"money":[1]})", "not a single value: money", 7, "t"},
        {R"({"flag":{}})", "not a single value: flag", 7, "t"},
        // read: whole numbers in any form, texts of numbers, non-numeric text as 0
        {R"({"i64":"12"})", "", 12, "t"},
        {R"({"i64":"12.0"})", "", 12, "t"},
        {R"({"i64":12.0})", "", 12, "t"},
        {R"({"i64":"1e3"})", "", 1000, "t"},
        {R"({"i64":-0.0})", "", 0, "t"},
        {R"({"i64":"abc"})", "", 0, "t"},
        {R"({"i64":null})", "", 0, "t"},
        {R"({"text":12})", "", 7, "12"},
        {R"({"text":1.5})", "", 7, "1.5"},
        {R"({"text":null})", "", 7, ""},
        {R"({"money":"1.5"})", "", 7, "t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Typed r;
        EXPECT_EQ(common::read_into(boost::json::parse(c.json).as_object(), r), c.refused);
        EXPECT_EQ(r.i64, c.i64);
        EXPECT_EQ(r.text, c.text);
    }
    // Form fields are texts: the same rules; a repeated field is a list.
    auto form = [](const char* body) {
        frame::Request req;
        req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        req.body = body;
        Typed r;
        return req.parse(r);
    };
    EXPECT_EQ(form("i64=-0.01&text=a"), "number is not an integer: i64");
    EXPECT_EQ(form("text=a&text=b"), "not a single value: text");
    EXPECT_EQ(form("i64=12&text=a"), "");
    frame::Request req;
    req.query = "i64=2.5";
    Typed q;
    EXPECT_EQ(req.parse_query(q), "number is not an integer: i64");
}

// Numbers written as text follow the rule of JSON numbers: a whole number outside the
// member's range, an exponent that is no whole number in range, hexadecimal and true/false are
// refused, in JSON bodies and form fields alike; only a text that is no number at all reads as 0.
TEST(Json, NumbersAsTextFollowTheJsonRule) {
    struct Case {
        const char* value;  // a JSON value
        const char* refused;
        std::int64_t i64;
    } cases[] = {
        {R"("99999999999999999999")", "number out of range", 7},
        {R"("-99999999999999999999")", "number out of range", 7},
        {R"("9223372036854775808")", "number out of range", 7},
        {R"("1e30")", "number out of range", 7},
        {R"("-1e30")", "number out of range", 7},
        {R"("1e400")", "number out of range", 7},
        {R"("1e-3")", "number is not an integer", 7},
        {R"("0x10")", "not a decimal number", 7},
        {R"("-0X1F")", "not a decimal number", 7},
        {R"(true)", "not a decimal number", 7},
        {R"(false)", "not a decimal number", 7},
        {R"("true")", "not a decimal number", 7},
        {R"("9223372036854775807")", "", 9223372036854775807LL},
        {R"("-9223372036854775808")", "", INT64_MIN},
        {R"("12")", "", 12},
        {R"("+12")", "", 12},
        {R"(" 12")", "", 12},
        {R"("12.0")", "", 12},
        {R"("1e3")", "", 1000},
        {R"("1.5e1")", "", 15},
        {R"("abc")", "", 0},
        {R"("1x")", "", 0},
        {R"("inf")", "", 0},
        {R"("")", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Typed r;
        const std::string refused = c.refused[0] ? std::string(c.refused) + ": i64" : "";
        EXPECT_EQ(common::read_into(boost::json::parse(std::string(R"({"i64":)") + c.value + "}").as_object(), r),
                  refused);
        EXPECT_EQ(r.i64, c.i64);
    }
    // unsigned members take every uint64, and no sign
    auto u64 = [](const char* text) {
        Typed r;
        std::string why = common::read_into(boost::json::object{{"u64", text}}, r);
        return why.empty() ? std::to_string(r.u64) : why;
    };
    EXPECT_EQ(u64("18446744073709551615"), "18446744073709551615");
    EXPECT_EQ(u64("18446744073709551616"), "number out of range: u64");
    EXPECT_EQ(u64("-1"), "number out of range: u64");
    EXPECT_EQ(u64("0x10"), "not a decimal number: u64");
    // form fields and query strings are texts: the same rules
    for (const char* field : {"i64=99999999999999999999", "i64=1e30", "i64=0x10", "i64=true"}) {
        frame::Request form;
        form.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        form.body = field;
        Typed r;
        EXPECT_FALSE(form.parse(r).empty()) << field;
        frame::Request query;
        query.query = field;
        EXPECT_FALSE(query.parse(r).empty()) << field;
    }
}

TEST(Json, ARecordExtendingATableRecordWritesTheRowFirst) {
    task::TaskSketchInfo s;
    s.sketch_id = 3;
    auto obj = common::to_json(s).as_object();
    std::vector<std::string> keys;
    for (const auto& kv : obj) keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"sketch_id", "task_id", "title", "type", "content", "revise_opinion",
                                              "is_submit", "is_review", "is_ok", "create_at", "agree_at", "reject_at",
                                              "submit_at", "auto_agree_at", "auto_link_break_at",
                                              "auto_sketch_break_at", "Photo"}));
    EXPECT_EQ(obj.at("sketch_id").as_int64(), 3);
    EXPECT_TRUE(obj.at("Photo").is_null());
}
