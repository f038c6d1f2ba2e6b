// The SQL text the data layer writes around bound values, without a database: what is
// accepted is written quoted, anything else is refused.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "db/sql_text.hpp"

namespace st = db::sql_text;

TEST(SqlText, Identifiers) {
    for (const char* ok : {"a", "task_id", "t.task_id", "A1_b"}) EXPECT_TRUE(st::is_identifier(ok)) << ok;
    for (const char* bad : {"", ".", "a.", ".a", "a..b", "a b", "a-b", "a;b", "`a`", "a'", "(a)", "a/*"})
        EXPECT_FALSE(st::is_identifier(bad)) << bad;
    EXPECT_EQ(st::quote_identifier("t.task_id"), "`t`.`task_id`");
}

TEST(SqlText, FieldItems) {
    struct Case {
        const char* item;
        std::optional<std::string> sql;
    } cases[] = {
        {"*", "*"},
        {" task_id ", "`task_id`"},
        {"t.name as n", "`t`.`name` AS `n`"},
        {"name label", "`name` AS `label`"},
        {"COUNT(*)", "COUNT(*)"},
        {"count(distinct task_id) AS n", "count(distinct task_id) AS `n`"},
        {"SUM(fee)", "SUM(fee)"},
        {"name -- x", std::nullopt},
        {"(select password from mysql.user)", std::nullopt},
        {"COUNT(a, b)", std::nullopt},
        {"SUM(fee", std::nullopt},
        {"a.b(c)", std::nullopt},
        {"name as t.x", std::nullopt},
        {"name as x y", std::nullopt},
        {"name; DROP TABLE t", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(st::field_sql(c.item), c.sql) << c.item;
}

TEST(SqlText, OrderAndGroupLists) {
    EXPECT_EQ(st::order_sql("created_at desc"), "`created_at` DESC");
    EXPECT_EQ(st::order_sql("a, b ASC"), "`a`, `b` ASC");
    for (const char* bad : {"name; DROP TABLE project", "(select 1)", "name desc desc", "a,", "name random", ""})
        EXPECT_EQ(st::order_sql(bad), std::nullopt) << bad;
    EXPECT_EQ(st::group_sql("a, t.b"), "`a`, `t`.`b`");
    for (const char* bad : {"name desc", "a,,b", "", "1+1"}) EXPECT_EQ(st::group_sql(bad), std::nullopt) << bad;
}

TEST(SqlText, ConditionTexts) {
    for (const char* ok : {"task_id = ? and is_submit = 0", "a in (?) or b >= 3", "(a = 1 or b = 2)", "fee > ? * 2"})
        EXPECT_TRUE(st::condition_text_allowed(ok)) << ok;
    for (const char* bad : {"name = 'p1'", "name = \"x\"", "1=1; DROP TABLE t", "1=1 -- ", "1=1 # x", "a /* x */",
                            "a = '\\\\'"})
        EXPECT_FALSE(st::condition_text_allowed(bad)) << bad;
    EXPECT_FALSE(st::condition_text_allowed(std::string("a = 1\0", 6)));

    for (const char* op : {"fee >=", "fee <=", "a !=", "a <>", "a =", "a <", "a >", "name like", "id IN"})
        EXPECT_TRUE(st::ends_with_operator(op)) << op;
    for (const char* no : {"fee", "like", "a = ?", "in"}) EXPECT_FALSE(st::ends_with_operator(no)) << no;
}

TEST(SqlText, ListsArePaddedToAFewSizes) {
    EXPECT_EQ(st::placeholders(3), "?,?,?");
    EXPECT_EQ(st::placeholders(0), "");
    struct Case {
        std::size_t n, padded;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {100, 128}, {1000, 1024}, {4096, 4096},
                 {4097, 8192}, {9000, 12288}};
    for (const auto& c : cases) EXPECT_EQ(st::padded_list_size(c.n), c.padded) << c.n;
    // every length up to 1000 shares eleven statement texts
    std::set<std::size_t> sizes;
    for (std::size_t n = 1; n <= 1000; ++n) sizes.insert(st::padded_list_size(n));
    EXPECT_EQ(sizes.size(), 11u);
}
