// Pools of MariaDB connections, their statement caches, and the statement counters.
#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>

#include <errmsg.h>
#include <poll.h>
#include <mysqld_error.h>

#include "common/log.hpp"
#include "db/connection.hpp"

namespace db {

namespace detail {

namespace {

// Per thread, so it needs no atomic: a count read or reset on one thread says nothing of
// statements counted on another.
thread_local std::uint64_t t_request_statements = 0;

// Together these give acquire three steps by idle time: under 500 ms a connection is handed out
// unchecked, from 500 ms its socket is polled, and from 30 s it is also pinged, which costs a
// round trip.
constexpr auto kIdleCheckAfter = std::chrono::seconds(30);
constexpr auto kIdleLookAfter = std::chrono::milliseconds(500);

// True when the connection itself can no longer be used, as opposed to a statement that merely
// failed. The answer sets Conn::broken, and release then drops the connection instead of pooling
// it. Both client codes (CR_) and codes sent by the server (ER_) count.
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
    long off = tm.tm_gmtoff;
    char sign = off < 0 ? '-' : '+';
    // The sign is taken out first so that the division works on a positive number: -12600 seconds
    // gives '-', 12600 / 3600 = 3 and 1800 / 60 = 30, so "-03:30".
    off = off < 0 ? -off : off;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
    return buf;
}

// Guards the map, not the pools in it: pools are closed and asked for figures after this lock is
// released.
std::mutex g_pools_m;
std::map<std::string, std::shared_ptr<Pool>, std::less<>> g_pools;

}  // namespace

void count_statement() {
    ++t_request_statements;
}

// ---------------------------------------------------------------- statement cache

MYSQL_STMT* StatementCache::find(std::string_view sql) {
    auto it = by_sql_.find(sql);
    if (it == by_sql_.end()) return nullptr;
    // A hit moves to the front, which keeps the least recently used statement at the back for
    // insert to evict. Splicing relinks the list node, so the iterator held in by_sql_ stays
    // valid.
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->st;
}

// Takes over st, which is closed on eviction or by clear. Meant for a text that find has just
// missed: emplace leaves an existing index entry as it is, so a duplicate would sit in the list
// unreachable.
void StatementCache::insert(std::string_view sql, MYSQL_STMT* st) {
    while (entries_.size() >= capacity_) {
        auto& last = entries_.back();
        // Erased from the index while the entry still exists, since the key is read from it.
        by_sql_.erase(last.sql);
        mysql_stmt_close(last.st);
        entries_.pop_back();
    }
    entries_.push_front(Entry{std::string(sql), st});
    by_sql_.emplace(entries_.front().sql, entries_.begin());
}

void StatementCache::clear() {
    by_sql_.clear();
    for (auto& e : entries_) mysql_stmt_close(e.st);
    entries_.clear();
}

// ---------------------------------------------------------------- connections

Conn::~Conn() {
    // Statements are closed while the connection is still there, as closing one talks to the
    // server through it. The handle is null when mysql_init failed in connect.
    stmts.clear();
    if (my) mysql_close(my);
}

Status Conn::error_from_conn() {
    unsigned code = mysql_errno(my);
    if (is_connection_error(code)) broken = true;
    return Status::Failure(mysql_error(my), code);
}

Status Conn::error_from_stmt(MYSQL_STMT* st) {
    unsigned code = mysql_stmt_errno(st);
    // An error met while the rows of a result are read from the server (a deadlock found by
    // a SELECT ... FOR UPDATE half-way) is the connection's, not the statement's.
    if (code == 0 && mysql_errno(my) != 0) return error_from_conn();
    if (is_connection_error(code)) broken = true;
    return Status::Failure(mysql_stmt_error(st), code);
}

namespace {
// A poll with zero timeout, so it never blocks. A failing poll (-1) also counts as closed, which
// costs no more than a new connection.
bool closed_by_server(Conn& c) {
    pollfd p{static_cast<int>(mysql_get_socket(c.my)), POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
}
}  // namespace

Pool::Pool(common::DatabaseConfig cfg) : cfg_(std::move(cfg)) {
    if (cfg_.pool_size < 1) cfg_.pool_size = 1;
    // At least 1, because StatementCache::insert evicts until the size is below the capacity,
    // which 0 could never satisfy.
    if (cfg_.statement_cache < 1) cfg_.statement_cache = 1;
}

// Hands out an idle connection, else opens one if open_ is below pool_size, else waits for release
// until the deadline. The loop starts over after each wake-up or discarded connection, since the
// state may have changed while the lock was free. Pings, connects and closes run unlocked, so one
// slow server call does not hold up other threads.
Result<std::unique_ptr<Conn>> Pool::acquire() {
    std::unique_lock lk(m_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(cfg_.wait_timeout_ms, 0));
    bool waited = false;
    for (;;) {
        if (closed_) return Status::Failure("database pool is closed");
        if (!idle_.empty()) {
            // The most recently released one is taken first, as it is the likeliest to need no
            // check.
            auto c = std::move(idle_.back());
            idle_.pop_back();
            // The server never sends on an idle connection unasked: one with something to
            // read was closed by the server (a restart, its wait_timeout) and is replaced.
            // A connection back from work a moment ago is taken as it is: the look costs a
            // system call per statement, and a server that closed it since then fails the
            // statement, which runs again on a new connection when that is safe.
            const auto idle_for = std::chrono::steady_clock::now() - c->last_used;
            if (idle_for >= kIdleLookAfter && closed_by_server(*c)) {
                // Giving up the slot lets the next pass open a replacement, even when the pool was
                // full.
                --open_;
                lk.unlock();
                c.reset();
                lk.lock();
                continue;
            }
            // One idle for a while may have gone without a word (a network in between
            // dropped it): check it first and replace it when it is gone.
            if (idle_for < kIdleCheckAfter) return c;
            lk.unlock();
            bool alive = mysql_ping(c->my) == 0;
            lk.lock();
            if (alive) return c;
            --open_;
            lk.unlock();
            c.reset();
            lk.lock();
            continue;
        }
        if (open_ < cfg_.pool_size) {
            // The slot is claimed before unlocking, so that threads connecting at the same time
            // cannot together exceed pool_size. The generation is read here too: if a break is
            // reported while this one connects, it counts as old and is dropped on release.
            ++open_;
            auto gen = generation_;
            lk.unlock();
            auto c = connect();
            if (!c.ok()) {
                lk.lock();
                --open_;
                // The slot is free again, so one waiter may try to connect itself.
                cv_.notify_one();
                return c.status();
            }
            (*c)->generation = gen;
            (*c)->statement_epoch = statement_epoch_.load();
            return std::move(*c);
        }
        // Counts callers that had to wait, once each, however often they wake.
        if (!waited) {
            waited = true;
            ++waits_;
        }
        // A timeout alone is not a failure: if a connection or a slot came free at the last
        // moment, the loop goes round and takes it.
        if (cv_.wait_until(lk, deadline) == std::cv_status::timeout && idle_.empty() && open_ >= cfg_.pool_size)
            return Status::Failure("no free database connection within " + std::to_string(cfg_.wait_timeout_ms) + " ms");
    }
}

// Takes a connection back or drops it. The first broken one of a generation condemns its siblings:
// with 5 open, 3 of them idle, in generation 7, it moves the pool to 8, drops the 3 idle ones and
// itself, and leaves open_ at 1. The last one, still lent out, is dropped when it returns; even if
// broken too, it does not raise the generation again, so newer connections survive.
void Pool::release(std::unique_ptr<Conn> c) {
    if (!c) return;
    // Done before locking, because closing statements talks to the server.
    if (!c->broken) refresh_statements(*c);
    std::vector<std::unique_ptr<Conn>> dropped;
    {
        std::lock_guard lk(m_);
        if (c->broken || closed_ || c->generation != generation_) {
            if (c->broken && c->generation == generation_) {
                ++generation_;
                dropped = std::move(idle_);
                idle_.clear();
                open_ -= static_cast<int>(dropped.size());
            }
            --open_;
            dropped.push_back(std::move(c));
        } else {
            c->last_used = std::chrono::steady_clock::now();
            idle_.push_back(std::move(c));
        }
    }
    // Wakes all waiters, as dropping a generation can free several slots at once.
    cv_.notify_all();
    // closed outside the lock: mysql_close may wait on the network
}

PoolStats Pool::stats() {
    std::lock_guard lk(m_);
    // In use is open minus idle, so it also counts connections still being opened, checked or
    // cleared of statements.
    return PoolStats{cfg_.pool_size, open_, open_ - static_cast<int>(idle_.size()), waits_};
}

// Closes the idle connections; those lent out stay counted in open_ and are dropped by release,
// which sees closed_. Waiters wake and fail.
void Pool::close() {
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

// Must be called by whoever holds the connection, as it closes its statements. The epoch is loaded
// once: if it rises during the clear, the older number is stored and the next call clears again.
void Pool::refresh_statements(Conn& c) const {
    auto epoch = statement_epoch_.load();
    if (c.statement_epoch == epoch) return;
    c.stmts.clear();
    c.statement_epoch = epoch;
}

namespace {
std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
constexpr std::int64_t kCachePauseMs = 10'000;
}  // namespace

bool Pool::statement_cache_paused() const { return steady_ms() < cache_paused_until_.load(); }

// Stops caching for 10 s and invalidates the statements already cached. A repeated call restarts
// the pause: called at 5000 ms and again at 9000, it ends at 19000. Connections in use are not
// touched here; release clears them by their old epoch.
void Pool::pause_statement_cache() {
    cache_paused_until_ = steady_ms() + kCachePauseMs;
    ++statement_epoch_;
    std::vector<std::unique_ptr<Conn>> taken;
    {
        std::lock_guard lk(m_);
        taken.swap(idle_);
    }
    // Outside the lock: closing statements talks to the server. The connections stay
    // counted as open meanwhile, so nobody opens more than pool_size.
    for (auto& c : taken) refresh_statements(*c);
    {
        std::lock_guard lk(m_);
        for (auto& c : taken) idle_.push_back(std::move(c));
    }
    // Threads that found no idle connection while these were taken out may be waiting for one.
    cv_.notify_all();
}

Result<std::unique_ptr<Conn>> Pool::connect() {
    auto c = std::make_unique<Conn>(static_cast<std::size_t>(cfg_.statement_cache));
    c->my = mysql_init(nullptr);
    if (!c->my) return Status::Failure("out of memory for a database connection");
    unsigned connect_timeout = 5, io_timeout = 60;
    // A silent reconnect would lose the session settings below, the prepared statements and an
    // open transaction; a lost connection has to surface as an error instead.
    my_bool reconnect = 0;
    mysql_options(c->my, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
    mysql_options(c->my, MYSQL_OPT_READ_TIMEOUT, &io_timeout);
    mysql_options(c->my, MYSQL_OPT_WRITE_TIMEOUT, &io_timeout);
    mysql_options(c->my, MYSQL_OPT_RECONNECT, &reconnect);
    mysql_options(c->my, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(c->my, cfg_.host.c_str(), cfg_.user.c_str(), cfg_.password.c_str(),
                            cfg_.name.empty() ? nullptr : cfg_.name.c_str(), static_cast<unsigned>(cfg_.port), nullptr,
                            0)) {
        // The handle is freed by ~Conn when c goes out of scope, here and on the other failing
        // returns.
        return connect_failed(*c);
    }
    std::string init = "SET NAMES utf8mb4, time_zone = '" + utc_offset() +
                       "', sql_mode = 'STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION'";
    if (mysql_real_query(c->my, init.data(), init.size()) != 0) return c->error_from_conn();
    connected();
    return c;
}

// Logs through connect_failures_, keyed by error code, so that a server that stays down does not
// fill the log. The status is an unlogged one because the logging is decided here.
Status Pool::connect_failed(Conn& c) {
    const unsigned code = mysql_errno(c.my);
    std::string text = mysql_error(c.my);
    if (auto due = connect_failures_.failed(std::to_string(code)); due.log) {
        if (due.unlogged > 0)
            common::server_log().error("database: cannot connect ({}): {} ({} more failures since the last line)", code,
                                       text, due.unlogged);
        else common::server_log().error("database: cannot connect ({}): {}", code, text);
    }
    return Status::UnloggedFailure(std::move(text), code);
}

void Pool::connected() {
    if (connect_failures_.recovered()) common::server_log().info("database: connected again");
}

// The shared pointer keeps the pool alive for its user even if init replaces it or shutdown
// removes it meanwhile. Null for an unknown group.
std::shared_ptr<Pool> pool_of(std::string_view group) {
    std::lock_guard lk(g_pools_m);
    auto it = g_pools.find(group);
    return it == g_pools.end() ? nullptr : it->second;
}

// Inside a transaction the lease merely borrows the transaction's connection: group is ignored and
// owned stays empty. A broken one is not replaced, since the transaction lived on it.
Status lease_for(std::string_view group, db::Tx* tx, Lease& lease) {
    if (tx) {
        auto* st = tx->state();
        if (!st || !st->conn) return Status::Failure("the transaction has ended");
        if (st->conn->broken) return Status::Failure("database connection lost during the transaction");
        lease.conn = st->conn.get();
        return {};
    }
    lease.pool = pool_of(group);
    if (!lease.pool) return Status::Failure("database group \"" + std::string(group) + "\" is not configured");
    auto c = lease.pool->acquire();
    if (!c.ok()) return c.status();
    lease.owned = std::move(*c);
    lease.conn = lease.owned.get();
    return {};
}

}  // namespace detail

// ---------------------------------------------------------------- public: pools and counters

void init(const common::DatabaseConfig& cfg, std::string_view group) {
    // mysql_library_init is not thread-safe, so it runs once, before the first pool exists.
    static std::once_flag lib_once;
    std::call_once(lib_once, [] { mysql_library_init(0, nullptr, nullptr); });
    // Building a pool does not connect; an unreachable server shows up at the first acquire.
    auto pool = std::make_shared<detail::Pool>(cfg);
    std::shared_ptr<detail::Pool> old;
    {
        std::lock_guard lk(detail::g_pools_m);
        auto& slot = detail::g_pools[std::string(group)];
        old = std::move(slot);
        slot = std::move(pool);
    }
    // Closed after the registry lock is released, so lookups of other groups do not wait on the
    // network.
    if (old) old->close();
}

void shutdown() {
    std::map<std::string, std::shared_ptr<detail::Pool>, std::less<>> pools;
    {
        std::lock_guard lk(detail::g_pools_m);
        pools.swap(detail::g_pools);
    }
    // The registry is already empty, so a later lease fails as not configured until init runs
    // again.
    for (auto& [name, p] : pools) p->close();
}

Status ping(std::string_view group) {
    detail::Lease lease;
    if (auto st = detail::lease_for(group, nullptr, lease); !st.ok()) return st;
    detail::count_statement();
    if (mysql_real_query(lease.conn->my, "SELECT 1", 8) != 0) return lease.conn->error_from_conn();
    // The result has to be fetched and freed, or the next command on this connection would be out
    // of sync.
    MYSQL_RES* res = mysql_store_result(lease.conn->my);
    if (!res) return lease.conn->error_from_conn();
    mysql_free_result(res);
    return {};
}

std::vector<std::pair<std::string, PoolStats>> pool_stats() {
    std::vector<std::pair<std::string, std::shared_ptr<detail::Pool>>> pools;
    {
        std::lock_guard lk(detail::g_pools_m);
        // Copies the pointers so that no pool's own lock is taken under the registry lock; the
        // figures of different pools are thus not from one instant.
        for (auto& [name, p] : detail::g_pools) pools.emplace_back(name, p);
    }
    std::vector<std::pair<std::string, PoolStats>> out;
    for (auto& [name, p] : pools) out.emplace_back(name, p->stats());
    return out;
}

std::uint64_t request_statement_count() { return detail::t_request_statements; }
// Has to run on the thread that will do the work, as the counter is per thread.
void reset_request_statement_count() { detail::t_request_statements = 0; }

}  // namespace db
