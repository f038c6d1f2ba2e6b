#pragma once
// Data access: a pool of MariaDB connections per group ("default"), a prepared-statement
// cache per connection, a query builder, transactions and record mapping.
//
// The files of src/db/: value.cpp (values and rows), sql_text (identifier, field, order and
// condition texts: pure functions), query.cpp (refinements and operations), statement
// (bind, execute, fetch), connection.hpp and pool.cpp (pools, statement caches, counters),
// transaction.cpp, mapping.hpp (records <-> rows, relations).
//
// Every value reaches the server as a bound parameter of a prepared statement. Column,
// table, field and order names are identifiers written into the SQL text: they are checked
// (letters, digits, '_', '.', and "col asc|desc" for orders) and anything else is refused
// with an error, so request text can never become SQL. Condition texts come from code; they
// are refused when they hold quotes, ';', '\\' or comments (values belong in parameters).
//
// Usage (errors are return values, never exceptions). There is one query type and it is
// immutable: each refinement returns a new query ([[nodiscard]]), so a base query can be
// refined into several branches. Each table has one access path: a table that has a
// data-access object (src/app/dao) is reached only through it (dao::X.Ctx(), and in a
// transaction dao::X.Ctx().Tx(tx)); db::Table<Rec>() and tx.Table<Rec>() are for the tables
// without one (some dictionaries, products, files and strategies), by their one table
// record of src/app/model.
//
//   const auto& c = dao::BrovikTaskInfo.Columns;
//   auto base = dao::BrovikTaskInfo.Ctx().Where(c.TalentId, talent_id);
//   auto n = base.Where("task_stage <= ?", 2).Count();          // db::Result<std::int64_t>
//   if (!n.ok()) return model::Fail(-1, n.message());
//   std::optional<std::vector<model::BrovikTaskInfo>> list;    // no row -> stays nullopt (null)
//   if (auto err = base.Where("task_stage >= ? and task_stage <= ?", 4, 14)
//                      .Order("updated_at desc").Page(idx, cnt).Scan(list); !err.ok())
//       return model::Fail(-2, err.message());
//
//   // a list bound to one placeholder expands: "id in (?)" -> "id in (?,?,?,?)", padded to a
//   // few fixed sizes with its last value, so lists of any length share a few statements
//   base.Where("id in (?)", std::vector<std::int64_t>{1, 2, 3});
//
//   // one row into an existing record: no row -> record untouched, err.no_rows()
//   model::ProjectInfo p;
//   if (auto err = dao::ProjectInfo.Ctx().Where("project_id", id).Scan(p); !err.ok()) ...
//   // one row into an empty optional: no row -> stays empty, no error
//   std::optional<model::ProjectInfo> maybe;
//   dao::ProjectInfo.Ctx().Where("project_id", id).WithAll().Scan(maybe);  // + relations
//
//   dao::BrovvikMessageInfo.Ctx().Insert(msg);                             // record
//   auto id = db::Table<model::X>().InsertAndGetId(db::Map{{"name", "x"}}); // Result<int64>
//   q.Where("id", id).Update(db::Map{{"is_readed", 1}, {"read_at", now}}); // Result<affected>
//   dao::BrovvikTalentBank.Ctx().Save(bank);            // INSERT .. ON DUPLICATE KEY UPDATE
//   q.Where("project_id", pid).Increment("apply_num", 1);
//   q.Where("id", tid).Update(db::Map{{"apply_num", db::Raw("apply_num+1")},
//                                     {"withdrawing", db::Plus(amount)},     // col = col + ?
//                                     {"canwithdraw", db::Minus(amount)}});  // col = col - ?
//
//   // transaction: commit when work returns ok, roll back on an error or an exception;
//   // ForUpdate() locks the rows it reads until the transaction ends
//   db::Status st = db::Transaction([&](db::Tx& tx) -> db::Status {
//       std::optional<model::ProjectInfo> project;
//       if (auto r = dao::ProjectInfo.Ctx().Tx(tx).Where("project_id", pid).ForUpdate().Scan(project); !r.ok())
//           return r;
//       if (auto r = dao::BrovikTaskInfo.Ctx().Tx(tx).Insert(task); !r.ok()) return r;
//       return dao::ProjectInfo.Ctx().Tx(tx).Where("project_id", pid)
//                  .Increment("apply_num", 1).status();
//   });
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <boost/pfr.hpp>
#include <boost/json.hpp>

#include "common/config.hpp"
#include "common/datetime.hpp"
#include "common/record.hpp"

namespace db {

// ---------------------------------------------------------------- errors

// The text an answer carries for a failure of the database (Status::Failure).
inline constexpr std::string_view kDatabaseError = "database error";

class [[nodiscard]] Status {
public:
    enum class Kind { ok, no_rows, error };
    Status() = default;
    // A failure told in a text of this system's own, which an answer may carry (a service
    // operation ending its transaction's work, for one).
    static Status Error(std::string message, unsigned code = 0) {
        Status s;
        s.kind_ = Kind::error;
        s.message_ = std::move(message);
        s.code_ = code;
        return s;
    }
    // A failure of the database or of the data layer (the server's or the client library's
    // error, a pool or a transaction that failed). Its text may name tables, constraints,
    // values or SQL: message() is kDatabaseError, detail() the full text, and the full text
    // is written to the server log here, once.
    static Status Failure(std::string detail, unsigned code = 0);
    // The same, for a failure its maker logs itself (a pool's failures to connect, logged
    // when they start and then at most once a minute).
    static Status UnloggedFailure(std::string detail, unsigned code = 0);
    static Status NoRows() {
        Status s;
        s.kind_ = Kind::no_rows;
        s.message_ = "sql: no rows in result set";
        return s;
    }
    bool ok() const { return kind_ == Kind::ok; }
    bool no_rows() const { return kind_ == Kind::no_rows; }
    // The text an answer may carry ("" when ok): the system's own text, the no-rows text,
    // or kDatabaseError for a failure of the database.
    const std::string& message() const { return message_; }
    // The full text, for logs: the database's own error text of a failure of the database,
    // else the same as message().
    const std::string& detail() const { return detail_.empty() ? message_ : detail_; }
    // The MariaDB error number when the error came from the server or client library, else 0.
    unsigned code() const { return code_; }
    // An insert or update met a unique key that is taken (a made id that collided).
    bool duplicate_key() const;
    // Equal kinds and texts: `err == db::ErrNoRows`.
    bool operator==(const Status& o) const { return kind_ == o.kind_ && message_ == o.message_ && detail_ == o.detail_; }
    // So that `return q.Update(m).status();` and `return st;` read alike.
    const Status& status() const { return *this; }

private:
    Kind kind_ = Kind::ok;
    std::string message_;
    std::string detail_;  // empty unless it differs from message_
    unsigned code_ = 0;
};

// "sql: no rows in result set": reading one row into an existing record found nothing.
inline const Status ErrNoRows = Status::NoRows();

// A value and the status of the call that produced it.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T v) : value_(std::move(v)) {}
    Result(Status s) : status_(std::move(s)) {}
    bool ok() const { return status_.ok(); }
    bool no_rows() const { return status_.no_rows(); }
    const std::string& message() const { return status_.message(); }
    const std::string& detail() const { return status_.detail(); }
    const Status& status() const { return status_; }
    const T& value() const { return value_; }
    T& value() { return value_; }
    const T& operator*() const { return value_; }
    T& operator*() { return value_; }
    const T* operator->() const { return &value_; }

private:
    T value_{};
    Status status_;
};

// ---------------------------------------------------------------- values

// SQL text written into a statement unchanged. Only from string literals in code.
struct Raw {
    template <std::size_t N>
    consteval Raw(const char (&s)[N]) : sql(s, N - 1) {}
    std::string_view sql;
};

// A value for a bound parameter, or a value read from a row.
class Value {
public:
    struct Delta {  // "col = col + ?" in updates (Plus / Minus)
        double amount;
        bool integral;
        std::int64_t iamount;
    };
    using Data = std::variant<std::monostate, std::int64_t, double, std::string, common::Timestamp, Raw, Delta>;

    Value() = default;  // NULL
    Value(std::nullptr_t) {}
    Value(std::nullopt_t) {}
    template <class T>
        requires std::is_arithmetic_v<T>
    Value(T v) {
        if constexpr (std::is_floating_point_v<T>) data_ = static_cast<double>(v);
        else data_ = static_cast<std::int64_t>(v);
    }
    Value(const char* s) : data_(std::string(s)) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(const common::Timestamp& t) : data_(t) {}
    Value(Raw r) : data_(r) {}
    Value(Delta d) : data_(d) {}
    template <class T>
    Value(const std::optional<T>& o) {
        if (o) *this = Value(*o);
    }

    bool is_null() const { return std::holds_alternative<std::monostate>(data_); }
    const Data& data() const { return data_; }

    // Lenient readers: NULL reads as 0 / "" / nullopt; numbers given as text are parsed.
    std::int64_t to_int() const;
    double to_double() const;
    std::string to_string() const;
    common::DateTime to_datetime() const;
    // null, number, text, or a time stamp as common::to_json writes it.
    boost::json::value json() const;

    bool operator==(const Value& o) const;

private:
    Data data_;
};

// "col = col + amount" / "col = col - amount" as the value of an update map.
template <class T>
    requires std::is_arithmetic_v<T>
Value Plus(T amount) {
    return Value(Value::Delta{static_cast<double>(amount), std::is_integral_v<T>, static_cast<std::int64_t>(amount)});
}
template <class T>
    requires std::is_arithmetic_v<T>
Value Minus(T amount) {
    return Plus(-amount);
}

// Column -> value, in the order given (used for conditions, inserts and updates).
using Map = std::vector<std::pair<std::string, Value>>;

// One row read as columns -> values, in the order of the result set.
class Row {
public:
    std::vector<std::pair<std::string, Value>> columns;

    bool empty() const { return columns.empty(); }
    const Value* find(std::string_view column) const;
    // NULL when the column is absent.
    const Value& operator[](std::string_view column) const;
    boost::json::object json() const;
};
boost::json::value to_json(const std::vector<Row>& rows);

// ---------------------------------------------------------------- pool and counters

// Opens the pool of a group (connections are made when first needed). Call once at start-up.
void init(const common::DatabaseConfig& cfg, std::string_view group = "default");
// Closes every pool; queries afterwards fail with an error.
void shutdown();
// One SELECT 1 on a pooled connection; ok when the database answers it.
Status ping(std::string_view group = "default");

// The state of a group's pool: its size (connections at most), connections open, in use
// (lent out), and how many times a caller had to wait for a free one since start.
struct PoolStats {
    int size = 0, open = 0, in_use = 0;
    std::uint64_t waits = 0;
};
// Every configured group with its pool's state.
std::vector<std::pair<std::string, PoolStats>> pool_stats();

// Statements sent on this thread since the last reset (the server resets it per request):
// every query statement, plus START TRANSACTION / COMMIT / ROLLBACK and the one-time lookup
// of a table's auto-increment key before its first Save.
std::uint64_t request_statement_count();
void reset_request_statement_count();

// ---------------------------------------------------------------- queries

class Tx;
class Query;

namespace detail {
struct TxState;
struct RowSet {
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows;
};
// One value of a fetched row, read where the connection fetched it: a text is a view of
// the fetch buffer, valid until the next row. DECIMAL columns read as numbers, BIT columns
// as integers (as Value does).
struct Cell {
    enum class Kind : unsigned char { null, integer, real, text, time };
    Kind kind = Kind::null;
    std::int64_t i = 0;
    double d = 0;
    std::string_view s;
    common::Timestamp t{};
    // The Value this cell stands for (a copy of its text).
    Value value() const;
};
// What the readers of Value give for cell.value(), without making it.
std::int64_t cell_int(const Cell& c);
double cell_double(const Cell& c);
void cell_text(const Cell& c, std::string& out);
common::DateTime cell_datetime(const Cell& c);
boost::json::value cell_json(const Cell& c);
// Receives the rows of a read: the column names once, then each row's cells, one per
// column (valid during the call only).
class RowSink {
public:
    virtual void columns(const std::vector<std::string_view>& names) = 0;
    virtual void row(const std::vector<Cell>& cells) = 0;

protected:
    ~RowSink() = default;
};
struct Exec {
    std::int64_t affected = 0;
    std::int64_t insert_id = 0;
};
// A bound argument of a condition: one value or a list (expanded in place of its '?').
struct Arg {
    std::vector<Value> list;
    Value one;
    bool is_list = false;
};
template <class T>
struct is_list_arg : std::false_type {};
template <class T, class A>
struct is_list_arg<std::vector<T, A>> : std::bool_constant<!std::is_same_v<T, char>> {};
template <class T>
Arg to_arg(const T& v) {
    Arg a;
    if constexpr (is_list_arg<std::remove_cvref_t<T>>::value) {
        a.is_list = true;
        a.list.reserve(v.size());
        for (const auto& e : v) a.list.emplace_back(e);
    } else {
        a.one = Value(v);
    }
    return a;
}
std::string table_of_type_name(std::string_view type_name);
template <class T>
constexpr std::string_view raw_type_name() {
    return __PRETTY_FUNCTION__;
}
}  // namespace detail

// The table of a record: its table_name, else the table of its table_record (an answer
// record), else its type name in snake case (InfoTalentAgeBracket -> info_talent_age_bracket).
template <class Rec>
std::string table_of() {
    if constexpr (common::has_table_name<Rec>::value) return std::string(Rec::table_name);
    else if constexpr (common::has_table_record<Rec>::value) return table_of<typename Rec::table_record>();
    else return detail::table_of_type_name(detail::raw_type_name<Rec>());
}

class Query {
public:
    // ---- refinements: every refinement returns a new query and leaves this one unchanged,
    //      so a base query can be refined into several branches. A refinement of a query
    //      that is going away (a chain such as Ctx().Where(..).Order(..)) takes it over
    //      instead of copying it.

    // Where("col", v): col = v (a list: col IN (...), NULL: col IS NULL);
    // Where("col >=", v): col >= v;
    // Where("a = ? and b in (?)", x, list): placeholders bound in order.
    // Several conditions are joined by AND.
    template <class... A>
    [[nodiscard]] Query Where(std::string_view cond, const A&... args) const& {
        return Query(*this).Where(cond, args...);
    }
    template <class... A>
    [[nodiscard]] Query Where(std::string_view cond, const A&... args) && {
        add_where(false, cond, {detail::to_arg(args)...});
        return std::move(*this);
    }
    // Every column of the map equals its value.
    [[nodiscard]] Query Where(const Map& all) const& { return Query(*this).Where(all); }
    [[nodiscard]] Query Where(const Map& all) &&;
    // The column's text contains text, every character of which matches itself ('%', '_'
    // and '\\' included): col LIKE ? ESCAPE with the pattern made here.
    [[nodiscard]] Query WhereContains(std::string_view column, std::string_view text) const& {
        return Query(*this).WhereContains(column, text);
    }
    [[nodiscard]] Query WhereContains(std::string_view column, std::string_view text) &&;
    // Adds a condition joined by OR: "(a) AND (b) OR (c)".
    template <class... A>
    [[nodiscard]] Query WhereOr(std::string_view cond, const A&... args) const& {
        return Query(*this).WhereOr(cond, args...);
    }
    template <class... A>
    [[nodiscard]] Query WhereOr(std::string_view cond, const A&... args) && {
        add_where(true, cond, {detail::to_arg(args)...});
        return std::move(*this);
    }
    // Columns to read, e.g. Fields("platform_id", "platform_icon") or Fields("COUNT(*), task_stage").
    // Items: column, table.column, *, FUNC(column|*), each optionally "as alias".
    template <class... S>
    [[nodiscard]] Query Fields(const S&... items) const& {
        return Query(*this).Fields(items...);
    }
    template <class... S>
    [[nodiscard]] Query Fields(const S&... items) && {
        set_fields({std::string_view(items)...});
        return std::move(*this);
    }
    // "created_at desc", "a, b desc"
    [[nodiscard]] Query Order(std::string_view order) const& { return Query(*this).Order(order); }
    [[nodiscard]] Query Order(std::string_view order) &&;
    [[nodiscard]] Query OrderAsc(std::string_view column) const& { return Query(*this).OrderAsc(column); }
    [[nodiscard]] Query OrderAsc(std::string_view column) &&;
    [[nodiscard]] Query OrderDesc(std::string_view column) const& { return Query(*this).OrderDesc(column); }
    [[nodiscard]] Query OrderDesc(std::string_view column) &&;
    [[nodiscard]] Query Group(std::string_view columns) const& { return Query(*this).Group(columns); }
    [[nodiscard]] Query Group(std::string_view columns) &&;
    [[nodiscard]] Query Limit(std::int64_t count) const& { return Query(*this).Limit(count); }
    [[nodiscard]] Query Limit(std::int64_t count) &&;
    [[nodiscard]] Query Limit(std::int64_t offset, std::int64_t count) const& { return Query(*this).Limit(offset, count); }
    [[nodiscard]] Query Limit(std::int64_t offset, std::int64_t count) &&;
    // Page counted from 0: offset = index * size.
    [[nodiscard]] Query Page(std::int64_t index, std::int64_t size) const& { return Query(*this).Page(index, size); }
    [[nodiscard]] Query Page(std::int64_t index, std::int64_t size) &&;
    // Reads pair each row with the row of another table that meets the condition, or with
    // NULLs when none does: FROM this LEFT JOIN table ON on. The condition names columns
    // only (no values); where both tables have a column, fields and conditions name it as
    // table.column. A related row per list row in the same statement: the database looks
    // each one up by its key, which costs it less than a long IN list. Reads only: writes
    // of a joined query are refused.
    [[nodiscard]] Query LeftJoin(std::string_view table, std::string_view on) const& {
        return Query(*this).LeftJoin(table, on);
    }
    [[nodiscard]] Query LeftJoin(std::string_view table, std::string_view on) &&;
    // Fill the relations of records read by Scan (batched: one statement per relation).
    [[nodiscard]] Query WithAll() const& { return Query(*this).WithAll(); }
    [[nodiscard]] Query WithAll() &&;
    // Leaves the named relations of WithAll unread (an operation that reads them otherwise).
    template <class... S>
    [[nodiscard]] Query Without(const S&... relations) const& {
        return Query(*this).Without(relations...);
    }
    template <class... S>
    [[nodiscard]] Query Without(const S&... relations) && {
        (without_.emplace_back(relations), ...);
        return std::move(*this);
    }
    // Whether WithAll fills the named relation.
    bool reads_relation(std::string_view relation) const;
    // Run the statements of this query inside the transaction.
    [[nodiscard]] Query Tx(db::Tx& tx) const& { return Query(*this).Tx(tx); }
    [[nodiscard]] Query Tx(db::Tx& tx) &&;
    // Reads and counts take row locks (SELECT ... FOR UPDATE), held until the transaction
    // ends; they always see the latest committed rows. Only inside a transaction (with Tx);
    // elsewhere the reading operations return an error.
    [[nodiscard]] Query ForUpdate() const& { return Query(*this).ForUpdate(); }
    [[nodiscard]] Query ForUpdate() &&;

    // ---- reading

    // Existing record: no row -> untouched and ErrNoRows.
    template <class Rec>
        requires common::is_record_v<Rec>
    Status Scan(Rec& rec) const;
    // Empty optional: no row -> stays empty, ok.
    template <class Rec>
    Status Scan(std::optional<Rec>& rec) const;
    // All rows; no row -> the list is left as it was (an absent list stays nullopt).
    template <class Rec>
    Status Scan(std::vector<Rec>& list) const;
    template <class Rec>
    Status Scan(std::optional<std::vector<Rec>>& list) const;

    // First row (empty Row when none).
    Result<Row> One() const;
    Result<std::vector<Row>> All() const;
    // First column of the first row (NULL when none).
    Result<Value> ReadValue() const;
    // COUNT(*) of the matching rows (COUNT(fields) when fields are named).
    Result<std::int64_t> Count() const;
    // SUM(column) of the matching rows; 0 when none.
    Result<double> Sum(std::string_view column) const;

    // ---- writing (a record writes every column it has, not relations or not_columns)

    template <class Rec>
        requires common::is_record_v<Rec>
    Status Insert(const Rec& rec) const;
    template <class Rec>
        requires common::is_record_v<Rec>
    Status Insert(const std::vector<Rec>& recs) const;
    Status Insert(const Map& row) const;
    template <class Rec>
        requires common::is_record_v<Rec>
    Result<std::int64_t> InsertAndGetId(const Rec& rec) const;
    Result<std::int64_t> InsertAndGetId(const Map& row) const;
    // INSERT ... ON DUPLICATE KEY UPDATE every written column but the auto-increment key
    // (a record with id 0 that meets a row through a unique key keeps that row's id).
    template <class Rec>
        requires common::is_record_v<Rec>
    Status Save(const Rec& rec) const;
    Status Save(const Map& row) const;
    // Updates and deletes need a condition; they return the number of rows changed.
    template <class Rec>
        requires common::is_record_v<Rec>
    Result<std::int64_t> Update(const Rec& rec) const;
    Result<std::int64_t> Update(const Map& set) const;
    Result<std::int64_t> Delete() const;
    // col = col + amount / col = col - amount on the matching rows, done by the database.
    Result<std::int64_t> Increment(std::string_view column, const Value& amount) const;
    Result<std::int64_t> Decrement(std::string_view column, const Value& amount) const;

    // The table and group this query runs on.
    const std::string& table() const { return table_; }
    // The conditions as one printable line, for diagnostics (not SQL): each as written
    // with its values in place of the placeholders (texts as they are, lists as [a b]),
    // joined by "and" / "or"; a contains-match as "col like %text%".
    std::string WhereText() const;

    // Opened through db::Table<Rec>, db::Tx::Table<Rec> or db::Dao::Ctx.
    Query(std::string_view table, std::string_view group, db::Tx* tx = nullptr);

    // ---- building blocks of the record templates (not for service code)

    // Reads the columns (or the named fields) of the matching rows into the sink, row by
    // row; limit_one reads the first row only.
    Status select_into(const std::vector<std::string>& columns, detail::RowSink& sink, bool limit_one = false) const;
    Result<detail::RowSet> select_rows(const std::vector<std::string>& columns, bool limit_one = false) const;
    // column IN (values), the list taken over (the keys of a batched relation).
    [[nodiscard]] Query WhereIn(std::string_view column, std::vector<Value> values) &&;
    Result<detail::Exec> write_rows(const std::vector<std::string>& columns,
                                    const std::vector<std::vector<Value>>& rows, bool upsert) const;
    Result<std::int64_t> update_columns(const std::vector<std::string>& columns, const std::vector<Value>& values) const;
    bool with_all() const { return with_all_; }
    db::Tx* tx() const { return tx_; }
    const std::string& group() const { return group_; }

private:
    struct Cond {
        bool is_or = false;
        std::string sql;  // with '?' already expanded
        std::vector<Value> args;
        std::string shown;  // printable form (WhereText)
    };
    void add_where(bool is_or, std::string_view cond, std::vector<detail::Arg> args);
    void set_fields(std::vector<std::string_view> items);
    void fail(std::string message);
    // The WHERE clause; its parameters are pointers to the conditions' own values.
    std::string where_sql(std::vector<const Value*>& params) const;
    Status check_lock() const;
    // The FROM clause's tables: this table and the joined one.
    std::string from_sql() const;
    Status check_write() const;

    std::string table_;
    std::string group_;
    db::Tx* tx_ = nullptr;
    std::vector<Cond> conds_;
    std::vector<std::string> fields_sql_;
    std::string order_, group_by_;
    std::string join_sql_;  // " LEFT JOIN `t` ON (...)" or ""
    std::optional<std::int64_t> offset_, limit_;
    bool with_all_ = false;
    std::vector<std::string> without_;  // relations WithAll leaves unread
    bool for_update_ = false;
    Status error_;  // the first refused refinement; every operation then returns it
};

// A query on the table of a record, on group "default".
template <class Rec>
[[nodiscard]] Query Table(std::string_view group = "default") {
    return Query(table_of<Rec>(), group);
}

// A read whose whole text is fixed in the code: a compile-time constant without parameters,
// so nothing a request sends can become part of it. For reads the query builder cannot say,
// such as one statement over several tables (UNION ALL of constant SELECTs), which costs
// one round trip where separate reads cost one each. Columns go to the record's members by
// name, as Scan does.
class FixedRead {
public:
    template <std::size_t N>
    consteval FixedRead(const char (&sql)[N]) : sql_(sql, N - 1) {}
    // All rows; no row -> the list is left as it was.
    template <class Rec>
    Status Scan(std::vector<Rec>& list, std::string_view group = "default") const;

private:
    Status run(std::string_view group, detail::RowSink& sink) const;
    std::string_view sql_;
};

// ---------------------------------------------------------------- transactions

// One pooled connection held for a unit of work: an open transaction (db::Transaction) or
// the hold of a named lock (db::WithLock).
class Tx {
public:
    // A query on the table of a record inside this transaction.
    template <class Rec>
    [[nodiscard]] Query Table() {
        return Query(table_of<Rec>(), group_, this);
    }
    const std::string& group() const { return group_; }
    detail::TxState* state() const { return state_; }

    Tx(detail::TxState* state, std::string group) : state_(state), group_(std::move(group)) {}
    Tx(const Tx&) = delete;
    Tx& operator=(const Tx&) = delete;

private:
    detail::TxState* state_;
    std::string group_;
};

// Begins a transaction, runs work(tx) and commits when it returns ok. An error return rolls
// back and is returned; an exception rolls back and is returned as an error.
// A transaction that meets a conflict with another one (MariaDB 1213, a deadlock or a Galera
// certification failure; 1205, a lock-wait time-out), at a statement or at the commit, is
// rolled back and run once more from the start before the conflict is returned; after a
// conflict every further statement of that run is refused. So work may run twice: it must
// start from the request's values each time (assign what it keeps outside the database,
// never add to it).
Status Transaction(std::string_view group, const std::function<Status(Tx&)>& work);
inline Status Transaction(const std::function<Status(Tx&)>& work) { return Transaction("default", work); }

// Runs work on one pooled connection while that connection holds the MariaDB named lock
// `name` (GET_LOCK: it holds across every process that uses the database). The queries of
// work that take .Tx(tx) run on that connection, each statement committed on its own; the
// lock is released as soon as work returns. An error when the lock is not had within
// timeout_seconds (work does not run).
Status WithLock(std::string_view group, std::string_view name, int timeout_seconds,
                const std::function<Status(Tx&)>& work);
inline Status WithLock(std::string_view name, int timeout_seconds, const std::function<Status(Tx&)>& work) {
    return WithLock("default", name, timeout_seconds, work);
}

// ---------------------------------------------------------------- data-access objects

// One per table: the table name, the group and the record of column names, e.g.
//   struct BrovikTaskInfoColumns { std::string_view TaskId = "task_id"; ... };
//   inline const db::Dao<BrovikTaskInfoColumns> BrovikTaskInfo{"brovik_task_info"};
//   dao::BrovikTaskInfo.Ctx().Where(dao::BrovikTaskInfo.Columns.TaskId, id).Scan(rec);
namespace detail {
bool register_table_record(std::string_view table, const std::vector<std::string>& columns);
}

template <class C>
struct Dao {
    std::string_view table;
    C Columns{};
    std::string_view group = "default";

    // The columns it names are columns the server needs of its table (db/schema.hpp).
    Dao(std::string_view t, std::string_view g = "default") : table(t), group(g) {
        std::vector<std::string> names;
        boost::pfr::for_each_field(Columns, [&](std::string_view column) { names.emplace_back(column); });
        detail::register_table_record(table, names);
    }

    // A query on the table.
    [[nodiscard]] Query Ctx() const { return Query(table, group); }
    Status Transaction(const std::function<Status(Tx&)>& work) const { return db::Transaction(group, work); }
};

}  // namespace db

#include "db/mapping.hpp"
