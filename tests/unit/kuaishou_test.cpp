// The pieces of a Kuaishou shop call (sign, query, param texts) and the windows of the sales
// figures.
#include <gtest/gtest.h>

#include "app/kuaishou/kuaishou.hpp"
#include "outbound/kuaishou.hpp"

namespace {

namespace ks = outbound::kuaishou;
// One day in milliseconds, the unit of the timestamps below.
constexpr std::int64_t kDay = 86400000;

// The pairs go in exactly reversed, so the expected digest comes out only if Sign puts them in key
// order itself before appending signSecret.
TEST(KuaishouShop, SignIsMd5OfTheSortedPairsAndTheSecret) {
    // md5("access_token=TOKEN&appkey=ks123&method=open.distribution.selection.pick&param={"itemIds":[1,2]}
    //      &signMethod=MD5&timestamp=1700000000000&version=1&signSecret=0123...cdef"), computed elsewhere
    ks::Params p = {{"version", "1"},
                    {"timestamp", "1700000000000"},
                    {"signMethod", "MD5"},
                    {"param", R"({"itemIds":[1,2]})"},
                    {"method", "open.distribution.selection.pick"},
                    {"appkey", "ks123"},
                    {"access_token", "TOKEN"}};
    EXPECT_EQ(ks::Sign(p, "0123456789abcdef0123456789abcdef"), "8d3ee1d01332f81554231da0621b9d74");
    // Only the last digit of the secret differs, which proves that the secret is part of the
    // hashed text.
    EXPECT_NE(ks::Sign(p, "0123456789abcdef0123456789abcdee"), "8d3ee1d01332f81554231da0621b9d74");
}

TEST(KuaishouShop, QueryCarriesTheSignedKeysInOrder) {
    // Same values as in the sign test, so the same digest is expected: it covers the other seven
    // pairs, not sign itself.
    auto q = ks::ShopQuery("ks123", "TOKEN", ks::kPickMethod, ks::PickParam({1, 2}), "0123456789abcdef0123456789abcdef",
                           1700000000000);
    ks::Params expected = {{"appkey", "ks123"},
                           {"access_token", "TOKEN"},
                           {"method", "open.distribution.selection.pick"},
                           {"param", R"({"itemIds":[1,2]})"},
                           {"sign", "8d3ee1d01332f81554231da0621b9d74"},
                           {"version", "1"},
                           {"signMethod", "MD5"},
                           {"timestamp", "1700000000000"}};
    EXPECT_EQ(q, expected);
}

TEST(KuaishouShop, ParamTexts) {
    // The largest unsigned 64-bit id must stay a plain integer; passing through a signed type or a
    // double would change its digits.
    EXPECT_EQ(ks::PickParam({18446744073709551615ull}), R"({"itemIds":[18446744073709551615]})");
    // An empty cursor is still written as an empty pcursor, not left out.
    EXPECT_EQ(ks::OrderListParam(30, 100, 1, 2, ""),
              R"({"cpsOrderStatus":30,"pageSize":100,"sortType":1,"queryType":1,"beginTime":1,"endTime":2,"pcursor":""})");
    // The quote in the cursor is escaped, so the param remains valid JSON.
    EXPECT_EQ(ks::OrderListParam(60, 100, 5, 6, "a\"b"),
              R"({"cpsOrderStatus":60,"pageSize":100,"sortType":1,"queryType":1,"beginTime":5,"endTime":6,"pcursor":"a\"b"})");
}

TEST(KuaishouSales, WindowsOfSevenDaysCoverThePeriod) {
    const std::int64_t now = 1700000000000;
    using W = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // Four full weeks cover 28 of the 30 days; a fifth, shorter window takes the remaining two and
    // ends at now. Each window starts where the previous one ended.
    EXPECT_EQ(kuaishou::SaleWindows(now, 30, 4),
              (W{{now - 30 * kDay, now - 23 * kDay},
                 {now - 23 * kDay, now - 16 * kDay},
                 {now - 16 * kDay, now - 9 * kDay},
                 {now - 9 * kDay, now - 2 * kDay},
                 {now - 2 * kDay, now}}));
    auto w90 = kuaishou::SaleWindows(now, 90, 12);
    // Stops the test here on a wrong size, as the indexing below would run past the end.
    ASSERT_EQ(w90.size(), 13u);
    // k = 11 gives 13 to 6 days back, which meets the six-day rest (90 - 12 * 7) checked last.
    for (int k = 0; k < 12; ++k) EXPECT_EQ(w90[k], std::make_pair(now - (90 - 7 * k) * kDay, now - (83 - 7 * k) * kDay));
    EXPECT_EQ(w90[12], std::make_pair(now - 6 * kDay, now));
}

}  // namespace
