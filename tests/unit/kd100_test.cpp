// The express query of Kuaidi100: the MD5 it signs with, its param and sign over their exact
// text, the carrier table and the reading of its answer.
#include <gtest/gtest.h>

#include "common/digest.hpp"
#include "outbound/kd100.hpp"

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

}  // namespace
