// One statement: prepare (through the connection's cache), bind, execute, fetch.
#include "db/statement.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <errmsg.h>
#include <mysqld_error.h>

namespace db::detail {

namespace {

Status prepare_once(Conn& c, std::string_view sql, MYSQL_STMT*& out) {
    MYSQL_STMT* st = mysql_stmt_init(c.my);
    if (!st) return c.error_from_conn();
    if (mysql_stmt_prepare(st, sql.data(), sql.size()) != 0) {
        auto err = c.error_from_stmt(st);
        mysql_stmt_close(st);
        return err;
    }
    out = st;
    return {};
}

bool limit_reached(const Status& st) { return !st.ok() && st.code() == ER_MAX_PREPARED_STMT_COUNT_REACHED; }

struct Prepared {
    MYSQL_STMT* st = nullptr;
    bool cached = false;  // else closed after this use
};

Result<Prepared> prepare(Conn& c, Pool* pool, std::string_view sql) {
    if (pool) pool->refresh_statements(c);
    if (auto* st = c.stmts.find(sql)) return Prepared{st, true};
    bool cache = !pool || !pool->statement_cache_paused();
    MYSQL_STMT* st = nullptr;
    auto err = prepare_once(c, sql, st);
    // The server's statement limit is shared by every program on it. First this connection
    // frees its places and tries again; then the pool's connections stop caching for a
    // while and free theirs, and this one tries a few more times while they do.
    if (limit_reached(err)) {
        c.stmts.clear();
        err = prepare_once(c, sql, st);
    }
    if (limit_reached(err) && pool) {
        pool->pause_statement_cache();
        pool->refresh_statements(c);
        cache = false;
        for (int attempt = 1; attempt <= 20 && limit_reached(err); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
            err = prepare_once(c, sql, st);
        }
    }
    if (!err.ok()) return err;
    if (cache) c.stmts.insert(sql, st);
    return Prepared{st, cache};
}

using Kind = FetchColumn::Kind;

// A DECIMAL column's text as a number, read as Value::to_double reads a text. A text of at
// most 15 digits is read as its digits divided by a power of ten: both are exact doubles,
// so the one rounding of the division gives the double nearest to the text, as strtod does.
double parse_decimal(std::string_view text) {
    static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    {
        std::size_t i = 0;
        const bool negative = !text.empty() && text[0] == '-';
        if (negative) ++i;
        std::uint64_t digits = 0;
        int count = 0, scale = 0;
        bool point = false, ok = i < text.size();
        for (; i < text.size() && ok; ++i) {
            const char ch = text[i];
            if (ch >= '0' && ch <= '9') {
                digits = digits * 10 + static_cast<unsigned>(ch - '0');
                ++count;
                if (point) ++scale;
            } else if (ch == '.' && !point) {
                point = true;
            } else {
                ok = false;
            }
        }
        if (ok && count > 0 && count <= 15) {
            const double v = static_cast<double>(digits) / kTens[scale];
            return negative ? -v : v;
        }
    }
    return Value(std::string(text)).to_double();  // longer than a double holds exactly
}

// Parameter binds point into the values and into the connection's buffers: none of them
// may move before execute.
Status bind_params(Conn& c, MYSQL_STMT* st, const Params& params) {
    if (mysql_stmt_param_count(st) != params.size())
        return Status::Failure("db: statement has a different number of parameters");
    auto& b = c.buffers;
    b.params.assign(params.size(), MYSQL_BIND{});
    b.times.resize(params.size());
    b.lengths.resize(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        auto& bind = b.params[i];
        const auto& data = params[i]->data();
        if (std::holds_alternative<std::monostate>(data)) {
            bind.buffer_type = MYSQL_TYPE_NULL;
        } else if (auto p = std::get_if<std::int64_t>(&data)) {
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = const_cast<std::int64_t*>(p);
        } else if (auto p = std::get_if<double>(&data)) {
            bind.buffer_type = MYSQL_TYPE_DOUBLE;
            bind.buffer = const_cast<double*>(p);
        } else if (auto p = std::get_if<std::string>(&data)) {
            bind.buffer_type = MYSQL_TYPE_STRING;
            bind.buffer = const_cast<char*>(p->data());
            bind.buffer_length = p->size();
            b.lengths[i] = p->size();
            bind.length = &b.lengths[i];
        } else if (auto p = std::get_if<common::Timestamp>(&data)) {
            auto& t = b.times[i];
            std::memset(&t, 0, sizeof t);
            t.year = static_cast<unsigned>(p->year);
            t.month = static_cast<unsigned>(p->month);
            t.day = static_cast<unsigned>(p->day);
            t.hour = static_cast<unsigned>(p->hour);
            t.minute = static_cast<unsigned>(p->minute);
            t.second = static_cast<unsigned>(p->second);
            t.time_type = MYSQL_TIMESTAMP_DATETIME;
            bind.buffer_type = MYSQL_TYPE_DATETIME;
            bind.buffer = &t;
        } else {
            return Status::Failure("db: a value that is no parameter was bound");
        }
    }
    if (!b.params.empty() && mysql_stmt_bind_param(st, b.params.data())) return c.error_from_stmt(st);
    return {};
}

// Binds the result columns of an executed statement to the connection's fetch buffers and
// tells the sink their names.
Status bind_results(Conn& c, MYSQL_STMT* st, MYSQL_RES* meta, RowSink& sink) {
    auto& b = c.buffers;
    const unsigned n = mysql_num_fields(meta);
    const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    if (b.columns.size() < n) b.columns.resize(n);
    b.results.assign(n, MYSQL_BIND{});
    b.names.resize(n);
    b.cells.resize(n);
    for (unsigned i = 0; i < n; ++i) {
        b.names[i] = std::string_view(fields[i].name, fields[i].name_length);
        auto& col = b.columns[i];
        auto& bind = b.results[i];
        bind.is_null = &col.is_null;
        bind.error = &col.error;
        bind.length = &col.length;
        col.is_unsigned = false;
        switch (fields[i].type) {
            case MYSQL_TYPE_TINY:
            case MYSQL_TYPE_SHORT:
            case MYSQL_TYPE_LONG:
            case MYSQL_TYPE_INT24:
            case MYSQL_TYPE_LONGLONG:
            case MYSQL_TYPE_YEAR:
                col.kind = Kind::integer;
                col.is_unsigned = fields[i].flags & UNSIGNED_FLAG;
                bind.buffer_type = MYSQL_TYPE_LONGLONG;
                bind.buffer = &col.i;
                bind.is_unsigned = col.is_unsigned;
                break;
            case MYSQL_TYPE_FLOAT:
            case MYSQL_TYPE_DOUBLE:
                col.kind = Kind::real;
                bind.buffer_type = MYSQL_TYPE_DOUBLE;
                bind.buffer = &col.d;
                break;
            case MYSQL_TYPE_DATE:
            case MYSQL_TYPE_DATETIME:
            case MYSQL_TYPE_TIMESTAMP:
                col.kind = Kind::time;
                bind.buffer_type = MYSQL_TYPE_DATETIME;
                bind.buffer = &col.t;
                break;
            default:
                col.kind = (fields[i].type == MYSQL_TYPE_DECIMAL || fields[i].type == MYSQL_TYPE_NEWDECIMAL)
                               ? Kind::decimal
                               : (fields[i].type == MYSQL_TYPE_BIT ? Kind::bits : Kind::text);
                bind.buffer_type = MYSQL_TYPE_STRING;
                bind.buffer = col.small;
                bind.buffer_length = sizeof col.small;
                break;
        }
    }
    if (n && mysql_stmt_bind_result(st, b.results.data())) return c.error_from_stmt(st);
    sink.columns(b.names);
    return {};
}

// The text of a fetched text column: in its buffer, or fetched on its own when longer.
Status column_text(Conn& c, MYSQL_STMT* st, unsigned i, std::string_view& out) {
    auto& col = c.buffers.columns[i];
    if (col.length <= sizeof col.small) {
        out = std::string_view(col.small, col.length);
        return {};
    }
    // MYSQL_DATA_TRUNCATED: the rest of a long text is fetched on its own
    col.big.resize(col.length);
    MYSQL_BIND big;
    std::memset(&big, 0, sizeof big);
    unsigned long len = 0;
    big.buffer_type = MYSQL_TYPE_STRING;
    big.buffer = col.big.data();
    big.buffer_length = col.big.size();
    big.length = &len;
    if (mysql_stmt_fetch_column(st, &big, i, 0) != 0) return c.error_from_stmt(st);
    out = col.big;
    return {};
}

// Reads every row of an executed statement that has a result set, one at a time from the
// connection (nothing is stored first), each handed to the sink as it comes.
Status fetch_rows(Conn& c, MYSQL_STMT* st, MYSQL_RES* meta, RowSink& sink) {
    if (auto err = bind_results(c, st, meta, sink); !err.ok()) return err;
    auto& b = c.buffers;
    const std::size_t n = b.results.size();
    for (;;) {
        int rc = mysql_stmt_fetch(st);
        if (rc == MYSQL_NO_DATA) break;
        if (rc == 1) return c.error_from_stmt(st);
        for (unsigned i = 0; i < n; ++i) {
            auto& col = b.columns[i];
            Cell& cell = b.cells[i];
            if (col.is_null) {
                cell.kind = Cell::Kind::null;
                continue;
            }
            switch (col.kind) {
                case Kind::integer:
                    cell.kind = Cell::Kind::integer;
                    cell.i = col.i;
                    break;
                case Kind::real:
                    cell.kind = Cell::Kind::real;
                    cell.d = col.d;
                    break;
                case Kind::time:
                    cell.kind = Cell::Kind::time;
                    cell.t = common::Timestamp{static_cast<int>(col.t.year),  static_cast<int>(col.t.month),
                                               static_cast<int>(col.t.day),   static_cast<int>(col.t.hour),
                                               static_cast<int>(col.t.minute), static_cast<int>(col.t.second)};
                    break;
                default: {
                    std::string_view text;
                    if (auto err = column_text(c, st, i, text); !err.ok()) return err;
                    if (col.kind == Kind::decimal) {
                        cell.kind = Cell::Kind::real;
                        cell.d = parse_decimal(text);
                    } else if (col.kind == Kind::bits) {
                        std::int64_t v = 0;
                        for (unsigned char ch : text) v = (v << 8) | ch;
                        cell.kind = Cell::Kind::integer;
                        cell.i = v;
                    } else {
                        cell.kind = Cell::Kind::text;
                        cell.s = text;
                    }
                }
            }
        }
        sink.row(b.cells);
    }
    return {};
}

// Drops the rows (a statement run for its effect).
struct DropRows final : RowSink {
    void columns(const std::vector<std::string_view>&) override {}
    void row(const std::vector<Cell>&) override {}
};

// One try of run(). When the connection broke under the statement, repeatable tells whether
// running it again cannot do harm: it never reached the server (it failed being prepared or
// sent), or it only reads.
Status run_once(std::string_view group, db::Tx* tx, std::string_view sql, const Params& params, RowSink* rows,
                Exec* exec, bool& repeatable) {
    repeatable = false;
    Lease lease;
    if (auto st = lease_for(group, tx, lease); !st.ok()) return st;
    Conn& c = *lease.conn;
    struct OnlyWhenBroken {
        Conn& c;
        bool& repeatable;
        ~OnlyWhenBroken() { repeatable = repeatable && c.broken; }
    } only_when_broken{c, repeatable};
    Pool* pool = lease.pool ? lease.pool.get() : (tx && tx->state() ? tx->state()->pool.get() : nullptr);
    auto prepared = prepare(c, pool, sql);
    if (!prepared.ok()) {
        repeatable = true;
        return prepared.status();
    }
    MYSQL_STMT* st = prepared->st;
    const bool reads = sql.starts_with("SELECT ") || sql.starts_with("(SELECT ");  // a UNION of reads too
    struct CloseUncached {
        MYSQL_STMT* st;
        bool cached;
        ~CloseUncached() {
            if (!cached) mysql_stmt_close(st);
        }
    } close_uncached{st, prepared->cached};

    if (auto err = bind_params(c, st, params); !err.ok()) return err;
    count_statement();
    if (mysql_stmt_execute(st) != 0) {
        auto err = c.error_from_stmt(st);
        repeatable = err.code() == CR_SERVER_GONE_ERROR || reads;
        return err;
    }
    repeatable = reads;  // from here on only a read's results are fetched

    MYSQL_RES* meta = mysql_stmt_result_metadata(st);
    if (!meta) {
        if (mysql_stmt_errno(st)) return c.error_from_stmt(st);
        if (exec) {
            exec->affected = static_cast<std::int64_t>(mysql_stmt_affected_rows(st));
            exec->insert_id = static_cast<std::int64_t>(mysql_stmt_insert_id(st));
        }
        return {};
    }
    std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> meta_guard(meta, mysql_free_result);
    struct FreeResult {
        MYSQL_STMT* st;
        ~FreeResult() { mysql_stmt_free_result(st); }
    } free_result{st};
    DropRows dropped;
    Status fetched = fetch_rows(c, st, meta, rows ? *rows : static_cast<RowSink&>(dropped));
    // An error in the middle of the rows (a deadlock found while a SELECT ... FOR UPDATE
    // reads) leaves the statement expecting the rest of them: executed again as it is, it
    // would wait for rows that never come. It is reset (else the connection is not used again).
    if (!fetched.ok() && !c.broken && mysql_stmt_reset(st) != 0) c.broken = true;
    return fetched;
}

}  // namespace

// A statement outside a transaction whose connection broke under it (the server restarted
// while the connection sat in the pool) runs once more on a new connection when that is
// safe; the broken connection and the idle ones to the same server are gone by then.
// A statement of a transaction that meets a conflict marks the transaction (see TxState).
Status run(std::string_view group, db::Tx* tx, std::string_view sql, const Params& params, RowSink* rows,
           Exec* exec) {
    TxState* state = tx ? tx->state() : nullptr;
    if (state && state->transaction && !state->conflict.ok()) return state->conflict;
    bool repeatable = false;
    Status st = run_once(group, tx, sql, params, rows, exec, repeatable);
    if (st.ok()) return st;
    if (tx) {
        if (state && state->transaction && is_conflict(st)) state->conflict = st;
        return st;
    }
    if (!repeatable) return st;
    return run_once(group, tx, sql, params, rows, exec, repeatable);
}

Status run(std::string_view group, db::Tx* tx, std::string_view sql, const std::vector<Value>& params, RowSet* rows,
           Exec* exec) {
    Params ptrs;
    ptrs.reserve(params.size());
    for (const auto& v : params) ptrs.push_back(&v);
    if (!rows) return run(group, tx, sql, ptrs, nullptr, exec);
    CollectRows collect(*rows);
    return run(group, tx, sql, ptrs, &collect, exec);
}

bool is_conflict(const Status& st) {
    return !st.ok() && (st.code() == ER_LOCK_DEADLOCK || st.code() == ER_LOCK_WAIT_TIMEOUT);
}

Status run_text(Conn& c, const char* sql) {
    count_statement();
    if (mysql_real_query(c.my, sql, std::strlen(sql)) != 0) return c.error_from_conn();
    return {};
}

}  // namespace db::detail
