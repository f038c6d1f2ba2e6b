// Pure helpers of the talent's account operations.
#include <gtest/gtest.h>

#include "app/utils/text_limits.hpp"
#include "app/talent/income.hpp"
#include "app/talent/team.hpp"
#include "app/utils/list_filter.hpp"

namespace {

using namespace talent;

TEST(WithdrawRecordId, SixTailOfTalentDayAndTwoDigits) {
    EXPECT_EQ(WithdrawRecordId("213460001", 5, 7), "601507");
    EXPECT_EQ(WithdrawRecordId("213460001", 5, 7).size(), 6u);
    EXPECT_EQ(WithdrawRecordId("213460042", 366, 99), "64236699");
    EXPECT_EQ(WithdrawRecordId("213460042", 45, 0), "6424500");
    // A talent id of seven characters or fewer leaves no tail (and no crash).
    EXPECT_EQ(WithdrawRecordId("2134", 1, 3), "6103");
    // a wider tail, once the short ones of the day are taken
    EXPECT_EQ(WithdrawRecordId("213460001", 5, 7, 3), "6015007");
    EXPECT_EQ(WithdrawRecordId("213460042", 366, 1234, 4), "6423661234");
}

TEST(ReceiveInfo, ColumnsInTableOrderAndNullTimes) {
    model::BrovvikTalentBank b;
    b.id = 7;
    b.talent_id = "213460001";
    b.name = "王";
    b.bank_open_address = 110000;
    b.create_at = common::Timestamp{2024, 3, 5, 14, 7, 9};
    b.update_at = common::Timestamp{};
    EXPECT_EQ(ReceiveInfo(b),
              R"({"id":7,"talent_id":"213460001","name":"王","phone":"","bank":"","bank_card_number":"",)"
              R"("bank_open_address":110000,"alipay_number":"","alipay_real_name":"","alipay_card_id":"",)"
              R"("bank_card_id":"","create_at":"2024-03-05 14:07:09","update_at":null})");
}

TEST(MainPhotoOf, LastMainPhotoOrRefusal) {
    EXPECT_EQ(MainPhotoOf(R"([{"symbol":1,"photo_url":"a"},{"symbol":1,"photo_url":"b"},{"symbol":2,"photo_url":"c"}])"),
              "b");
    EXPECT_EQ(MainPhotoOf("[]"), "");
    EXPECT_EQ(MainPhotoOf("null"), "");
    EXPECT_EQ(MainPhotoOf(R"([{"symbol":2,"photo_url":"c"}])"), "");
    EXPECT_EQ(MainPhotoOf(""), std::nullopt);
    EXPECT_EQ(MainPhotoOf("{}"), std::nullopt);
    EXPECT_EQ(MainPhotoOf("[1]"), std::nullopt);
    EXPECT_EQ(MainPhotoOf(R"([{"symbol":"1"}])"), std::nullopt);
}

TEST(OverLimit, CountsCharactersNotBytes) {
    EXPECT_EQ(utils::utf8_length("王a"), 2u);
    EXPECT_TRUE(utils::OverLimit({{"a", "王王", 2}, {"b", "xyz", 3}}).ok());
    EXPECT_EQ(utils::OverLimit({{"a", "王王王", 2}, {"b", "xyzw", 3}}).error().message, "a too long");
    EXPECT_EQ(utils::OverLimit({{"a", "", 0}, {"b", "xyzw", 3}}).error().message, "b too long");
}

}  // namespace
