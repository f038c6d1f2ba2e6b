// SMS sign-in's pure parts: the code (six uniform digits) and the numbers it is sent to; the
// gateway's form body and its WSSE header.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "app/signin/login.hpp"
#include "outbound/sms.hpp"

namespace {

// Six digits, each of the ten values about as often as the others in every position.
TEST(SmsCode, SixUniformDigits) {
    constexpr int kDraws = 20000;
    int counts[6][10] = {};
    for (int i = 0; i < kDraws; ++i) {
        std::string code = signin::GetCode();
        ASSERT_EQ(code.size(), 6u);
        for (int p = 0; p < 6; ++p) {
            ASSERT_TRUE(code[p] >= '0' && code[p] <= '9') << code;
            ++counts[p][code[p] - '0'];
        }
    }
    for (int p = 0; p < 6; ++p)
        for (int d = 0; d < 10; ++d) {
            EXPECT_GT(counts[p][d], kDraws / 10 * 8 / 10) << "position " << p << " digit " << d;
            EXPECT_LT(counts[p][d], kDraws / 10 * 12 / 10) << "position " << p << " digit " << d;
        }
}

TEST(SmsCode, OnlyMainlandMobileNumbers) {
    EXPECT_TRUE(signin::IsMainlandMobile("13800000001"));
    EXPECT_TRUE(signin::IsMainlandMobile("19999999999"));
    for (const char* bad : {"", "1380000000", "138000000012", "23800000001", "+8613800000001", "1380000000a",
                            "13800000001,13800000002", " 13800000001", "13800000001\n", "１3800000001"})
        EXPECT_FALSE(signin::IsMainlandMobile(bad)) << bad;
}

TEST(SmsCode, SixDigitsIncludingLeadingZeros) {
    bool leading_zero = false;
    for (int i = 0; i < 5000; ++i) {
        std::string c = signin::GetCode();
        ASSERT_EQ(c.size(), 6u);
        ASSERT_EQ(c.find_first_not_of("0123456789"), std::string::npos);
        leading_zero |= c[0] == '0';
    }
    EXPECT_TRUE(leading_zero);  // 1 - 0.9^5000: never misses
}

TEST(SmsRequestBody, OptionalFieldsOnlyWhenGiven) {
    EXPECT_EQ(outbound::sms::buildRequestBody("1069000000001", "+8613800001111", "tpl", "[\"012345\"]", "", "Pelora"),
              "from=1069000000001&to=%2B8613800001111&templateId=tpl&templateParas=%5B%22012345%22%5D"
              "&signature=Pelora");
    EXPECT_EQ(outbound::sms::buildRequestBody("1", "2", "3", "", "", ""), "from=1&to=2&templateId=3");
    EXPECT_EQ(outbound::sms::buildRequestBody("1", "2", "3", "", "http://cb/x?a=1", "S"),
              "from=1&to=2&templateId=3&statusCallback=http%3A%2F%2Fcb%2Fx%3Fa%3D1&signature=S");
}

TEST(SmsWsse, HeaderForKnownInputs) {
    // digest computed independently: base64(sha256(nonce + created + secret))
    EXPECT_EQ(outbound::sms::buildWsseHeader("appkey", "abcdefghijklmnopqrstuvwxyz12", "0123456789abcdef0123456789abcdef",
                                             "2024-03-05T14:07:09Z"),
              "UsernameToken Username=\"appkey\",PasswordDigest=\"5toe3QjKFnoL4H5R8XROTxBDyz56BNvW5pYRcr6GbB0=\","
              "Nonce=\"0123456789abcdef0123456789abcdef\",Created=\"2024-03-05T14:07:09Z\"");
}

TEST(SmsWsse, FreshHeaderHasUuidNonceAndUtcTime) {
    static const std::regex re(
        R"re(UsernameToken Username="k",PasswordDigest="([A-Za-z0-9+/]{43}=)",Nonce="([0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15})",Created="(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")re");
    std::set<std::string> nonces;
    for (int i = 0; i < 20; ++i) {
        std::string h = outbound::sms::buildWsseHeader("k", "secret");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(h, m, re)) << h;
        EXPECT_EQ(m[1].str(), outbound::sms::passwordDigest(m[2].str(), m[3].str(), "secret"));
        nonces.insert(m[2].str());
    }
    EXPECT_EQ(nonces.size(), 20u);
}

}  // namespace
