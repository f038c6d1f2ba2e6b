// Pure pieces of the sales-promotion side: the express query's sign and answer, the
// carrier table, the stage groups and the withdrawal state.
#include <gtest/gtest.h>

#include "app/selection/sec_task.hpp"
#include "app/selection/sec_task_stage.hpp"
#include "app/selection/sign_up.hpp"
#include "common/digest.hpp"
#include "outbound/kd100.hpp"
#include "common/escape.hpp"

namespace {

TEST(Kd100, Md5OfTheBytes) {
    EXPECT_EQ(common::md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(common::md5_hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
    EXPECT_EQ(common::md5_hex("圆通"), "b6e4b05e275ffd6e3ef793f3d402e199");
}

TEST(Kd100, ParamAndSignOverItsExactText) {
    const std::string param = outbound::KD100Param(outbound::KD100Code("圆通速递"), "123");
    EXPECT_EQ(param, R"({"com":"yuantong","num":"123"})");
    // Upper-case MD5 of param, key and customer written one after another.
    EXPECT_EQ(outbound::KD100Sign(param, "KEY", "CUSTOMER"), "5AFADC2EB6AFCD5BA523C5F883C605ED");
    EXPECT_EQ(outbound::KD100Sign("a", "b", "c"), "900150983CD24FB0D6963F7D28E17F72");  // MD5("abc")
    // A number that needs escaping stays one JSON text.
    EXPECT_EQ(outbound::KD100Param("", "1\"2"), R"({"com":"","num":"1\"2"})");
}

TEST(Kd100, CarrierTable) {
    EXPECT_EQ(outbound::KD100Flags.size(), 23u);
    const std::pair<const char*, const char*> some[] = {
        {"圆通速递", "yuantong"}, {"极兔", "jtexpress"},     {"EMS", "ems"},       {"百世快递", "huitongkuaidi"},
        {"特急送", "lntjs"},      {"其它快递", "other"}, {"安能快运", "annengwuliu"}};
    for (auto [name, code] : some) EXPECT_EQ(outbound::KD100Code(name), code) << name;
    EXPECT_EQ(outbound::KD100Code("不存在的快递"), "");
    EXPECT_EQ(outbound::KD100Code(""), "");
}

TEST(Kd100, ReadsTheAnswer) {
    auto st = outbound::ParseKdState(
        R"({"message":"ok","nu":"1","ischeck":"1","status":"200","state":"3","extra":5,)"
        R"("data":[{"time":"2024-03-05 14:07:09","context":"签收","ftime":"x"}]})");
    ASSERT_TRUE(st) << st.error().message;
    EXPECT_EQ(st->ischeck, "1");
    EXPECT_EQ(st->state, "3");
    ASSERT_TRUE(st->data);
    ASSERT_EQ(st->data->size(), 1u);
    EXPECT_EQ((*st->data)[0].context, "签收");

    // Kuaidi100's error object: its message, no data.
    st = outbound::ParseKdState(R"({"result":false,"returnCode":"400","message":"找不到对应公司"})");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->message, "找不到对应公司");
    EXPECT_FALSE(st->data);

    for (const char* bad : {"<html>", "[]", R"({"status":200})", R"({"data":{}})", R"({"data":[{"time":1}]})",
                            // JSON, but no answer of the query: it says nothing in message
                            "{}", R"({"error":"bad gateway"})", R"({"message":"","status":"200","data":[]})"})
        EXPECT_EQ(outbound::ParseKdState(bad).kind(), common::ErrorKind::decode) << bad;
}

TEST(EscapeControl, ControlCharactersBecomeEscapes) {
    EXPECT_EQ(common::escape_control("a\nb\r\tc\x1b[31m\x7f"), "a\\nb\\r\\tc\\x1b[31m\\x7f");
    EXPECT_EQ(common::escape_control("x\\n"), "x\\\\n");  // a backslash in the text is not an escape
    EXPECT_EQ(common::escape_control("选品 ok"), "选品 ok");
}

TEST(SalesTask, StageGroups) {
    using selection::StageGroup;
    EXPECT_EQ(StageGroup(1), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(StageGroup(2), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(StageGroup(3), (std::vector<std::int64_t>{6, 7, 8}));
    EXPECT_EQ(StageGroup(4), (std::vector<std::int64_t>{5, 9, 10}));
    for (int other : {0, 5, 7, -1}) EXPECT_TRUE(StageGroup(other).empty()) << other;
}

TEST(SalesTask, WithdrawStatus) {
    using selection::SecTaskWithdrawStatus;
    struct Case {
        std::int64_t sample_mode, task_mode;
        std::optional<std::int64_t> returned, reward;
        std::int64_t want;
    } cases[] = {
        {2, 0, 2, std::nullopt, 3},  // returned payment being withdrawn: one more
        {2, 0, std::nullopt, std::nullopt, 1},
        {2, 1, 2, 1, 2},             // a reward that can be withdrawn wins
        {2, 1, 2, 2, 3},
        {1, 1, std::nullopt, 1, 2},
        {1, 1, std::nullopt, 3, 1},
        {1, 2, 5, 1, 1},             // neither mode counts
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecTaskWithdrawStatus(c.sample_mode, c.task_mode, c.returned, c.reward), c.want)
            << c.sample_mode << "/" << c.task_mode;
}

TEST(SalesTask, ProductPriceOfTheSnapshot) {
    using selection::SnapProductPrice;
    EXPECT_EQ(SnapProductPrice(R"({"product_price":99.5,"x":1})"), 99.5);
    EXPECT_EQ(SnapProductPrice(R"({"product_name":"a"})"), 0.0);
    EXPECT_EQ(SnapProductPrice(R"({"product_price":null})"), 0.0);
    for (const char* bad : {"", "null", "[1]", R"({"product_price":"9"})", "{"})
        EXPECT_FALSE(SnapProductPrice(bad)) << bad;
}

TEST(SalesTask, TeamMoneyIncome) {
    using selection::TeamMoneyIncome;
    EXPECT_DOUBLE_EQ(TeamMoneyIncome(5, 200), 10.0);
    EXPECT_DOUBLE_EQ(TeamMoneyIncome(3, 0.01), 0.0003);
    EXPECT_DOUBLE_EQ(TeamMoneyIncome(1, 0.00001), 0.0);  // below six decimals
}

}  // namespace
