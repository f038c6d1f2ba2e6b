// Printed lines: control characters escaped, phone numbers masked, and the printable form of
// a query's conditions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/escape.hpp"
#include "common/log.hpp"
#include "db/db.hpp"

TEST(Diagnostics, ControlCharactersAreEscaped) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain 文字 text", "plain 文字 text"},
        {"a\nb\r\tc", "a\\nb\\r\\tc"},
        {"\x1b[2J", "\\x1b[2J"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xc2\x9b" "x", "c1 \\u009bx"},      // U+009B, the one-byte CSI
        {"nbsp \xc2\xa0", "nbsp \xc2\xa0"},     // U+00A0 is no control character
        {"back\\slash", "back\\slash"},
        {"already \\n escaped", "already \\n escaped"},
    };
    for (const auto& c : cases) EXPECT_EQ(common::escape_line(c.in), c.out) << c.in;
}

TEST(Diagnostics, PhoneNumbersAreMasked) {
    EXPECT_EQ(common::mask_phone("13800000001"), "138****0001");
    EXPECT_EQ(common::mask_phone("+8613800000001"), "+86****0001");
    EXPECT_EQ(common::mask_phone("1234567"), "****");
    EXPECT_EQ(common::mask_phone(""), "");
}

// The printable form is made from the conditions that run: values in place of their
// placeholders, lists as [a b], a contains-match as like %text%.
TEST(Diagnostics, PrintableConditions) {
    auto q = db::Query("project_info", "default")
                 .Where("project_status >= ? and fail_reason <> ? and project_type = ?", 4, 2, 1)
                 .Where("project_platform in ?", std::vector<std::string>{"1", "4"})
                 .Where("project_form", std::vector<std::int64_t>{2})
                 .Where("enterprise_id", "7")
                 .WhereContains("project_name", "50%_off")
                 .WhereOr("deleted_at", nullptr);
    EXPECT_EQ(q.WhereText(),
              "project_status >= 4 and fail_reason <> 2 and project_type = 1 and project_platform in [1 4] and "
              "project_form in [2] and enterprise_id = 7 and project_name like %50%_off% or deleted_at is null");
    EXPECT_EQ(db::Query("project_info", "default").WhereText(), "");
}
