// The query: refinements that build the statement's text and parameters, and the reading
// and writing operations that run it.
#include <deque>
#include <map>
#include <mutex>

#include "db/sql_text.hpp"
#include "db/statement.hpp"

namespace db {

using namespace sql_text;

namespace {

// Tells a value that is bound to a '?' from the two kinds that are not: Raw is written into the
// statement as text, and a Delta only has a meaning in an UPDATE, as `col`=`col`+?.
bool is_parameter(const Value& v) {
    return !std::holds_alternative<Raw>(v.data()) && !std::holds_alternative<Value::Delta>(v.data());
}

// The columns and values of a map, in its order: the one routine every map write uses.
struct Columns {
    // names[i] belongs to values[i]. Both are copies, so a Columns must stay alive until the
    // statement has run, because the parameters are bound by address.
    std::vector<std::string> names;
    std::vector<Value> values;
};
Columns columns_of(const Map& m) {
    Columns c;
    c.names.reserve(m.size());
    c.values.reserve(m.size());
    for (const auto& [k, v] : m) {
        c.names.push_back(k);
        c.values.push_back(v);
    }
    return c;
}

// The auto-increment column of a table ("" when none), looked up once per group and table.
Result<std::string> auto_increment_column(const std::string& group, db::Tx* tx, const std::string& table) {
    // The mutex guards only the cache. It is released while the query runs, so a slow lookup does
    // not hold up other tables; two threads may then look up the same table, and both store their
    // answer under the same key. Entries stay for the life of the process, so a key column added
    // later is not noticed.
    static std::mutex m;
    static std::map<std::string, std::string> cache;
    // The newline keeps group and table apart: without a separator, "ab" with "c" and "a" with
    // "bc" would share an entry.
    std::string key = group + "\n" + table;
    {
        std::lock_guard lk(m);
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    detail::RowSet rs;
    auto st = detail::run(group, tx,
                          "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
                          "TABLE_NAME = ? AND EXTRA LIKE ?",
                          {Value(table), Value("%auto_increment%")}, &rs, nullptr);
    if (!st.ok()) return st;
    // A table without such a column is cached as "" too, so it is not asked about again. "" equals
    // no valid column name, so write_rows then leaves nothing out of its update. A failed lookup
    // has already returned and is not cached.
    std::string col = rs.rows.empty() ? std::string() : rs.rows[0][0].to_string();
    std::lock_guard lk(m);
    cache[key] = col;
    return col;
}

// A condition as a diagnostic line shows it: each '?' replaced by its value in plain text,
// a list as [a b c].
std::string printable(std::string_view pattern, const std::vector<detail::Arg>& args) {
    // For example "id in ? and age > ?" with the list 1, 2 and the value 30 gives "id in [1 2] and
    // age > 30". Values are copied to the output without being scanned again, so a '?' inside a
    // value does not use up the next argument. A '?' beyond the last argument stays as it is.
    std::string out;
    std::size_t k = 0;
    for (char ch : pattern) {
        if (ch != '?' || k >= args.size()) {
            out.push_back(ch);
            continue;
        }
        const auto& a = args[k++];
        if (!a.is_list) {
            out += a.one.to_string();
            continue;
        }
        out.push_back('[');
        for (std::size_t i = 0; i < a.list.size(); ++i) {
            if (i) out.push_back(' ');
            out += a.list[i].to_string();
        }
        out.push_back(']');
    }
    return out;
}

}  // namespace

// ================================================================ refinements

Query::Query(std::string_view table, std::string_view group, db::Tx* tx) : table_(table), group_(group), tx_(tx) {
    // A bad name does not throw: it is recorded, and the operation that runs the query returns it.
    // Later code quotes table_ without checking it again.
    if (!is_identifier(table_)) fail("db: invalid table name");
}

void Query::fail(std::string message) {
    // Only the first error is kept, since later ones are often its consequences. The chain of
    // refinements goes on after a failure, and the reading and writing operations test error_
    // before they send anything.
    if (error_.ok()) error_ = Status::Failure(std::move(message));
}

// Takes a condition in one of three forms: a bare column ("id"), a text that ends in an operator
// ("age >="), or a text with one '?' per argument. The first two are rewritten to the third, and
// then a single loop expands the placeholders into c.sql and c.args. On failure no condition is
// added, but the recorded error stops the query from running without it.
void Query::add_where(bool is_or, std::string_view cond_text, std::vector<detail::Arg> args) {
    Query& q = *this;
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
    std::string shown_pattern;  // the condition as written, for the printable form
    // A bare column takes its operator from the argument: a list gives IN, null gives IS NULL and
    // anything else gives "=". Null needs its own form because in SQL a comparison with "= NULL"
    // is not true for any row.
    if (marks == 0 && args.size() == 1 && is_identifier(text)) {
        const auto& a = args[0];
        if (a.is_list) {
            pattern = quote_identifier(text) + " IN (?)";
            shown_pattern = std::string(text) + " in ?";
        } else if (a.one.is_null()) {
            c.sql = quote_identifier(text) + " IS NULL";
            c.shown = std::string(text) + " is null";
            q.conds_.push_back(std::move(c));
            return;
        } else {
            pattern = quote_identifier(text) + " = ?";
            shown_pattern = std::string(text) + " = ?";
        }
    } else if (marks == 0 && args.size() == 1 && ends_with_operator(text)) {
        // "age >=" with 18 becomes "age >= ?", and "id in" with a list becomes "id in (?)".
        pattern = std::string(text) + (args[0].is_list ? " (?)" : " ?");
        shown_pattern = std::string(text) + " ?";
    } else if (marks != args.size()) {
        // The counts must agree, because the expansion below takes one argument for each '?'
        // without testing the bounds. A text with no '?' and no arguments passes and is used as
        // written.
        q.fail("db: condition has " + std::to_string(marks) + " placeholders for " + std::to_string(args.size()) +
               " values");
        return;
    } else {
        pattern = std::string(text);
    }
    if (shown_pattern.empty()) shown_pattern = pattern;
    // This has to come before the expansion, which moves the values out of args.
    c.shown = printable(shown_pattern, args);
    // Expand the placeholders: a list becomes its padded number of '?', a Raw value its text.
    std::size_t k = 0;
    // Walks the pattern and not c.sql, so a '?' that comes in with a Raw text is not taken for a
    // placeholder.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char ch = pattern[i];
        if (ch != '?') {
            c.sql.push_back(ch);
            continue;
        }
        auto& a = args[k++];
        if (a.is_list) {
            // Each list element gets its own '?', so an element that would have to be written as
            // text cannot be part of a list.
            for (const auto& v : a.list)
                if (!is_parameter(v)) {
                    q.fail("db: a list holds a value that is no parameter");
                    return;
                }
            std::string_view before = trim(c.sql);
            // Both "id in (?)" and "id in ?" are accepted: parentheses are added only when the
            // text before the mark does not already end in one.
            bool in_parens = !before.empty() && before.back() == '(';
            std::size_t n = padded_list_size(a.list.size());
            // An empty list becomes IN (NULL), which is true for no row, whereas IN () would be a
            // syntax error.
            std::string list = a.list.empty() ? std::string("NULL") : placeholders(n);
            c.sql += in_parens ? list : "(" + list + ")";
            for (auto& v : a.list) c.args.push_back(std::move(v));
            // Padding repeats the last value, which does not change what IN matches: 5, 7, 9 is
            // bound as 5, 7, 9, 9 to four marks. An empty list has n = 0, so back() is not reached
            // without an element.
            for (std::size_t pad = a.list.size(); pad < n; ++pad) c.args.push_back(c.args.back());
        } else if (auto r = std::get_if<Raw>(&a.one.data())) {
            c.sql.append(r->sql);
        } else if (std::holds_alternative<Value::Delta>(a.one.data())) {
            q.fail("db: Plus/Minus belong in updates, not in conditions");
            return;
        } else {
            c.sql.push_back('?');
            c.args.push_back(std::move(a.one));
        }
    }
    q.conds_.push_back(std::move(c));
}

// All the pairs form one condition joined by AND, which where_sql puts in parentheses as a unit.
// An empty map adds nothing, so a query with no other condition is still refused by Update and
// Delete.
Query Query::Where(const Map& all) && {
    Query& q = *this;
    if (all.empty()) return std::move(*this);
    Cond c;
    for (const auto& [col, v] : all) {
        if (!is_identifier(col)) {
            q.fail("db: invalid column name in condition");
            return std::move(*this);
        }
        if (!c.sql.empty()) {
            c.sql += " AND ";
            c.shown += " and ";
        }
        // As in add_where, null turns into IS NULL and binds no value.
        if (v.is_null()) {
            c.sql += quote_identifier(col) + " IS NULL";
            c.shown += col + " is null";
        } else if (auto r = std::get_if<Raw>(&v.data())) {
            c.sql += quote_identifier(col) + " = " + std::string(r->sql);
            c.shown += col + " = " + std::string(r->sql);
        } else if (std::holds_alternative<Value::Delta>(v.data())) {
            q.fail("db: Plus/Minus belong in updates, not in conditions");
            return std::move(*this);
        } else {
            c.sql += quote_identifier(col) + " = ?";
            c.shown += col + " = " + v.to_string();
            c.args.push_back(v);
        }
    }
    q.conds_.push_back(std::move(c));
    return std::move(*this);
}

Query Query::WhereContains(std::string_view column, std::string_view text) && {
    Query& q = *this;
    if (!is_identifier(column)) {
        q.fail("db: invalid column name in condition");
        return std::move(*this);
    }
    // '!' escapes the pattern's wildcards and itself; a backslash is an ordinary
    // character under this escape, whatever the server's SQL mode.
    std::string pattern = "%";
    // The text "50%" becomes the pattern "%50!%%": the outer signs are wildcards and the escaped
    // one stands for itself. An empty text gives "%%", which matches every value that is not NULL.
    for (char ch : text) {
        if (ch == '%' || ch == '_' || ch == '!') pattern.push_back('!');
        pattern.push_back(ch);
    }
    pattern.push_back('%');
    Cond c;
    c.sql = quote_identifier(column) + " LIKE ? ESCAPE '!'";
    c.shown = std::string(column) + " like %" + std::string(text) + "%";
    c.args.emplace_back(std::move(pattern));
    q.conds_.push_back(std::move(c));
    return std::move(*this);
}

// Joins the printable forms with the same and/or choice as where_sql, but without its parentheses,
// and with the values in plain text. The result is for reading and cannot be run as SQL.
std::string Query::WhereText() const {
    std::string out;
    for (const auto& c : conds_) {
        if (!out.empty()) out += c.is_or ? " or " : " and ";
        out += c.shown;
    }
    return out;
}

void Query::set_fields(std::vector<std::string_view> items) {
    Query& q = *this;
    // A new call replaces the earlier selection. Each item may itself be a comma-separated list,
    // so "id, name" and two separate items give the same fields.
    q.fields_sql_.clear();
    for (auto item : items)
        for (auto part : split(item, ',')) {
            auto sql = field_sql(part);
            if (!sql) {
                q.fail("db: invalid field");
                return;
            }
            q.fields_sql_.push_back(std::move(*sql));
        }
}

// Adds to an earlier order, so the first call sorts first and later ones break ties. An empty text
// is an error and does not mean "no order", because order_sql refuses an empty part.
Query Query::Order(std::string_view order) && {
    Query& q = *this;
    auto sql = order_sql(order);
    if (!sql) {
        q.fail("db: invalid order");
        return std::move(*this);
    }
    if (!q.order_.empty()) q.order_ += ", ";
    q.order_ += *sql;
    return std::move(*this);
}

Query Query::OrderAsc(std::string_view column) && {
    // Checked here although Order parses the text again: "a, b" with " asc" appended would be a
    // valid order over two columns, and this method takes a single one.
    if (!is_identifier(column)) {
        fail("db: invalid order");
        return std::move(*this);
    }
    return std::move(*this).Order(std::string(column) + " asc");
}

Query Query::OrderDesc(std::string_view column) && {
    if (!is_identifier(column)) {
        fail("db: invalid order");
        return std::move(*this);
    }
    return std::move(*this).Order(std::string(column) + " desc");
}

Query Query::Group(std::string_view columns) && {
    Query& q = *this;
    auto sql = group_sql(columns);
    if (!sql) {
        q.fail("db: invalid group column");
        return std::move(*this);
    }
    // Unlike Order, a second call replaces the grouping.
    q.group_by_ = *sql;
    return std::move(*this);
}

Query Query::Limit(std::int64_t count) && {
    Query& q = *this;
    // Clears an offset set by an earlier call, so that the last Limit decides on its own. A
    // negative count becomes 0, which is still a limit and reads no rows.
    q.offset_.reset();
    q.limit_ = std::max<std::int64_t>(count, 0);
    return std::move(*this);
}

Query Query::Limit(std::int64_t offset, std::int64_t count) && {
    Query& q = *this;
    q.offset_ = std::max<std::int64_t>(offset, 0);
    q.limit_ = std::max<std::int64_t>(count, 0);
    return std::move(*this);
}

Query Query::Page(std::int64_t index, std::int64_t size) && {
    if (index < 0) index = 0;
    if (size < 0) size = 0;
    // a page index from a request may be huge: stay clear of overflow
    std::int64_t offset = (size == 0 || index <= INT64_MAX / size) ? index * size : INT64_MAX;
    // Pages count from 0: Page(2, 20) skips 40 rows and reads 20. When the product would not fit,
    // the offset is INT64_MAX, which leads to an empty page and not to a wrapped-around offset.
    return std::move(*this).Limit(offset, size);
}

Query Query::LeftJoin(std::string_view table, std::string_view on) && {
    std::string_view cond = trim(on);
    if (!is_identifier(table)) {
        // A '?' is refused because the join text has no arguments of its own: it would take the
        // first value meant for the WHERE clause and shift all the others.
        fail("db: invalid table name in join");
    } else if (!condition_text_allowed(cond) || cond.find('?') != std::string_view::npos || cond.empty()) {
        fail("db: refused join condition: column names only, no values");
    } else if (!join_sql_.empty()) {
        fail("db: one joined table at most");
    } else {
        // A non-empty join_sql_ also marks the query as joined: it blocks a second join here and
        // makes check_write refuse every write.
        join_sql_ = " LEFT JOIN " + quote_identifier(table) + " ON (" + std::string(cond) + ")";
    }
    return std::move(*this);
}

Query Query::WithAll() && {
    with_all_ = true;
    return std::move(*this);
}

bool Query::reads_relation(std::string_view relation) const {
    for (const auto& r : without_)
        if (r == relation) return false;
    return true;
}

Query Query::ForUpdate() && {
    // Whether a transaction is present is tested by check_lock when the query runs, so ForUpdate
    // and Tx may be called in either order.
    for_update_ = true;
    return std::move(*this);
}

Query Query::Tx(db::Tx& tx) && {
    // Only the address is kept, so the transaction must outlive every operation run through this
    // query.
    tx_ = &tx;
    return std::move(*this);
}

Query Query::WhereIn(std::string_view column, std::vector<Value> values) && {
    // The whole vector travels as one list argument. With a plain column name add_where then takes
    // its bare-column branch and builds "`id` IN (...)", including the padding and the empty-list
    // case.
    detail::Arg a;
    a.is_list = true;
    a.list = std::move(values);
    std::vector<detail::Arg> args;
    args.push_back(std::move(a));
    add_where(false, column, std::move(args));
    return std::move(*this);
}

// Returns the clause with its leading space, or "" without conditions, and appends the address of
// each bound value to params. Values are bound by position, so call it at the point where the
// clause joins the statement: after the parameters that stand before it and ahead of those that
// follow. The addresses point into conds_, which must not change before the run.
std::string Query::where_sql(std::vector<const Value*>& params) const {
    if (conds_.empty()) return {};
    std::string out = " WHERE ";
    bool first = true;
    for (const auto& c : conds_) {
        // The and/or choice of the first condition is ignored. AND binds tighter than OR in SQL,
        // so a, or b, and c reads as a OR (b AND c).
        if (!first) out += c.is_or ? " OR " : " AND ";
        first = false;
        // The parentheses keep an OR written inside one condition from spreading to its
        // neighbours.
        out += "(" + c.sql + ")";
        for (const auto& v : c.args) params.push_back(&v);
    }
    return out;
}

std::string Query::from_sql() const { return quote_identifier(table_) + join_sql_; }

Status Query::check_write() const {
    // The recorded error comes first, so the caller sees the original cause and not a later check.
    if (!error_.ok()) return error_;
    if (!join_sql_.empty()) return Status::Failure("db: a joined query only reads");
    return {};
}

Status Query::check_lock() const {
    if (for_update_ && !tx_) return Status::Failure("db: FOR UPDATE is only meaningful inside a transaction");
    return {};
}

// ================================================================ reading

Status Query::select_into(const std::vector<std::string>& columns, detail::RowSink& sink, bool limit_one) const {
    if (!error_.ok()) return error_;
    if (auto st = check_lock(); !st.ok()) return st;
    std::string sql = "SELECT ";
    if (!fields_sql_.empty()) {
        for (std::size_t i = 0; i < fields_sql_.size(); ++i) sql += (i ? "," : "") + fields_sql_[i];
    } else if (columns.empty()) {
        sql += "*";
    } else {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (!is_identifier(columns[i])) return Status::Failure("db: invalid column name");
            sql += (i ? "," : "") + quote_identifier(columns[i]);
        }
    }
    sql += " FROM " + from_sql();
    detail::Params params;
    sql += where_sql(params);
    if (!group_by_.empty()) sql += " GROUP BY " + group_by_;
    if (!order_.empty()) sql += " ORDER BY " + order_;
    // These are named locals because params holds their addresses until the run. limit_one puts 1
    // in place of the query's own count but keeps the offset: after Limit(10, 5) it asks for LIMIT
    // 10, 1.
    const Value offset(offset_.value_or(0)), limit(limit_one ? 1 : limit_.value_or(0));
    // Tests whether a limit was set, not its size, so Limit(0) still sends a LIMIT clause.
    if (limit_ || limit_one) {
        sql += " LIMIT ?, ?";
        params.push_back(&offset);
        params.push_back(&limit);
    }
    if (for_update_) sql += " FOR UPDATE";
    return detail::run(group_, tx_, sql, params, &sink, nullptr);
}

// Runs a text that takes no parameters, with a null transaction, so it does not join one the
// caller may have open.
Status FixedRead::run(std::string_view group, detail::RowSink& sink) const {
    return detail::run(group, nullptr, sql_, detail::Params{}, &sink, nullptr);
}

Result<detail::RowSet> Query::select_rows(const std::vector<std::string>& columns, bool limit_one) const {
    detail::RowSet rs;
    detail::CollectRows sink(rs);
    if (auto st = select_into(columns, sink, limit_one); !st.ok()) return st;
    return rs;
}

Result<Row> Query::One() const {
    auto rs = select_rows({}, true);
    if (!rs.ok()) return rs.status();
    // No matching row is not a failure: the result is ok and holds a Row without columns.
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
    // Each row gets its own copy of the column names, while the values are moved out of the row
    // set.
    for (auto& r : rs->rows) {
        Row row;
        for (std::size_t i = 0; i < rs->columns.size(); ++i) row.columns.emplace_back(rs->columns[i], std::move(r[i]));
        out.push_back(std::move(row));
    }
    return out;
}

Result<Value> Query::ReadValue() const {
    auto rs = select_rows({}, true);
    if (!rs.ok()) return rs.status();
    // An empty result gives a default Value with an ok status, so the caller does not learn from
    // the status that no row matched.
    if (rs->rows.empty() || rs->rows[0].empty()) return Value();
    return rs->rows[0][0];
}

// Counts everything the conditions match. Limit and order do not enter, so a query refined with
// Page still yields the total over all pages.
Result<std::int64_t> Query::Count() const {
    if (!error_.ok()) return error_;
    if (auto st = check_lock(); !st.ok()) return st;
    std::string what = "*";
    // A single plain column is counted as COUNT(`phone`), which skips rows where it is NULL.
    // Several fields, "*", a function call or an alias fall back to COUNT(*), since they do not
    // fit inside COUNT( ).
    if (fields_sql_.size() == 1 && fields_sql_[0] != "*" && fields_sql_[0].find('(') == std::string::npos &&
        fields_sql_[0].find(" AS ") == std::string::npos)
        what = fields_sql_[0];
    detail::Params params;
    std::string sql;
    if (group_by_.empty()) {
        sql = "SELECT COUNT(" + what + ") FROM " + from_sql() + where_sql(params);
        if (for_update_) sql += " FOR UPDATE";
    } else {
        if (for_update_) return Status::Failure("db: FOR UPDATE is not available for a grouped count");
        // With grouping the result is the number of groups. COUNT(*) beside GROUP BY would return
        // one row per group, so the groups are made in a subquery and counted outside: five rows
        // in two groups give 2.
        sql = "SELECT COUNT(*) FROM (SELECT 1 FROM " + from_sql() + where_sql(params) + " GROUP BY " +
              group_by_ + ") AS grouped";
    }
    detail::RowSet rs;
    detail::CollectRows sink(rs);
    if (auto st = detail::run(group_, tx_, sql, params, &sink, nullptr); !st.ok()) return st;
    if (rs.rows.empty() || rs.rows[0].empty()) return std::int64_t{0};
    return rs.rows[0][0].to_int();
}

Result<double> Query::Sum(std::string_view column) const {
    if (!error_.ok()) return error_;
    if (auto st = check_lock(); !st.ok()) return st;
    if (!is_identifier(column)) return Status::Failure("db: invalid column name");
    detail::Params params;
    std::string sql = "SELECT SUM(" + quote_identifier(column) + ") FROM " + from_sql() + where_sql(params);
    if (for_update_) sql += " FOR UPDATE";
    detail::RowSet rs;
    detail::CollectRows sink(rs);
    if (auto st = detail::run(group_, tx_, sql, params, &sink, nullptr); !st.ok()) return st;
    if (rs.rows.empty() || rs.rows[0].empty()) return 0.0;
    return rs.rows[0][0].to_double();
}

// ================================================================ writing

Result<detail::Exec> Query::write_rows(const std::vector<std::string>& columns,
                                       const std::vector<std::vector<Value>>& rows, bool upsert) const {
    if (auto st = check_write(); !st.ok()) return st;
    if (columns.empty() || rows.empty()) return Status::Failure("db: nothing to insert");
    std::string cols;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!is_identifier(columns[i])) return Status::Failure("db: invalid column name");
        cols += (i ? "," : "") + quote_identifier(columns[i]);
    }
    std::string sql = "INSERT INTO " + quote_identifier(table_) + " (" + cols + ") VALUES ";
    detail::Params params;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // All rows share the one column list, so a shorter or longer row cannot be matched to it.
        if (rows[r].size() != columns.size()) return Status::Failure("db: row and columns differ in size");
        sql += r ? ",(" : "(";
        for (std::size_t i = 0; i < rows[r].size(); ++i) {
            if (i) sql += ",";
            const auto& v = rows[r][i];
            if (auto raw = std::get_if<Raw>(&v.data())) {
                // Raw goes in as text and adds no parameter, so marks and bound values stay equal
                // in number.
                sql += raw->sql;
            } else if (std::holds_alternative<Value::Delta>(v.data())) {
                return Status::Failure("db: Plus/Minus belong in updates");
            } else {
                sql += "?";
                params.push_back(&v);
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
            set += (set.empty() ? "" : ",") + q + "=VALUES(" + q + ")";
        }
        // Reached when the auto-increment column is the only one given. ON DUPLICATE KEY UPDATE
        // needs at least one assignment, so the column is set to itself.
        if (set.empty()) set = quote_identifier(columns[0]) + "=" + quote_identifier(columns[0]);
        sql += " ON DUPLICATE KEY UPDATE " + set;
    }
    detail::Exec exec;
    if (auto st = detail::run(group_, tx_, sql, params, nullptr, &exec); !st.ok()) return st;
    return exec;
}

Status Query::Insert(const Map& row) const {
    auto c = columns_of(row);
    // The one-row list is a temporary that lives to the end of this statement, which covers the
    // run that binds its values.
    return write_rows(c.names, {c.values}, false).status();
}

Result<std::int64_t> Query::InsertAndGetId(const Map& row) const {
    auto c = columns_of(row);
    auto r = write_rows(c.names, {c.values}, false);
    if (!r.ok()) return r.status();
    return r->insert_id;
}

Status Query::Save(const Map& row) const {
    auto c = columns_of(row);
    return write_rows(c.names, {c.values}, true).status();
}

Result<std::int64_t> Query::update_columns(const std::vector<std::string>& columns,
                                           const std::vector<Value>& values) const {
    if (auto st = check_write(); !st.ok()) return st;
    // A missing WHERE is refused, so an update cannot reach the whole table because a condition
    // was forgotten or came from an empty map.
    if (conds_.empty()) return Status::Failure("there should be WHERE condition statement for UPDATE operation");
    if (columns.empty() || columns.size() != values.size()) return Status::Failure("db: nothing to update");
    std::string sql = "UPDATE " + quote_identifier(table_) + " SET ";
    detail::Params params;
    // params keeps addresses of these values. A deque leaves its elements in place when it grows
    // at the end, while a vector could move them and leave dangling pointers.
    std::deque<Value> made;  // values made here (kept in place while bound)
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!is_identifier(columns[i])) return Status::Failure("db: invalid column name");
        auto q = quote_identifier(columns[i]);
        sql += (i ? "," : "") + q + "=";
        const auto& v = values[i];
        if (auto raw = std::get_if<Raw>(&v.data())) {
            sql += raw->sql;
        } else if (auto d = std::get_if<Value::Delta>(&v.data())) {
            // The server does the addition on the stored value, so concurrent changes add up.
            // Plus(2) on hits where id is 7 gives SET `hits`=`hits`+? WHERE (`id` = ?) with 2 and
            // 7 bound.
            sql += q + "+?";
            // Integral amounts are bound as integers, so they do not lose digits by passing
            // through a double.
            if (d->integral) made.emplace_back(d->iamount);
            else made.emplace_back(d->amount);
            params.push_back(&made.back());
        } else {
            sql += "?";
            params.push_back(&v);
        }
    }
    // The SET values are already in params, and the condition's values must follow them as their
    // marks do in the text.
    sql += where_sql(params);
    if (!order_.empty()) sql += " ORDER BY " + order_;
    if (limit_ && !offset_) {
        sql += " LIMIT ?";
        made.emplace_back(*limit_);
        params.push_back(&made.back());
    }
    detail::Exec exec;
    if (auto st = detail::run(group_, tx_, sql, params, nullptr, &exec); !st.ok()) return st;
    return exec.affected;
}

Result<std::int64_t> Query::Update(const Map& set) const {
    auto c = columns_of(set);
    return update_columns(c.names, c.values);
}

Result<std::int64_t> Query::Delete() const {
    if (auto st = check_write(); !st.ok()) return st;
    // The same guard as in update_columns: without a condition nothing is deleted.
    if (conds_.empty()) return Status::Failure("there should be WHERE condition statement for DELETE operation");
    detail::Params params;
    std::string sql = "DELETE FROM " + quote_identifier(table_) + where_sql(params);
    detail::Exec exec;
    if (auto st = detail::run(group_, tx_, sql, params, nullptr, &exec); !st.ok()) return st;
    return exec.affected;
}

Result<std::int64_t> Query::Increment(std::string_view column, const Value& amount) const {
    // Accepts only a Value that holds an integer or a double; a number held as text is refused.
    // The work goes through update_columns, so the query needs a condition here too, and the
    // result is the affected-row count and not the new value.
    const auto& d = amount.data();
    if (auto i = std::get_if<std::int64_t>(&d)) return update_columns({std::string(column)}, {Plus(*i)});
    if (auto x = std::get_if<double>(&d)) return update_columns({std::string(column)}, {Plus(*x)});
    return Status::Failure("db: Increment needs a number");
}

Result<std::int64_t> Query::Decrement(std::string_view column, const Value& amount) const {
    const auto& d = amount.data();
    // update_columns writes a Delta as `col`+?, so a decrease has to reach it as a negative
    // amount.
    if (auto i = std::get_if<std::int64_t>(&d)) return update_columns({std::string(column)}, {Minus(*i)});
    if (auto x = std::get_if<double>(&d)) return update_columns({std::string(column)}, {Minus(*x)});
    return Status::Failure("db: Decrement needs a number");
}

}  // namespace db
