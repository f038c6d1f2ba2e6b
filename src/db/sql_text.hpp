#pragma once
// The SQL text the data layer writes around bound values: identifiers, field lists, orders,
// condition texts and placeholder lists. Pure functions; no database is needed to use or
// test them. Anything from outside that reaches here is checked, never trusted.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db::sql_text {

// name or name.name, letters, digits and '_'.
bool is_identifier(std::string_view s);
// `name` or `a`.`b`; call with a checked identifier.
std::string quote_identifier(std::string_view s);

std::string_view trim(std::string_view s);
std::string lower(std::string_view s);
// Pieces between separators, each trimmed (an empty text gives one empty piece).
std::vector<std::string_view> split(std::string_view s, char sep);
// Pieces between runs of white space.
std::vector<std::string_view> words(std::string_view s);

// One item of a field list as SQL: *, column, table.column, FUNC(column|*|DISTINCT column),
// each optionally followed by "[as] alias". nullopt when the item is anything else.
std::optional<std::string> field_sql(std::string_view item);
// An order list "a, b desc" as SQL ("`a`, `b` DESC"); nullopt when an item is not
// "column [asc|desc]".
std::optional<std::string> order_sql(std::string_view order);
// A group list "a, b" as SQL; nullopt when an item is not a column.
std::optional<std::string> group_sql(std::string_view columns);

// A condition text written by code may hold identifiers, operators, '?' and numbers; never
// quotes, statement separators, backslashes or comments (values go in parameters).
bool condition_text_allowed(std::string_view s);
// The text ends with a comparison operator, LIKE or IN: "fee >=" takes its value after it.
bool ends_with_operator(std::string_view s);

// A text as the database's case-insensitive collation compares it (ASCII case and trailing
// spaces ignored): keys of this form let a batched lookup find what "= ?" would find.
std::string collation_key(std::string_view s);

// "?,?,?" for n placeholders.
std::string placeholders(std::size_t n);
// The number of placeholders a list of n values is written with. Lists are padded to a few
// sizes (1, 2, 4, 8, ... 4096, then multiples of 4096), the padding repeating the last
// value, so that batched lookups of any length share a handful of statement texts.
std::size_t padded_list_size(std::size_t n);

}  // namespace db::sql_text
