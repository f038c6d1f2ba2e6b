#pragma once
// Inside the data layer: pooled MariaDB connections, each with its cache of prepared
// statements, the statement counters, and the connection a call or a transaction runs on.
// Not for code outside src/db/.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <mysql.h>

#include "common/recurring.hpp"
#include "db/db.hpp"

namespace db::detail {

// Counts one statement sent to the server on this thread.
void count_statement();

// Prepared statements of one connection, the least recently used dropped first. MariaDB's
// max_prepared_stmt_count is one limit for every program on the server, so the cache is small.
class StatementCache {
public:
    explicit StatementCache(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() { clear(); }

    // The statement prepared for this text (now the most recently used), or nullptr.
    MYSQL_STMT* find(std::string_view sql);
    // Keeps a statement; the least recently used one goes when the cache is full.
    void insert(std::string_view sql, MYSQL_STMT* st);
    // Closes every statement (they free their places on the server).
    void clear();
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string sql;
        MYSQL_STMT* st;
    };
    std::size_t capacity_;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> by_sql_;
};

// One column of a result set as a connection fetches it: the bound buffer of its kind.
struct FetchColumn {
    enum class Kind : unsigned char { integer, real, decimal, time, bits, text };
    static constexpr std::size_t kSmall = 512;
    Kind kind = Kind::text;
    bool is_unsigned = false;
    my_bool is_null = 0;
    my_bool error = 0;
    unsigned long length = 0;
    std::int64_t i = 0;
    double d = 0;
    MYSQL_TIME t{};
    char small[kSmall];
    std::string big;  // a text longer than small, fetched on its own (keeps its capacity)
};

// What a connection binds its statements' parameters and results to. Kept, with its
// capacity, from one statement to the next: running a statement allocates nothing here.
struct StatementBuffers {
    std::vector<MYSQL_BIND> params;
    std::vector<MYSQL_TIME> times;
    std::vector<unsigned long> lengths;
    std::vector<FetchColumn> columns;
    std::vector<MYSQL_BIND> results;
    std::vector<std::string_view> names;
    std::vector<Cell> cells;
};

struct Conn {
    MYSQL* my = nullptr;
    StatementCache stmts;
    StatementBuffers buffers;
    bool broken = false;
    std::uint64_t generation = 0;
    std::uint64_t statement_epoch = 0;  // the pool's statement epoch its cache belongs to
    std::chrono::steady_clock::time_point last_used = std::chrono::steady_clock::now();

    explicit Conn(std::size_t statement_cache) : stmts(statement_cache) {}
    ~Conn();
    // The connection's (or statement's) last error; a lost connection marks it broken.
    Status error_from_conn();
    Status error_from_stmt(MYSQL_STMT* st);
};

// The connections of one group: at most pool_size open, idle ones reused most recent first.
class Pool {
public:
    explicit Pool(common::DatabaseConfig cfg);
    // A connection, opened when none is idle and fewer than pool_size are open; waits up to
    // wait_timeout_ms when all are busy.
    Result<std::unique_ptr<Conn>> acquire();
    // Back to the pool; a broken connection is closed, and with it the idle connections to
    // the same server (it went away), so the next calls open fresh ones.
    void release(std::unique_ptr<Conn> c);
    void close();
    PoolStats stats();
    // The server refused a statement for its max_prepared_stmt_count: every connection of
    // this pool drops its cached statements (the idle ones now, the busy ones before their
    // next statement or when they come back), and for a while statements are closed after
    // each use instead of being cached, so that the pool holds only those running.
    void pause_statement_cache();
    bool statement_cache_paused() const;
    // Drops the connection's cached statements when the pool asked all to since it cached them.
    void refresh_statements(Conn& c) const;

private:
    Result<std::unique_ptr<Conn>> connect();
    // A failure to connect, logged when failures start or their error changes, then at most
    // once a minute (a database that is down or refuses the user fails every request).
    Status connect_failed(Conn& c);
    void connected();

    common::DatabaseConfig cfg_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<Conn>> idle_;
    int open_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t waits_ = 0;
    std::atomic<std::uint64_t> statement_epoch_{0};
    std::atomic<std::int64_t> cache_paused_until_{0};  // steady clock, milliseconds
    bool closed_ = false;
    common::RecurringFailure connect_failures_;
};

// The pool of a group; nullptr when the group was never opened (or is shut down).
std::shared_ptr<Pool> pool_of(std::string_view group);

// What db::Transaction (and db::WithLock) holds while its work runs.
struct TxState {
    std::shared_ptr<Pool> pool;
    std::unique_ptr<Conn> conn;
    bool transaction = false;  // between START TRANSACTION and its end (not a named-lock hold)
    // The deadlock or lock-wait time-out that a statement of the transaction met. The
    // transaction is lost with it (a deadlock has rolled it back already): every later
    // statement of the work is refused with this error, so that none runs outside it, and
    // the transaction is rolled back and run again from the start.
    Status conflict;
};

// MariaDB's answers to a transaction that conflicts with another: a deadlock (also a Galera
// certification failure) or a lock-wait time-out.
bool is_conflict(const Status& st);

// A connection borrowed for one call (returned at the end), or the transaction's own.
struct Lease {
    std::shared_ptr<Pool> pool;
    std::unique_ptr<Conn> owned;
    Conn* conn = nullptr;
    ~Lease() {
        if (owned) pool->release(std::move(owned));
    }
};
Status lease_for(std::string_view group, db::Tx* tx, Lease& lease);

}  // namespace db::detail
