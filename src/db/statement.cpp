// One statement: prepare (through the connection's cache), bind, execute, fetch.
#include "db/statement.hpp"

#include <chrono>
#include <cstring>
#include <thread>

#include <errmsg.h>
#include <mysqld_error.h>

namespace db::detail {

namespace {

Status prepare_once(Conn& c, const std::string& sql, MYSQL_STMT*& out) {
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

Result<Prepared> prepare(Conn& c, Pool* pool, const std::string& sql) {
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

enum class ColKind { integer, real, decimal, time, bits, text };

struct ColBuf {
    ColKind kind = ColKind::text;
    bool is_unsigned = false;
    std::int64_t i = 0;
    double d = 0;
    MYSQL_TIME t{};
    char small[256];
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool error = 0;
};

// Parameter binds point into params (and times/lengths): none of them may move before execute.
Status bind_params(Conn& c, MYSQL_STMT* st, const std::vector<Value>& params, std::vector<MYSQL_BIND>& binds,
                   std::vector<MYSQL_TIME>& times, std::vector<unsigned long>& lengths) {
    if (mysql_stmt_param_count(st) != params.size())
        return Status::Failure("db: statement has a different number of parameters");
    binds.assign(params.size(), MYSQL_BIND{});
    times.assign(params.size(), MYSQL_TIME{});
    lengths.assign(params.size(), 0);
    std::memset(binds.data(), 0, sizeof(MYSQL_BIND) * binds.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        auto& b = binds[i];
        const auto& data = params[i].data();
        if (std::holds_alternative<std::monostate>(data)) {
            b.buffer_type = MYSQL_TYPE_NULL;
        } else if (auto p = std::get_if<std::int64_t>(&data)) {
            b.buffer_type = MYSQL_TYPE_LONGLONG;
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
            return Status::Failure("db: a value that is no parameter was bound");
        }
    }
    if (!binds.empty() && mysql_stmt_bind_param(st, binds.data())) return c.error_from_stmt(st);
    return {};
}

// Reads every row of an executed statement that has a result set.
Status fetch_rows(Conn& c, MYSQL_STMT* st, MYSQL_RES* meta, RowSet& rs) {
    if (mysql_stmt_store_result(st) != 0) return c.error_from_stmt(st);
    unsigned n = mysql_num_fields(meta);
    MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    std::vector<ColBuf> bufs(n);
    std::vector<MYSQL_BIND> out(n);
    std::memset(out.data(), 0, sizeof(MYSQL_BIND) * n);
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
                cb.kind = ColKind::time;
                b.buffer_type = MYSQL_TYPE_DATETIME;
                b.buffer = &cb.t;
                break;
            default:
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
        int rc = mysql_stmt_fetch(st);
        if (rc == MYSQL_NO_DATA) break;
        if (rc == 1) return c.error_from_stmt(st);
        std::vector<Value> row;
        row.reserve(n);
        for (unsigned i = 0; i < n; ++i) {
            auto& cb = bufs[i];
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
                    if (cb.length > sizeof cb.small) {
                        // MYSQL_DATA_TRUNCATED: the rest of a long text is fetched on its own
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
                        row.emplace_back(Value(std::move(text)).to_double());
                    } else if (cb.kind == ColKind::bits) {
                        std::int64_t v = 0;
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

// One try of run(). When the connection broke under the statement, repeatable tells whether
// running it again cannot do harm: it never reached the server (it failed being prepared or
// sent), or it only reads.
Status run_once(std::string_view group, db::Tx* tx, const std::string& sql, const std::vector<Value>& params,
                RowSet* rows, Exec* exec, bool& repeatable) {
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
    const bool reads = sql.rfind("SELECT ", 0) == 0;
    struct CloseUncached {
        MYSQL_STMT* st;
        bool cached;
        ~CloseUncached() {
            if (!cached) mysql_stmt_close(st);
        }
    } close_uncached{st, prepared->cached};

    std::vector<MYSQL_BIND> binds;
    std::vector<MYSQL_TIME> times;
    std::vector<unsigned long> lengths;
    if (auto err = bind_params(c, st, params, binds, times, lengths); !err.ok()) return err;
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
    RowSet local;
    Status fetched = fetch_rows(c, st, meta, rows ? *rows : local);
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
Status run(std::string_view group, db::Tx* tx, const std::string& sql, const std::vector<Value>& params, RowSet* rows,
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

bool is_conflict(const Status& st) {
    return !st.ok() && (st.code() == ER_LOCK_DEADLOCK || st.code() == ER_LOCK_WAIT_TIMEOUT);
}

Status run_text(Conn& c, const char* sql) {
    count_statement();
    if (mysql_real_query(c.my, sql, std::strlen(sql)) != 0) return c.error_from_conn();
    return {};
}

}  // namespace db::detail
