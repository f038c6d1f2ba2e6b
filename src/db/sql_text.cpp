/*
 * Checks and rewrites the pieces of SQL text that callers supply, before they become part of a
 * statement. The functions share no state. The parsers for fields, order and grouping cut their
 * input with split and words, pass each name through is_identifier and return quoted SQL, or
 * nullopt when a part does not fit. The condition helpers only judge or measure, and leave
 * building the clause to the caller.
 */
#include "db/sql_text.hpp"

#include <cctype>

namespace db::sql_text {

namespace {
// The cast matters: isalnum is undefined for a negative char, which bytes above 127 can be.
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool is_plain_name(std::string_view s) { return is_identifier(s) && s.find('.') == std::string_view::npos; }
}  // namespace

bool is_identifier(std::string_view s) {
    if (s.empty()) return false;
    // True while the current dotted part has no character yet. This refuses ".a", "a..b" and,
    // through the final test, "a.".
    bool part_empty = true;
    for (char c : s) {
        if (c == '.') {
            if (part_empty) return false;
            part_empty = true;
        } else if (is_word_char(c)) {
            part_empty = false;
        } else {
            return false;
        }
    }
    return !part_empty;
}

// Turns user.id into `user`.`id`. It does not escape a backtick, so the name must have passed
// is_identifier first.
std::string quote_identifier(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 4);
    out.push_back('`');
    for (char c : s) {
        if (c == '.') out.append("`.`");
        else out.push_back(c);
    }
    out.push_back('`');
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Drops trailing spaces and case, so "Ann " and "ann" give the same key. Leading spaces still
// count.
std::string collation_key(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return lower(s);
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Runs one step past the end to emit the last piece. Empty pieces are kept: "a," gives "a" and
    // "", which is how the parsers below come to refuse a stray comma. The pieces are views into
    // s.
    for (std::size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == sep) {
            out.push_back(trim(s.substr(start, i - start)));
            start = i + 1;
        }
    return out;
}

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        std::size_t start = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

// Accepts a column or a single function call, each with an optional alias: "name nick" gives
// `name` AS `nick`, and "count(distinct x) as n" gives count(distinct x) AS `n`.
std::optional<std::string> field_sql(std::string_view item) {
    item = trim(item);
    if (item == "*") return std::string("*");
    std::string head;
    std::string_view rest;
    if (auto open = item.find('('); open != std::string_view::npos) {
        // Takes the first ")", so a nested call fails: max(abs(x)) leaves the argument "abs(x",
        // which is no identifier.
        auto close = item.find(')', open);
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view func = trim(item.substr(0, open));
        std::string_view arg = trim(item.substr(open + 1, close - open - 1));
        if (!is_plain_name(func)) return std::nullopt;
        auto aw = words(arg);
        bool ok = arg == "*" || is_identifier(arg) ||
                  (aw.size() == 2 && lower(aw[0]) == "distinct" && is_identifier(aw[1]));
        if (!ok) return std::nullopt;
        head = std::string(item.substr(0, close + 1));  // kept as written: it is the column label
        rest = item.substr(close + 1);
    } else {
        auto w = words(item);
        if (w.empty() || !is_identifier(w[0])) return std::nullopt;
        head = quote_identifier(w[0]);
        // The subtraction is valid because words returns views into item itself.
        rest = item.substr(static_cast<std::size_t>(w[0].data() + w[0].size() - item.data()));
    }
    auto w = words(rest);
    if (w.empty()) return head;
    if (w.size() == 2 && lower(w[0]) == "as" && is_plain_name(w[1])) return head + " AS " + quote_identifier(w[1]);
    if (w.size() == 1 && is_plain_name(w[0])) return head + " AS " + quote_identifier(w[0]);
    return std::nullopt;
}

// "id desc, name" gives `id` DESC, `name`. Only asc and desc may follow a column, in either case.
std::optional<std::string> order_sql(std::string_view order) {
    std::string out;
    for (auto part : split(order, ',')) {
        auto w = words(part);
        if (w.empty() || w.size() > 2 || !is_identifier(w[0])) return std::nullopt;
        std::string dir;
        if (w.size() == 2) {
            dir = lower(w[1]);
            if (dir != "asc" && dir != "desc") return std::nullopt;
        }
        if (!out.empty()) out += ", ";
        out += quote_identifier(w[0]);
        if (!dir.empty()) out += dir == "asc" ? " ASC" : " DESC";
    }
    return out;
}

std::optional<std::string> group_sql(std::string_view columns) {
    std::string out;
    for (auto part : split(columns, ',')) {
        if (!is_identifier(part)) return std::nullopt;
        if (!out.empty()) out += ", ";
        out += quote_identifier(part);
    }
    return out;
}

bool condition_text_allowed(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\'' || c == '"' || c == ';' || c == '\\' || c == '#' || c == '\0') return false;
        // Only the doubled sign is refused, so a subtraction such as "a - 1" still passes.
        if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') return false;
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') return false;
    }
    return true;
}

bool ends_with_operator(std::string_view s) {
    s = trim(s);
    static const char* ops[] = {"<=", ">=", "!=", "<>", "=", "<", ">"};
    for (const char* op : ops) {
        std::string_view o(op);
        // Something must stand before the operator, so a bare "=" does not count.
        if (s.size() > o.size() && s.substr(s.size() - o.size()) == o) return true;
    }
    auto w = words(s);
    // Two words are needed because "like" or "in" alone has no column in front of it.
    if (w.size() >= 2) {
        auto last = lower(w.back());
        if (last == "like" || last == "in") return true;
    }
    return false;
}

std::string placeholders(std::size_t n) {
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out.push_back(',');
        out.push_back('?');
    }
    return out;
}

// Rounds list sizes up so that lists of many lengths share few statement texts: 3 becomes 4, and
// 5000 becomes 8192. Powers of two serve up to 4096, and multiples of 4096 above that keep the
// padding under one step. 0 and 1 stay as they are.
std::size_t padded_list_size(std::size_t n) {
    constexpr std::size_t kStep = 4096;
    if (n <= 1) return n;
    if (n > kStep) return (n + kStep - 1) / kStep * kStep;
    std::size_t size = 1;
    while (size < n) size <<= 1;
    return size;
}

}  // namespace db::sql_text
