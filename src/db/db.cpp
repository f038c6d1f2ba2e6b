/*
 * Turns chained query refinements into parameterised MariaDB statements and runs them on pooled
 * connections, one pool for each named group. A refinement records its SQL pieces and values in
 * the Query it returns, or the first error, which the operation at the end of the chain returns
 * before anything is sent. That operation joins the pieces, and run leases a connection, prepares
 * the text, binds the values and converts the result. Inside Transaction the same path uses the
 * one connection held for the work. A group needs init before its first query.
 */
#include "db/db.hpp"

#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <mysql.h>
#include <errmsg.h>
#include <mysqld_error.h>

#include "common/json.hpp"
#include "common/log.hpp"

namespace db {

// ================================================================ values and rows

std::int64_t Value::to_int() const {
    // Timestamps, raw SQL, deltas and NULL fall through to 0, so a 0 does not tell whether the
    // column held a number.
    if (auto p = std::get_if<std::int64_t>(&data_)) return *p;
    if (auto p = std::get_if<double>(&data_)) return common::lenient_int(boost::json::value(*p));
    if (auto p = std::get_if<std::string>(&data_)) return common::parse_int(*p);
    return 0;
}

// Text counts as far as it reads as a number: "12.5kg" gives 12.5, while "abc" and values beyond
// the range of a double, such as "1e999", give 0. Decimal columns also pass through here when run
// reads them.
double Value::to_double() const {
    if (auto p = std::get_if<double>(&data_)) return *p;
    if (auto p = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*p);
    if (auto p = std::get_if<std::string>(&data_)) {
        char* end = nullptr;
        double d = std::strtod(p->c_str(), &end);
        return (end != p->c_str() && std::isfinite(d)) ? d : 0;
    }
    return 0;
}

// A double is written in the shortest form that reads back as the same number, so 0.1 gives "0.1".
// NULL and a delta give an empty text.
std::string Value::to_string() const {
    if (auto p = std::get_if<std::string>(&data_)) return *p;
    if (auto p = std::get_if<std::int64_t>(&data_)) return std::to_string(*p);
    if (auto p = std::get_if<double>(&data_)) {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, *p);
        return std::string(buf, r.ptr);
    }
    if (auto p = std::get_if<common::Timestamp>(&data_)) return p->str();
    if (auto p = std::get_if<Raw>(&data_)) return std::string(p->sql);
    return {};
}

// An all-zero date, which MariaDB may store in place of a missing one, gives a default Timestamp
// and not an empty optional. Numbers, NULL and text that is no date give the empty optional.
common::DateTime Value::to_datetime() const {
    if (auto p = std::get_if<common::Timestamp>(&data_)) return *p;
    if (auto p = std::get_if<std::string>(&data_)) {
        if (auto t = common::Timestamp::parse(*p)) return t;
        if (p->rfind("0000-00-00", 0) == 0) return common::Timestamp{};
    }
    return std::nullopt;
}

// Raw SQL and deltas are instructions for a statement, not data, so they come out as JSON null
// just as NULL does.
boost::json::value Value::json() const {
    if (auto p = std::get_if<std::int64_t>(&data_)) return boost::json::value(*p);
    if (auto p = std::get_if<double>(&data_)) return boost::json::value(*p);
    if (auto p = std::get_if<std::string>(&data_)) return boost::json::value(*p);
    if (auto p = std::get_if<common::Timestamp>(&data_)) return boost::json::value(p->str());
    return nullptr;
}

// Values of different kinds are unequal even when they mean the same number: integer 1 is not
// equal to double 1.0. Past the index check both sides hold the same alternative, so the std::get
// calls on the other value cannot throw.
bool Value::operator==(const Value& o) const {
    if (data_.index() != o.data_.index()) return false;
    if (auto p = std::get_if<std::int64_t>(&data_)) return *p == std::get<std::int64_t>(o.data_);
    if (auto p = std::get_if<double>(&data_)) return *p == std::get<double>(o.data_);
    if (auto p = std::get_if<std::string>(&data_)) return *p == std::get<std::string>(o.data_);
    if (auto p = std::get_if<common::Timestamp>(&data_)) return *p == std::get<common::Timestamp>(o.data_);
    if (auto p = std::get_if<Raw>(&data_)) return p->sql == std::get<Raw>(o.data_).sql;
    if (auto p = std::get_if<Delta>(&data_)) return p->amount == std::get<Delta>(o.data_).amount;
    return true;  // both NULL
}

// When a join or an alias yields the same name twice, the first column wins. The pointer lasts as
// long as the row's columns stay unchanged.
const Value* Row::find(std::string_view column) const {
    for (const auto& [k, v] : columns)
        if (k == column) return &v;
    return nullptr;
}

// A missing column reads as NULL through one shared constant, so a misspelt name gives no error
// here. Use find where a missing column and a NULL one must be told apart.
const Value& Row::operator[](std::string_view column) const {
    static const Value null_value;
    auto p = find(column);
    return p ? *p : null_value;
}

boost::json::object Row::json() const {
    boost::json::object o;
    // emplace leaves an existing key alone, so of two columns with one name the first stays, as in
    // find.
    for (const auto& [k, v] : columns) o.emplace(k, v.json());
    return o;
}

boost::json::value to_json(const std::vector<Row>& rows) {
    boost::json::array a;
    a.reserve(rows.size());
    for (const auto& r : rows) a.push_back(r.json());
    return a;
}

namespace detail {

int RowSet::index(std::string_view column) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == column) return static_cast<int>(i);
    return -1;
}

// Derives a table name from the compiler's text for a template function: "[with T =
// app::ProjectInfo; ...]" is cut to "ProjectInfo" and becomes "project_info". Each capital starts
// a new word, so "ABTest" gives "a_b_test".
std::string table_of_type_name(std::string_view pretty) {
    // "... [with T = ns::RecordName; ...]"
    std::string_view name = pretty;
    if (auto p = name.find("T = "); p != std::string_view::npos) name = name.substr(p + 4);
    // The tail goes before the namespaces are stripped, since the text after ';' may hold a "::"
    // of its own that rfind would find first.
    if (auto p = name.find_first_of(";]"); p != std::string_view::npos) name = name.substr(0, p);
    if (auto p = name.rfind("::"); p != std::string_view::npos) name = name.substr(p + 2);
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (std::isupper(static_cast<unsigned char>(c))) {
            if (i > 0) out.push_back('_');
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace detail

// ================================================================ identifiers

namespace {

// The cast matters: isalnum is undefined for a negative char, which a byte of UTF-8 text is where
// char is signed.
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// name or name.name, letters, digits and '_'
bool is_identifier(std::string_view s) {
    // Every part between dots needs at least one character, so ".a", "a..b" and "a." are refused.
    // Backticks and blanks are refused too, and quote_identifier relies on that.
    if (s.empty()) return false;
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

// Puts each part between backticks of its own, so that shop.user names a table in a schema and not
// one odd name. It does not escape a backtick inside the text; callers check the name with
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

// The loop runs one step past the end so that the last piece is pushed as well. Empty pieces are
// kept: "a,,b" gives three and an empty text gives one. The callers refuse an empty piece, which
// turns a stray comma into an error.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == sep) {
            out.push_back(trim(s.substr(start, i - start)));
            start = i + 1;
        }
    return out;
}

// Runs of blanks count as one gap and no empty word comes out. The words are views into s, which
// field_sql uses to find where the first word ends.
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

// One item of a field list: *, column, FUNC(column|*), optionally "[as] alias".
std::optional<std::string> field_sql(std::string_view item) {
    // "price total" and "price as total" both give the quoted column with the quoted alias, and
    // "COUNT(id) n" gives COUNT(id) with alias n. Anything left over, as in "a b c", makes the
    // whole item invalid.
    item = trim(item);
    if (item == "*") return std::string("*");
    std::string head;
    std::string_view rest;
    if (auto open = item.find('('); open != std::string_view::npos) {
        auto close = item.find(')', open);
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view func = trim(item.substr(0, open));
        std::string_view arg = trim(item.substr(open + 1, close - open - 1));
        if (!is_identifier(func) || func.find('.') != std::string_view::npos) return std::nullopt;
        auto aw = words(arg);
        // One plain argument is all a function may take. Nested calls fail as well: in
        // "MAX(ABS(x))" the first ')' ends the argument, leaving "ABS(x", which is no identifier.
        bool ok = arg == "*" || is_identifier(arg) ||
                  (aw.size() == 2 && lower(aw[0]) == "distinct" && is_identifier(aw[1]));
        if (!ok) return std::nullopt;
        head = std::string(item.substr(0, close + 1));  // kept as written: it is the column label
        rest = item.substr(close + 1);
    } else {
        auto w = words(item);
        if (w.empty() || !is_identifier(w[0])) return std::nullopt;
        head = quote_identifier(w[0]);
        // w[0] is a view into item, so the pointer difference plus its length is the offset just
        // after the name. For "price as p" that is 5, and rest becomes " as p".
        rest = item.substr(static_cast<std::size_t>(w[0].data() + w[0].size() - item.data()));
    }
    // What follows the column or the call may only be an alias without a dot, since an alias names
    // a result column and has no table part.
    auto w = words(rest);
    if (w.empty()) return head;
    if (w.size() == 2 && lower(w[0]) == "as" && is_identifier(w[1]) && w[1].find('.') == std::string_view::npos)
        return head + " AS " + quote_identifier(w[1]);
    if (w.size() == 1 && is_identifier(w[0]) && w[0].find('.') == std::string_view::npos)
        return head + " AS " + quote_identifier(w[0]);
    return std::nullopt;
}

// A condition text written by code may hold identifiers, operators, '?' and numbers;
// never quotes, statement separators or comments (values go in parameters).
bool condition_text_allowed(std::string_view s) {
    // A single '-' or '/' passes, so arithmetic such as "a - b > ?" can be written; only the pairs
    // that open a comment are refused.
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\'' || c == '"' || c == ';' || c == '\\' || c == '#' || c == '\0') return false;
        if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') return false;
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') return false;
    }
    return true;
}

// Recognises texts such as "age >=", "name like" and "id not in", to which where_ adds the
// placeholder itself. Something must stand before the operator, so "=" or "like" alone does not
// count.
bool ends_with_operator(std::string_view s) {
    s = trim(s);
    static const char* ops[] = {"<=", ">=", "!=", "<>", "=", "<", ">"};
    for (const char* op : ops) {
        std::string_view o(op);
        if (s.size() > o.size() && s.substr(s.size() - o.size()) == o) return true;
    }
    auto w = words(s);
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

}  // namespace

// ================================================================ query refinements

Query::Query(std::string_view table, std::string_view group, db::Tx* tx)
    : table_(table), group_(group), tx_(tx) {
    // A constructor has no status to return, so a bad name is recorded and comes back from the
    // first operation run on the query.
    if (!is_identifier(table_)) fail("db: invalid table name");
}

// The first error is kept, because later ones in the same chain may only follow from it.
void Query::fail(std::string message) {
    if (error_.ok()) error_ = Status::Error(std::move(message));
}

// Builds one condition from a text and its values, in one of three forms. A bare column "id" with
// 5 becomes id = ?, and with a list id IN (...). A text ending in an operator, "age >=", gets its
// placeholder appended. Any other text must hold one '?' for each value.
Query Query::where_(bool is_or, std::string_view cond_text, std::vector<detail::Arg> args) const {
    return refine([&](Query& q) {
        std::string_view text = trim(cond_text);
        if (!condition_text_allowed(text)) {
            q.fail("db: refused condition: quotes, ';', '\\' and comments are not allowed; bind values as parameters");
            return;
        }
        Cond c;
        c.is_or = is_or;
        std::size_t marks = 0;
        for (char ch : text)
            if (ch == '?') ++marks;
        std::string pattern;
        if (marks == 0 && args.size() == 1 && is_identifier(text)) {
            const auto& a = args[0];
            if (a.is_list) pattern = quote_identifier(text) + " IN (?)";
            else if (a.one.is_null()) {
                // In SQL "= NULL" is true for no row, so a NULL value has to become IS NULL, which
                // takes no parameter.
                c.sql = quote_identifier(text) + " IS NULL";
                q.conds_.push_back(std::move(c));
                return;
            } else pattern = quote_identifier(text) + " = ?";
        } else if (marks == 0 && args.size() == 1 && ends_with_operator(text)) {
            // The list form brings its own brackets: "id in" becomes "id in (?)", and the
            // expansion below sees the '(' and adds no second pair.
            pattern = std::string(text) + (args[0].is_list ? " (?)" : " ?");
        } else if (marks != args.size()) {
            q.fail("db: condition has " + std::to_string(marks) + " placeholders for " + std::to_string(args.size()) +
                   " values");
            return;
        } else {
            pattern = std::string(text);
        }
        // Expand the placeholders: a list becomes one '?' per element, a Raw value its text.
        std::size_t k = 0;
        // The pattern has exactly as many '?' as there are values in each of the three forms, so
        // args[k++] stays in range.
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            char ch = pattern[i];
            if (ch != '?') {
                c.sql.push_back(ch);
                continue;
            }
            auto& a = args[k++];
            if (a.is_list) {
                std::string_view before = trim(c.sql);
                // Both spellings work: "id in (?)" with three values gives "id in (?,?,?)", and
                // "id in ?" gets the brackets added here.
                bool in_parens = !before.empty() && before.back() == '(';
                // An empty list cannot be written as "()", which is a syntax error. "id IN (NULL)"
                // is valid and matches no row; "id NOT IN (NULL)" matches no row either.
                std::string list = a.list.empty() ? std::string("NULL") : placeholders(a.list.size());
                c.sql += in_parens ? list : "(" + list + ")";
                for (auto& v : a.list) {
                    // Each element has a '?' of its own and must be bindable, which raw SQL and
                    // deltas are not. A NULL element may stay and is bound as NULL.
                    if (!std::holds_alternative<std::monostate>(v.data()) &&
                        (std::holds_alternative<Raw>(v.data()) || std::holds_alternative<Value::Delta>(v.data()))) {
                        q.fail("db: a list holds a value that is no parameter");
                        return;
                    }
                    c.args.push_back(std::move(v));
                }
            } else if (auto r = std::get_if<Raw>(&a.one.data())) {
                // Raw text joins the statement as written and adds nothing to c.args. The count of
                // placeholders and values stays equal as long as the raw text holds no '?' of its
                // own; run checks this before executing.
                c.sql.append(r->sql);
            } else if (std::holds_alternative<Value::Delta>(a.one.data())) {
                q.fail("db: Plus/Minus belong in updates, not in conditions");
                return;
            } else {
                c.sql.push_back('?');
                c.args.push_back(std::move(a.one));
            }
        }
        // Reached only when the whole condition was built; the early returns above leave conds_ as
        // it was and the error set.
        q.conds_.push_back(std::move(c));
    });
}

Query Query::Where(const Map& all) const {
    return refine([&](Query& q) {
        // An empty map adds no condition at all. Update and Delete then still refuse to run unless
        // another condition was given.
        if (all.empty()) return;
        Cond c;
        for (const auto& [col, v] : all) {
            if (!is_identifier(col)) {
                q.fail("db: invalid column name in condition");
                return;
            }
            // All entries go into one condition joined by AND, which where_sql later brackets as a
            // unit, so a neighbouring OR cannot split them.
            if (!c.sql.empty()) c.sql += " AND ";
            if (v.is_null()) {
                c.sql += quote_identifier(col) + " IS NULL";
            } else if (auto r = std::get_if<Raw>(&v.data())) {
                c.sql += quote_identifier(col) + " = " + std::string(r->sql);
            } else if (std::holds_alternative<Value::Delta>(v.data())) {
                q.fail("db: Plus/Minus belong in updates, not in conditions");
                return;
            } else {
                c.sql += quote_identifier(col) + " = ?";
                c.args.push_back(v);
            }
        }
        q.conds_.push_back(std::move(c));
    });
}

Query Query::fields_(std::vector<std::string_view> items) const {
    return refine([&](Query& q) {
        // A new field list replaces the earlier one, whereas Order adds to what is there.
        q.fields_sql_.clear();
        // One item may itself be a list, "id, name". The split comes before the parsing, so a
        // function with a comma between its arguments is cut apart and refused.
        for (auto item : items)
            for (auto part : split(item, ',')) {
                auto sql = field_sql(part);
                if (!sql) {
                    q.fail("db: invalid field");
                    return;
                }
                q.fields_sql_.push_back(std::move(*sql));
            }
    });
}

// Accepts names with an optional direction and nothing else: "created desc, id" passes, while an
// expression or a third word is refused. This is why an order text can go into the statement
// without parameters.
Query Query::Order(std::string_view order) const {
    return refine([&](Query& q) {
        std::string out;
        for (auto part : split(order, ',')) {
            auto w = words(part);
            bool ok = !w.empty() && w.size() <= 2 && is_identifier(w[0]);
            std::string dir;
            if (ok && w.size() == 2) {
                dir = lower(w[1]);
                ok = dir == "asc" || dir == "desc";
            }
            if (!ok) {
                q.fail("db: invalid order");
                return;
            }
            if (!out.empty()) out += ", ";
            out += quote_identifier(w[0]);
            if (!dir.empty()) out += dir == "asc" ? " ASC" : " DESC";
        }
        // Several calls add up, with earlier calls sorting first.
        if (!q.order_.empty()) q.order_ += ", ";
        q.order_ += out;
    });
}

// The name is checked before the direction is added; otherwise "a desc, b" would turn into a valid
// list of two columns once " asc" stands behind it.
Query Query::OrderAsc(std::string_view column) const {
    if (!is_identifier(column)) return refine([](Query& q) { q.fail("db: invalid order"); });
    return Order(std::string(column) + " asc");
}

Query Query::OrderDesc(std::string_view column) const {
    if (!is_identifier(column)) return refine([](Query& q) { q.fail("db: invalid order"); });
    return Order(std::string(column) + " desc");
}

Query Query::Group(std::string_view columns) const {
    return refine([&](Query& q) {
        std::string out;
        for (auto part : split(columns, ',')) {
            if (!is_identifier(part)) {
                q.fail("db: invalid group column");
                return;
            }
            if (!out.empty()) out += ", ";
            out += quote_identifier(part);
        }
        // Replaces an earlier grouping, unlike Order.
        q.group_by_ = out;
    });
}

// A count of 0 or below means no rows, not "no limit". The offset is cleared so that a plain limit
// starts again from the first row.
Query Query::Limit(std::int64_t count) const {
    return refine([&](Query& q) {
        q.offset_.reset();
        q.limit_ = std::max<std::int64_t>(count, 0);
    });
}

Query Query::Limit(std::int64_t offset, std::int64_t count) const {
    return refine([&](Query& q) {
        q.offset_ = std::max<std::int64_t>(offset, 0);
        q.limit_ = std::max<std::int64_t>(count, 0);
    });
}

// Pages count from 0: index 2 with size 20 skips 40 rows. Size 0 is tested first, which also keeps
// the division from dividing by zero. An index too large to multiply gets the largest offset,
// which lies beyond the rows of a real table.
Query Query::Page(std::int64_t index, std::int64_t size) const {
    if (index < 0) index = 0;
    if (size < 0) size = 0;
    // a page index from a request may be huge: stay clear of overflow
    std::int64_t offset = (size == 0 || index <= INT64_MAX / size) ? index * size : INT64_MAX;
    return Limit(offset, size);
}

Query Query::WithAll() const {
    return refine([](Query& q) { q.with_all_ = true; });
}

// The row locks last until the transaction ends, so this has a lasting effect only on a query that
// runs inside Transaction.
Query Query::ForUpdate() const {
    return refine([](Query& q) { q.for_update_ = true; });
}

// Only the address is kept, so the query must run while the transaction's work function is still
// running.
Query Query::Tx(db::Tx& tx) const {
    return refine([&](Query& q) { q.tx_ = &tx; });
}


// Appends the values in the order of their '?' in the text. Callers must therefore call it at the
// point where the WHERE clause enters the statement: after the values of SET and before those of
// LIMIT.
std::string Query::where_sql(std::vector<Value>& params) const {
    if (conds_.empty()) return {};
    std::string out = " WHERE ";
    bool first = true;
    for (const auto& c : conds_) {
        // The first condition's connective is not used. There is no grouping across conditions, so
        // SQL's precedence applies: (a) OR (b) AND (c) means a, or both b and c.
        if (!first) out += c.is_or ? " OR " : " AND ";
        first = false;
        out += "(" + c.sql + ")";
        for (const auto& v : c.args) params.push_back(v);
    }
    return out;
}

// ================================================================ connections

namespace {

// A plain count that orders no other memory, so relaxed access is enough.
std::atomic<std::uint64_t> g_total_statements{0};
// Kept per thread: it is right for one request only when the request stays on its thread and the
// count was reset at its start.
thread_local std::uint64_t t_request_statements = 0;

// Callers count before they send, so statements that fail are included. Preparing a statement and
// the session setup in connect are not counted.
void count_statement() {
    ++t_request_statements;
    g_total_statements.fetch_add(1, std::memory_order_relaxed);
}

// After these errors the connection cannot be used again, whether the socket is gone or client and
// server disagree about where they stand in the protocol. Other errors, such as a duplicate key,
// leave it usable.
bool is_connection_error(unsigned code) {
    switch (code) {
        case CR_CONNECTION_ERROR:
        case CR_CONN_HOST_ERROR:
        case CR_SERVER_GONE_ERROR:
        case CR_SERVER_LOST:
        case CR_COMMANDS_OUT_OF_SYNC:
        case CR_SERVER_LOST_EXTENDED:
        case CR_STMT_CLOSED:
        case CR_ERR_NET_READ:
        case CR_ERR_NET_WRITE:
        case ER_SERVER_SHUTDOWN:
        case ER_CONNECTION_KILLED:
        case ER_NET_READ_ERROR:
        case ER_NET_ERROR_ON_WRITE:
            return true;
        default:
            return false;
    }
}

// The process's current offset from UTC as '+08:00'.
std::string utc_offset() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Seconds east of UTC. The sign is taken off first so that division and remainder work on a
    // positive number: 19800 gives 5 and 30, "+05:30", and -12600 gives "-03:30".
    long off = tm.tm_gmtoff;
    char sign = off < 0 ? '-' : '+';
    off = off < 0 ? -off : off;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
    return buf;
}

// Counted for each connection, so the statements open on the server can reach this number times
// the open connections.
constexpr std::size_t kStatementCacheLimit = 512;
constexpr auto kIdleCheckAfter = std::chrono::seconds(30);

// One server connection with the statements prepared on it, which belong to this connection and
// cannot be used on another. Setting broken is how an error deep in a call tells the pool not to
// reuse the connection.
struct Conn {
    MYSQL* my = nullptr;
    std::unordered_map<std::string, MYSQL_STMT*> stmts;
    bool broken = false;
    std::uint64_t generation = 0;
    std::chrono::steady_clock::time_point last_used = std::chrono::steady_clock::now();

    ~Conn() {
        // Statements are closed while their connection still exists, and the connection last.
        for (auto& [sql, st] : stmts) mysql_stmt_close(st);
        if (my) mysql_close(my);
    }
    // Besides reporting, it sets broken when the connection was lost, so failures of the client
    // library should go through here or error_from_stmt; without that the pool would hand a dead
    // connection to the next caller.
    Status error_from_conn() {
        unsigned code = mysql_errno(my);
        if (is_connection_error(code)) broken = true;
        return Status::Error(mysql_error(my), code);
    }
    // A statement keeps its error on its own handle, so this asks the statement and not the
    // connection.
    Status error_from_stmt(MYSQL_STMT* st) {
        unsigned code = mysql_stmt_errno(st);
        if (is_connection_error(code)) broken = true;
        return Status::Error(mysql_stmt_error(st), code);
    }
    // Every statement pointer taken from this connection earlier is invalid afterwards.
    void drop_statements() {
        for (auto& [sql, st] : stmts) mysql_stmt_close(st);
        stmts.clear();
    }
};

// Lends connections to threads under one mutex and leaves the mutex for work that may wait on the
// network: connecting, checking and closing. A connection lent out is owned by the borrower alone
// and must come back through release, or its place stays taken.
class Pool {
public:
    explicit Pool(common::DatabaseConfig cfg) : cfg_(std::move(cfg)) {
        // With a size below 1 no connection could be opened and every caller would wait until its
        // time ran out.
        if (cfg_.pool_size < 1) cfg_.pool_size = 1;
    }

    Result<std::unique_ptr<Conn>> acquire() {
        std::unique_lock lk(m_);
        // Fixed once for the whole call, so wake-ups that find nothing do not lengthen the wait. A
        // negative setting counts as 0.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(cfg_.wait_timeout_ms, 0));
        for (;;) {
            // Tested on every round, since the pool may be closed while a caller waits or checks a
            // connection without the lock.
            if (closed_) return Status::Error("database pool is closed");
            if (!idle_.empty()) {
                // Taken from the back, the connection returned last, which is the least likely to
                // have been idle past the server's time-out.
                auto c = std::move(idle_.back());
                idle_.pop_back();
                // A connection idle for a while may have been closed by the server (its
                // wait_timeout, a restart): check it first and replace it when it is gone.
                if (std::chrono::steady_clock::now() - c->last_used < kIdleCheckAfter) return c;
                // The connection has left idle_ already, so no other thread can take it while the
                // check waits for the server without the lock. It still counts in open_.
                lk.unlock();
                bool alive = mysql_ping(c->my) == 0;
                lk.lock();
                if (alive) return c;
                // The place is given back under the lock and the dead connection closed outside
                // it. The next round takes another idle connection or opens a new one.
                --open_;
                lk.unlock();
                c.reset();
                lk.lock();
                continue;
            }
            if (open_ < cfg_.pool_size) {
                // The place is reserved before the lock is dropped. With a size of 10 and 9 open,
                // a second caller arriving during the connect sees 10 and waits.
                ++open_;
                // Read before connecting: if the server is found lost in the meantime, this
                // connection counts as an old one and is closed when it comes back.
                auto gen = generation_;
                lk.unlock();
                auto c = connect();
                if (!c.ok()) {
                    // The reserved place is free again, so one waiting caller is woken to try for
                    // itself.
                    lk.lock();
                    --open_;
                    cv_.notify_one();
                    return c.status();
                }
                (*c)->generation = gen;
                return std::move(*c);
            }
            // A time-out alone is not a failure. A connection may have come back or a place become
            // free at the last moment, and then the loop runs once more and takes it.
            if (cv_.wait_until(lk, deadline) == std::cv_status::timeout && idle_.empty() && open_ >= cfg_.pool_size)
                return Status::Error("no free database connection within " + std::to_string(cfg_.wait_timeout_ms) + " ms");
        }
    }

    // A broken connection is closed and its place freed; when the server went away, the idle
    // connections to it are dropped as well, so the next calls open fresh ones.
    void release(std::unique_ptr<Conn> c) {
        if (!c) return;
        // Declared outside the locked block so that the connections it collects are destroyed, and
        // thereby closed, after the mutex is released.
        std::vector<std::unique_ptr<Conn>> dropped;
        {
            std::lock_guard lk(m_);
            if (c->broken || closed_ || c->generation != generation_) {
                // Only the first broken connection of the current generation clears the idle ones.
                // If three of generation 3 come back broken, the first raises it to 4 and the
                // other two are merely closed, so fresh connections of generation 4 stay.
                if (c->broken && c->generation == generation_) {
                    ++generation_;
                    dropped = std::move(idle_);
                    idle_.clear();
                    open_ -= static_cast<int>(dropped.size());
                }
                // For the returned connection itself, on top of the idle ones. With 10 open and 4
                // of them idle, 10 - 4 - 1 leaves the 5 still lent out.
                --open_;
                dropped.push_back(std::move(c));
            } else {
                // Start of the idle time that acquire compares with kIdleCheckAfter.
                c->last_used = std::chrono::steady_clock::now();
                idle_.push_back(std::move(c));
            }
        }
        // More than one place may have become free, so every waiter looks again.
        cv_.notify_all();
        // closed outside the lock: mysql_close may wait on the network
    }

    // Closes the idle connections now. Those lent out keep working and are closed by release,
    // which sees closed_; waiting callers wake and get an error.
    void close() {
        std::vector<std::unique_ptr<Conn>> dropped;
        {
            std::lock_guard lk(m_);
            closed_ = true;
            dropped = std::move(idle_);
            idle_.clear();
            open_ -= static_cast<int>(dropped.size());
        }
        cv_.notify_all();
    }

private:
    // Runs without the pool's lock. On each failure the unique_ptr destroys the half-made
    // connection, and the handle with it; giving the place back is left to acquire.
    Result<std::unique_ptr<Conn>> connect() {
        auto c = std::make_unique<Conn>();
        c->my = mysql_init(nullptr);
        if (!c->my) return Status::Error("out of memory for a database connection");
        // In seconds. A server that stops answering thus ends in an error and does not hold the
        // thread for good.
        unsigned connect_timeout = 5, io_timeout = 60;
        // A silent reconnect would lose the prepared statements, the session settings and an open
        // transaction without anyone noticing. With it off, the loss shows up as an error and the
        // pool replaces the connection.
        my_bool reconnect = 0;
        mysql_options(c->my, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
        mysql_options(c->my, MYSQL_OPT_READ_TIMEOUT, &io_timeout);
        mysql_options(c->my, MYSQL_OPT_WRITE_TIMEOUT, &io_timeout);
        mysql_options(c->my, MYSQL_OPT_RECONNECT, &reconnect);
        mysql_options(c->my, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        if (!mysql_real_connect(c->my, cfg_.host.c_str(), cfg_.user.c_str(), cfg_.password.c_str(),
                                cfg_.name.empty() ? nullptr : cfg_.name.c_str(), static_cast<unsigned>(cfg_.port),
                                nullptr, 0)) {
            return c->error_from_conn();
        }
        // The session zone matches the process, so NOW() and TIMESTAMP columns use the same local
        // time as the code. Strict mode makes the server refuse a value that does not fit its
        // column where it would otherwise alter it.
        std::string init = "SET NAMES utf8mb4, time_zone = '" + utc_offset() +
                           "', sql_mode = 'STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION'";
        if (mysql_real_query(c->my, init.data(), init.size()) != 0) return c->error_from_conn();
        return c;
    }

    common::DatabaseConfig cfg_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<Conn>> idle_;
    // Counts idle connections, lent ones and those being opened, and stays at or below pool_size.
    int open_ = 0;
    // Raised when a connection of the current generation comes back broken; release closes any
    // connection that carries another number.
    std::uint64_t generation_ = 0;
    bool closed_ = false;
};

std::mutex g_pools_m;
// The transparent comparison lets pool_of search with a string_view without building a string.
// Pools are shared, so a call that already has one can finish after init or shutdown has removed
// it from the map.
std::map<std::string, std::shared_ptr<Pool>, std::less<>> g_pools;

std::shared_ptr<Pool> pool_of(std::string_view group) {
    std::lock_guard lk(g_pools_m);
    auto it = g_pools.find(group);
    return it == g_pools.end() ? nullptr : it->second;
}

// A connection borrowed for one call, or the connection of a transaction.
struct Lease {
    // Keeps the pool alive until the connection is back, even when the group is replaced or shut
    // down during the call.
    std::shared_ptr<Pool> pool;
    std::unique_ptr<Conn> owned;
    Conn* conn = nullptr;
    ~Lease() {
        // owned is empty when the connection belongs to a transaction, which returns it itself at
        // its end.
        if (owned) pool->release(std::move(owned));
    }
};

}  // namespace

namespace detail {
// Lives on the stack of Transaction for as long as the work runs; the Tx given to the work points
// to it.
struct TxState {
    std::shared_ptr<Pool> pool;
    std::unique_ptr<Conn> conn;
};
}  // namespace detail

namespace {

Status lease_for(std::string_view group, db::Tx* tx, Lease& lease) {
    // Inside a transaction the group name plays no part: the statement goes to the transaction's
    // own connection.
    if (tx) {
        auto* st = tx->state();
        if (!st || !st->conn) return Status::Error("the transaction has ended");
        // The transaction was lost with its connection. A fresh one from the pool would run the
        // statement outside it, so it is refused.
        if (st->conn->broken) return Status::Error("database connection lost during the transaction");
        lease.conn = st->conn.get();
        return {};
    }
    lease.pool = pool_of(group);
    if (!lease.pool) return Status::Error("database group \"" + std::string(group) + "\" is not configured");
    auto c = lease.pool->acquire();
    if (!c.ok()) return c.status();
    lease.owned = std::move(*c);
    lease.conn = lease.owned.get();
    return {};
}

// Statements are kept by their exact text, so a list of two values and one of three are two
// entries. The pointer returned stays valid until the cache is dropped, which a later call for
// this connection may do.
Result<MYSQL_STMT*> prepare(Conn& c, const std::string& sql) {
    if (auto it = c.stmts.find(sql); it != c.stmts.end()) return it->second;
    // A full cache is emptied as a whole, before the new statement exists, so the new one is not
    // closed along with the rest.
    if (c.stmts.size() >= kStatementCacheLimit) c.drop_statements();
    MYSQL_STMT* st = mysql_stmt_init(c.my);
    if (!st) return c.error_from_conn();
    if (mysql_stmt_prepare(st, sql.data(), sql.size()) != 0) {
        // The error is read before the close, since the message belongs to the statement handle.
        auto err = c.error_from_stmt(st);
        mysql_stmt_close(st);
        return err;
    }
    c.stmts.emplace(sql, st);
    return st;
}

// Decides how a fetched buffer becomes a Value. Decimals and bits arrive as text and are converted
// afterwards.
enum class ColKind { integer, real, decimal, time, bits, text };

// The library writes each row into these fields through pointers set once before the first fetch,
// so the vector holding them must not grow or move while rows are read.
struct ColBuf {
    ColKind kind = ColKind::text;
    bool is_unsigned = false;
    std::int64_t i = 0;
    double d = 0;
    MYSQL_TIME t{};
    // Text of up to 256 bytes arrives with the row; anything longer is fetched again into a string
    // of its full size.
    char small[256];
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool error = 0;
};

// Runs one statement with its parameters; fills rows when it yields a result set.
Status run(std::string_view group, db::Tx* tx, const std::string& sql, const std::vector<Value>& params,
           detail::RowSet* rows, detail::Exec* exec) {
    // Declared first and so destroyed last: the result is freed before the connection can go back
    // to the pool and to another thread.
    Lease lease;
    if (auto st = lease_for(group, tx, lease); !st.ok()) return st;
    Conn& c = *lease.conn;
    auto prepared = prepare(c, sql);
    if (!prepared.ok()) return prepared.status();
    MYSQL_STMT* st = *prepared;

    unsigned long n_params = mysql_stmt_param_count(st);
    // Binding reads one entry for each '?' in the statement, so a wrong count must stop here. A
    // '?' inside raw SQL is one way to get one.
    if (n_params != params.size()) return Status::Error("db: statement has a different number of parameters");
    std::vector<MYSQL_BIND> binds(params.size());
    // times and lengths get their full size at once because the binds keep addresses of their
    // elements, which growing would invalidate.
    std::vector<MYSQL_TIME> times(params.size());
    std::vector<unsigned long> lengths(params.size());
    // The library also reads bind fields that are not set below, so they must start as zero.
    std::memset(binds.data(), 0, sizeof(MYSQL_BIND) * binds.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        auto& b = binds[i];
        const auto& data = params[i].data();
        if (std::holds_alternative<std::monostate>(data)) {
            b.buffer_type = MYSQL_TYPE_NULL;
        } else if (auto p = std::get_if<std::int64_t>(&data)) {
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            // Binds point straight into params, without a copy, so params must stay unchanged
            // until the statement has run. The cast is needed because the struct serves input and
            // output alike; here it is only read from.
            b.buffer = const_cast<std::int64_t*>(p);
        } else if (auto p = std::get_if<double>(&data)) {
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = const_cast<double*>(p);
        } else if (auto p = std::get_if<std::string>(&data)) {
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = const_cast<char*>(p->data());
            b.buffer_length = p->size();
            lengths[i] = p->size();
            b.length = &lengths[i];
        } else if (auto p = std::get_if<common::Timestamp>(&data)) {
            auto& t = times[i];
            std::memset(&t, 0, sizeof t);
            t.year = static_cast<unsigned>(p->year);
            t.month = static_cast<unsigned>(p->month);
            t.day = static_cast<unsigned>(p->day);
            t.hour = static_cast<unsigned>(p->hour);
            t.minute = static_cast<unsigned>(p->minute);
            t.second = static_cast<unsigned>(p->second);
            t.time_type = MYSQL_TIMESTAMP_DATETIME;
            b.buffer_type = MYSQL_TYPE_DATETIME;
            b.buffer = &t;
        } else {
            // Raw SQL and deltas should have become statement text in the code that built the SQL;
            // one that arrives here has no wire form.
            return Status::Error("db: a value that is no parameter was bound");
        }
    }
    if (!binds.empty() && mysql_stmt_bind_param(st, binds.data())) return c.error_from_stmt(st);
    count_statement();
    if (mysql_stmt_execute(st) != 0) return c.error_from_stmt(st);

    MYSQL_RES* meta = mysql_stmt_result_metadata(st);
    if (!meta) {
        // No metadata means either a statement without a result set or a failure, and only the
        // error number tells which.
        if (mysql_stmt_errno(st)) return c.error_from_stmt(st);
        if (exec) {
            exec->affected = static_cast<std::int64_t>(mysql_stmt_affected_rows(st));
            // For an insert of several rows this is the id of the first one; it is 0 when no id
            // was generated.
            exec->insert_id = static_cast<std::int64_t>(mysql_stmt_insert_id(st));
        }
        return {};
    }
    std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> meta_guard(meta, mysql_free_result);
    // Frees the result on every way out, errors included. The statement stays in the cache and
    // must be ready to execute again.
    struct FreeResult {
        MYSQL_STMT* st;
        ~FreeResult() { mysql_stmt_free_result(st); }
    } free_result{st};

    // Reads the whole result into memory at once, so no rows are left pending on the connection.
    // Large queries need a limit for the same reason.
    if (mysql_stmt_store_result(st) != 0) return c.error_from_stmt(st);
    unsigned n = mysql_num_fields(meta);
    MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    std::vector<ColBuf> bufs(n);
    std::vector<MYSQL_BIND> out(n);
    std::memset(out.data(), 0, sizeof(MYSQL_BIND) * n);
    detail::RowSet local;
    // A caller that wants no rows passes null; they are then read into a local set and dropped.
    detail::RowSet& rs = rows ? *rows : local;
    rs.columns.clear();
    rs.rows.clear();
    for (unsigned i = 0; i < n; ++i) {
        rs.columns.emplace_back(fields[i].name, fields[i].name_length);
        auto& cb = bufs[i];
        auto& b = out[i];
        b.is_null = &cb.is_null;
        b.error = &cb.error;
        b.length = &cb.length;
        switch (fields[i].type) {
            case MYSQL_TYPE_TINY:
            case MYSQL_TYPE_SHORT:
            case MYSQL_TYPE_LONG:
            case MYSQL_TYPE_INT24:
            case MYSQL_TYPE_LONGLONG:
            case MYSQL_TYPE_YEAR:
                // Integers of every width are fetched as 64 bits, so one buffer serves them all.
                cb.kind = ColKind::integer;
                cb.is_unsigned = fields[i].flags & UNSIGNED_FLAG;
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &cb.i;
                b.is_unsigned = cb.is_unsigned;
                break;
            case MYSQL_TYPE_FLOAT:
            case MYSQL_TYPE_DOUBLE:
                cb.kind = ColKind::real;
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = &cb.d;
                break;
            case MYSQL_TYPE_DATE:
            case MYSQL_TYPE_DATETIME:
            case MYSQL_TYPE_TIMESTAMP:
                // A plain DATE is fetched this way too and gets the time 00:00:00.
                cb.kind = ColKind::time;
                b.buffer_type = MYSQL_TYPE_DATETIME;
                b.buffer = &cb.t;
                break;
            default:
                // The rest arrives as text, including TIME columns, which hold a duration and not
                // a moment.
                cb.kind = (fields[i].type == MYSQL_TYPE_DECIMAL || fields[i].type == MYSQL_TYPE_NEWDECIMAL)
                              ? ColKind::decimal
                              : (fields[i].type == MYSQL_TYPE_BIT ? ColKind::bits : ColKind::text);
                b.buffer_type = MYSQL_TYPE_STRING;
                b.buffer = cb.small;
                b.buffer_length = sizeof cb.small;
                break;
        }
    }
    if (n && mysql_stmt_bind_result(st, out.data())) return c.error_from_stmt(st);
    for (;;) {
        // The call may also report truncated data. That is no error here: a text longer than the
        // small buffer causes it, and its length shows below that more has to be fetched.
        int rc = mysql_stmt_fetch(st);
        if (rc == MYSQL_NO_DATA) break;
        if (rc == 1) return c.error_from_stmt(st);
        std::vector<Value> row;
        row.reserve(n);
        for (unsigned i = 0; i < n; ++i) {
            auto& cb = bufs[i];
            // Tested before any buffer is read, since for a NULL the buffer may still hold the
            // value of the row before.
            if (cb.is_null) {
                row.emplace_back();
                continue;
            }
            switch (cb.kind) {
                case ColKind::integer: row.emplace_back(cb.i); break;
                case ColKind::real: row.emplace_back(cb.d); break;
                case ColKind::time:
                    row.emplace_back(common::Timestamp{static_cast<int>(cb.t.year), static_cast<int>(cb.t.month),
                                                       static_cast<int>(cb.t.day), static_cast<int>(cb.t.hour),
                                                       static_cast<int>(cb.t.minute), static_cast<int>(cb.t.second)});
                    break;
                default: {
                    std::string text;
                    // length is the full size of the value even though only 256 bytes were stored.
                    // A text of 1000 bytes makes a string of 1000, which is filled from offset 0.
                    if (cb.length > sizeof cb.small) {
                        text.resize(cb.length);
                        MYSQL_BIND big;
                        std::memset(&big, 0, sizeof big);
                        unsigned long len = 0;
                        big.buffer_type = MYSQL_TYPE_STRING;
                        big.buffer = text.data();
                        big.buffer_length = text.size();
                        big.length = &len;
                        if (mysql_stmt_fetch_column(st, &big, i, 0) != 0) return c.error_from_stmt(st);
                    } else {
                        text.assign(cb.small, cb.length);
                    }
                    if (cb.kind == ColKind::decimal) {
                        // A decimal reaches callers as a double: "12.50" becomes 12.5.
                        row.emplace_back(Value(std::move(text)).to_double());
                    } else if (cb.kind == ColKind::bits) {
                        std::int64_t v = 0;
                        // Bits come as bytes with the highest first: 0x01 0x02 gives 1 * 256 + 2 =
                        // 258. Reading them as unsigned char keeps a byte above 127 from turning
                        // negative.
                        for (unsigned char ch : text) v = (v << 8) | ch;
                        row.emplace_back(v);
                    } else {
                        row.emplace_back(std::move(text));
                    }
                }
            }
        }
        rs.rows.push_back(std::move(row));
    }
    return {};
}

// Sends text without parameters and reads no result, so it fits only statements that return no
// rows, such as START TRANSACTION and COMMIT.
Status run_text(Conn& c, const char* sql) {
    count_statement();
    if (mysql_real_query(c.my, sql, std::strlen(sql)) != 0) return c.error_from_conn();
    return {};
}

// The auto-increment column of a table ("" when none), looked up once per group and table.
Result<std::string> auto_increment_column(const std::string& group, db::Tx* tx, const std::string& table) {
    static std::mutex m;
    // Kept for the life of the process, including the answer "none"; a change to the table's key
    // is not seen until a restart.
    static std::map<std::string, std::string> cache;
    std::string key = group + "\n" + table;
    {
        // The lock is not held during the query. Two threads may then look up the same table at
        // once, and both store the same answer.
        std::lock_guard lk(m);
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    detail::RowSet rs;
    // Given the transaction, the lookup runs on its connection and does not need a second one from
    // the pool, which might have none free.
    auto st = run(group, tx,
                  "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
                  "TABLE_NAME = ? AND EXTRA LIKE ?",
                  {Value(table), Value("%auto_increment%")}, &rs, nullptr);
    if (!st.ok()) return st;
    std::string col = rs.rows.empty() ? std::string() : rs.rows[0][0].to_string();
    std::lock_guard lk(m);
    cache[key] = col;
    return col;
}

}  // namespace

// ================================================================ query operations

Result<detail::RowSet> Query::select_rows(const std::vector<std::string>& columns) const {
    // Chooses the columns in this order: those set on the query, those the caller passes, then *.
    // The clauses must follow in SQL's order, and their values are added in the same order.
    if (!error_.ok()) return error_;
    std::string sql = "SELECT ";
    if (!fields_sql_.empty()) {
        for (std::size_t i = 0; i < fields_sql_.size(); ++i) sql += (i ? "," : "") + fields_sql_[i];
    } else if (columns.empty()) {
        sql += "*";
    } else {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (!is_identifier(columns[i])) return Status::Error("db: invalid column name");
            sql += (i ? "," : "") + quote_identifier(columns[i]);
        }
    }
    sql += " FROM " + quote_identifier(table_);
    std::vector<Value> params;
    sql += where_sql(params);
    if (!group_by_.empty()) sql += " GROUP BY " + group_by_;
    if (!order_.empty()) sql += " ORDER BY " + order_;
    if (limit_) {
        // Offset first, then count. Both are parameters, so all pages of a list share one prepared
        // statement.
        sql += " LIMIT ?, ?";
        params.emplace_back(offset_.value_or(0));
        params.emplace_back(*limit_);
    }
    if (for_update_) sql += " FOR UPDATE";
    detail::RowSet rs;
    if (auto st = run(group_, tx_, sql, params, &rs, nullptr); !st.ok()) return st;
    return rs;
}

// Works on a copy, so the limit of 1 does not stick to the caller's query; an offset set earlier
// still applies. No match is not an error: the Row is empty and each column reads as NULL.
Result<Row> Query::One() const {
    Query q(*this);
    q.limit_ = 1;
    auto rs = q.select_rows({});
    if (!rs.ok()) return rs.status();
    Row row;
    if (!rs->rows.empty())
        for (std::size_t i = 0; i < rs->columns.size(); ++i)
            row.columns.emplace_back(rs->columns[i], std::move(rs->rows[0][i]));
    return row;
}

Result<std::vector<Row>> Query::All() const {
    auto rs = select_rows({});
    if (!rs.ok()) return rs.status();
    std::vector<Row> out;
    out.reserve(rs->rows.size());
    for (auto& r : rs->rows) {
        Row row;
        for (std::size_t i = 0; i < rs->columns.size(); ++i) row.columns.emplace_back(rs->columns[i], std::move(r[i]));
        out.push_back(std::move(row));
    }
    return out;
}

// No row and a NULL column both give a NULL value, so the caller cannot tell them apart.
Result<Value> Query::ReadValue() const {
    Query q(*this);
    q.limit_ = 1;
    auto rs = q.select_rows({});
    if (!rs.ok()) return rs.status();
    if (rs->rows.empty() || rs->rows[0].empty()) return Value();
    return rs->rows[0][0];
}

Result<std::int64_t> Query::Count() const {
    if (!error_.ok()) return error_;
    std::string what = "*";
    // One plain column gives COUNT(column), which skips rows where it is NULL. With *, several
    // fields, a function or an alias, all matching rows are counted.
    if (fields_sql_.size() == 1 && fields_sql_[0] != "*" && fields_sql_[0].find('(') == std::string::npos &&
        fields_sql_[0].find(" AS ") == std::string::npos)
        what = fields_sql_[0];
    std::vector<Value> params;
    std::string sql;
    if (group_by_.empty()) {
        sql = "SELECT COUNT(" + what + ") FROM " + quote_identifier(table_) + where_sql(params);
        if (for_update_) sql += " FOR UPDATE";
    } else {
        // Counts the groups: five rows in two groups give 2. A COUNT(*) beside GROUP BY would
        // instead return one row per group with that group's size.
        sql = "SELECT COUNT(*) FROM (SELECT 1 FROM " + quote_identifier(table_) + where_sql(params) + " GROUP BY " +
              group_by_ + ") AS grouped";
    }
    detail::RowSet rs;
    if (auto st = run(group_, tx_, sql, params, &rs, nullptr); !st.ok()) return st;
    if (rs.rows.empty() || rs.rows[0].empty()) return std::int64_t{0};
    return rs.rows[0][0].to_int();
}

// SUM over no rows is NULL in SQL, which to_double turns into 0.
Result<double> Query::Sum(std::string_view column) const {
    if (!error_.ok()) return error_;
    if (!is_identifier(column)) return Status::Error("db: invalid column name");
    std::vector<Value> params;
    std::string sql = "SELECT SUM(" + quote_identifier(column) + ") FROM " + quote_identifier(table_) + where_sql(params);
    detail::RowSet rs;
    if (auto st = run(group_, tx_, sql, params, &rs, nullptr); !st.ok()) return st;
    if (rs.rows.empty() || rs.rows[0].empty()) return 0.0;
    return rs.rows[0][0].to_double();
}

// Writes all rows in one statement, so they share one column list and each row must have a value
// for every column.
Result<detail::Exec> Query::write_rows(const std::vector<std::string>& columns,
                                       const std::vector<std::vector<Value>>& rows, bool upsert) const {
    if (!error_.ok()) return error_;
    if (columns.empty() || rows.empty()) return Status::Error("db: nothing to insert");
    std::string cols;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!is_identifier(columns[i])) return Status::Error("db: invalid column name");
        cols += (i ? "," : "") + quote_identifier(columns[i]);
    }
    std::string sql = "INSERT INTO " + quote_identifier(table_) + " (" + cols + ") VALUES ";
    std::vector<Value> params;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].size() != columns.size()) return Status::Error("db: row and columns differ in size");
        sql += r ? ",(" : "(";
        for (std::size_t i = 0; i < rows[r].size(); ++i) {
            if (i) sql += ",";
            const auto& v = rows[r][i];
            if (auto raw = std::get_if<Raw>(&v.data())) {
                // A value such as NOW() becomes part of the text and adds no parameter, so params
                // holds only the values that have a '?'.
                sql += raw->sql;
            } else if (std::holds_alternative<Value::Delta>(v.data())) {
                return Status::Error("db: Plus/Minus belong in updates");
            } else {
                sql += "?";
                params.push_back(v);
            }
        }
        sql += ")";
    }
    if (upsert) {
        // The auto-increment key is left out of the update: a record saved with id 0 that
        // meets an existing row through a unique key keeps that row's id.
        auto auto_col = auto_increment_column(group_, tx_, table_);
        if (!auto_col.ok()) return auto_col.status();
        std::string set;
        for (const auto& c : columns) {
            if (c == *auto_col) continue;
            auto q = quote_identifier(c);
            // VALUES(column) is the value the insert would have stored, so nothing needs to be
            // bound a second time and each of several rows updates with its own data.
            set += (set.empty() ? "" : ",") + q + "=VALUES(" + q + ")";
        }
        // When only the auto-increment column was given, nothing is left to update, yet the clause
        // may not be empty. Setting a column to itself changes nothing.
        if (set.empty()) set = quote_identifier(columns[0]) + "=" + quote_identifier(columns[0]);
        sql += " ON DUPLICATE KEY UPDATE " + set;
    }
    detail::Exec exec;
    if (auto st = run(group_, tx_, sql, params, nullptr, &exec); !st.ok()) return st;
    return exec;
}

Status Query::Insert(const Map& row) const {
    std::vector<std::string> cols;
    std::vector<Value> vals;
    // Names and values are filled in one pass, so the two lists stay in step.
    for (const auto& [k, v] : row) {
        cols.push_back(k);
        vals.push_back(v);
    }
    return write_rows(cols, {vals}, false).status();
}

Result<std::int64_t> Query::InsertAndGetId(const Map& row) const {
    std::vector<std::string> cols;
    std::vector<Value> vals;
    for (const auto& [k, v] : row) {
        cols.push_back(k);
        vals.push_back(v);
    }
    auto r = write_rows(cols, {vals}, false);
    if (!r.ok()) return r.status();
    // The id is 0 when the table has no auto-increment column.
    return r->insert_id;
}

// Inserts the row, or, when it meets an existing one through a primary or unique key, overwrites
// the given columns of that row. Columns not in the map keep their values.
Status Query::Save(const Map& row) const {
    std::vector<std::string> cols;
    std::vector<Value> vals;
    for (const auto& [k, v] : row) {
        cols.push_back(k);
        vals.push_back(v);
    }
    return write_rows(cols, {vals}, true).status();
}

Result<std::int64_t> Query::update_columns(const std::vector<std::string>& columns,
                                           const std::vector<Value>& values) const {
    if (!error_.ok()) return error_;
    // Without this check a forgotten condition would rewrite the whole table.
    if (conds_.empty()) return Status::Error("there should be WHERE condition statement for UPDATE operation");
    if (columns.empty() || columns.size() != values.size()) return Status::Error("db: nothing to update");
    std::string sql = "UPDATE " + quote_identifier(table_) + " SET ";
    std::vector<Value> params;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!is_identifier(columns[i])) return Status::Error("db: invalid column name");
        auto q = quote_identifier(columns[i]);
        sql += (i ? "," : "") + q + "=";
        const auto& v = values[i];
        if (auto raw = std::get_if<Raw>(&v.data())) {
            sql += raw->sql;
        } else if (auto d = std::get_if<Value::Delta>(&v.data())) {
            // The server adds to the current value, so two changes at the same time both count.
            // Reading the value first and writing back the sum could lose one of them.
            sql += q + "+?";
            // A whole amount is bound as an integer, so large counters do not pass through a
            // double and lose digits.
            if (d->integral) params.emplace_back(d->iamount);
            else params.emplace_back(d->amount);
        } else {
            sql += "?";
            params.push_back(v);
        }
    }
    // Only now, since the values of SET must come before those of WHERE in params.
    sql += where_sql(params);
    // Together with a limit, the order decides which of the matching rows are changed.
    if (!order_.empty()) sql += " ORDER BY " + order_;
    if (limit_ && !offset_) {
        sql += " LIMIT ?";
        params.emplace_back(*limit_);
    }
    detail::Exec exec;
    if (auto st = run(group_, tx_, sql, params, nullptr, &exec); !st.ok()) return st;
    // The server counts rows it really changed, because the connection does not ask for matched
    // rows. An update that writes the values already there returns 0, so 0 does not prove that no
    // row matched.
    return exec.affected;
}

Result<std::int64_t> Query::Update(const Map& set) const {
    std::vector<std::string> cols;
    std::vector<Value> vals;
    for (const auto& [k, v] : set) {
        cols.push_back(k);
        vals.push_back(v);
    }
    return update_columns(cols, vals);
}

Result<std::int64_t> Query::Delete() const {
    if (!error_.ok()) return error_;
    // As for updates: without a condition every row would go.
    if (conds_.empty()) return Status::Error("there should be WHERE condition statement for DELETE operation");
    std::vector<Value> params;
    std::string sql = "DELETE FROM " + quote_identifier(table_) + where_sql(params);
    detail::Exec exec;
    if (auto st = run(group_, tx_, sql, params, nullptr, &exec); !st.ok()) return st;
    return exec.affected;
}

// Takes only the two number kinds; a number held as text is refused. It runs as an update, so the
// query needs a condition here as well.
Result<std::int64_t> Query::Increment(std::string_view column, const Value& amount) const {
    const auto& d = amount.data();
    if (auto i = std::get_if<std::int64_t>(&d)) return update_columns({std::string(column)}, {Plus(*i)});
    if (auto x = std::get_if<double>(&d)) return update_columns({std::string(column)}, {Plus(*x)});
    return Status::Error("db: Increment needs a number");
}

Result<std::int64_t> Query::Decrement(std::string_view column, const Value& amount) const {
    const auto& d = amount.data();
    if (auto i = std::get_if<std::int64_t>(&d)) return update_columns({std::string(column)}, {Minus(*i)});
    if (auto x = std::get_if<double>(&d)) return update_columns({std::string(column)}, {Minus(*x)});
    return Status::Error("db: Decrement needs a number");
}

// ================================================================ pool, counters, transactions

void init(const common::DatabaseConfig& cfg, std::string_view group) {
    // The library's setup must not run in two threads at once and must come before its other
    // calls, so it is done once however many groups are opened.
    static std::once_flag lib_once;
    std::call_once(lib_once, [] { mysql_library_init(0, nullptr, nullptr); });
    // Opens no connection yet. A wrong host or password therefore shows at the first query or ping
    // and not here.
    auto pool = std::make_shared<Pool>(cfg);
    std::shared_ptr<Pool> old;
    {
        std::lock_guard lk(g_pools_m);
        auto& slot = g_pools[std::string(group)];
        // An earlier pool of the same name is taken out under the lock and closed after it, so
        // other groups need not wait for its connections to close.
        old = std::move(slot);
        slot = std::move(pool);
    }
    if (old) old->close();
}

void shutdown() {
    std::map<std::string, std::shared_ptr<Pool>, std::less<>> pools;
    {
        std::lock_guard lk(g_pools_m);
        // Emptying the map first makes new calls fail as not configured; the pools are then closed
        // without holding the lock.
        pools.swap(g_pools);
    }
    for (auto& [name, p] : pools) p->close();
}

// Borrows a connection as a query does, so it also fails when the pool is exhausted or the server
// cannot be reached.
Status ping(std::string_view group) {
    Lease lease;
    if (auto st = lease_for(group, nullptr, lease); !st.ok()) return st;
    count_statement();
    if (mysql_ping(lease.conn->my) != 0) return lease.conn->error_from_conn();
    return {};
}

std::uint64_t request_statement_count() { return t_request_statements; }
void reset_request_statement_count() { t_request_statements = 0; }
std::uint64_t total_statement_count() { return g_total_statements.load(std::memory_order_relaxed); }

Status Transaction(std::string_view group, const std::function<Status(Tx&)>& work) {
    detail::TxState state;
    state.pool = pool_of(group);
    if (!state.pool) return Status::Error("database group \"" + std::string(group) + "\" is not configured");
    auto c = state.pool->acquire();
    if (!c.ok()) return c.status();
    state.conn = std::move(*c);
    // Returns the connection on every way out. It is declared after state and so runs while state
    // still exists.
    struct Release {
        detail::TxState& s;
        ~Release() {
            if (s.conn) s.pool->release(std::move(s.conn));
        }
    } release{state};

    if (auto st = run_text(*state.conn, "START TRANSACTION"); !st.ok()) return st;
    Tx tx(&state, std::string(group));
    Status result;
    // An exception from the work counts as a failure: it becomes a status, the transaction is
    // rolled back and nothing is thrown on to the caller.
    try {
        result = work(tx);
    } catch (const std::exception& e) {
        result = Status::Error(std::string("transaction aborted: ") + e.what());
    } catch (...) {
        result = Status::Error("transaction aborted by an unknown exception");
    }
    if (result.ok()) {
        // The work may report success after ignoring a failed statement. With the connection gone
        // the server drops the transaction, so this must not pass for a commit.
        if (state.conn->broken) return Status::Error("database connection lost during the transaction");
        if (auto st = run_text(*state.conn, "COMMIT"); !st.ok()) {
            // Ends the transaction before the connection goes back to the pool, where its locks
            // would otherwise meet the next user. If the connection was lost during COMMIT, the
            // caller cannot know whether it took effect.
            if (!state.conn->broken) run_text(*state.conn, "ROLLBACK");
            return st;
        }
        return {};
    }
    // On a lost connection there is nothing to send; the server undoes the work when the session
    // ends.
    if (!state.conn->broken) {
        // A failed rollback is only logged, so the caller still gets the error that made the work
        // fail.
        if (auto st = run_text(*state.conn, "ROLLBACK"); !st.ok())
            common::server_log().error("db: rollback failed: {}", st.message());
    }
    return result;
}

}  // namespace db
