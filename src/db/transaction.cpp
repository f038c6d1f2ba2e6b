// Transactions: one pooled connection from START TRANSACTION to COMMIT or ROLLBACK; and
// the hold of a named lock on one pooled connection.
#include "common/log.hpp"
#include "db/statement.hpp"

namespace db {

namespace {

// One pooled connection held for a piece of work; back to its pool when this goes out of scope.
struct Held : detail::TxState {
    Status hold(std::string_view group) {
        pool = detail::pool_of(group);
        if (!pool) return Status::Failure("database group \"" + std::string(group) + "\" is not configured");
        auto c = pool->acquire();
        if (!c.ok()) return c.status();
        conn = std::move(*c);
        return {};
    }
    ~Held() {
        if (conn) pool->release(std::move(conn));
    }
};

// The work's status; an exception it throws becomes an error named after the work.
Status run_work(const std::function<Status(Tx&)>& work, Tx& tx, std::string_view what) {
    try {
        return work(tx);
    } catch (...) {
        return Status::Failure(std::string(what) + " aborted: " + common::current_exception_text());
    }
}

// One run of a transaction: begin, the work, commit or roll back. When a statement met a
// conflict (state.conflict), or the commit did, the transaction is rolled back and the
// conflict returned, whatever the work made of it.
Status run_transaction(Held& state, std::string_view group, const std::function<Status(Tx&)>& work) {
    state.conflict = {};
    state.transaction = true;
    struct Ended {
        Held& s;
        ~Ended() { s.transaction = false; }
    } ended{state};
    if (auto st = detail::run_text(*state.conn, "START TRANSACTION"); !st.ok()) return st;
    Tx tx(&state, std::string(group));
    Status result = run_work(work, tx, "transaction");
    if (!state.conflict.ok()) result = state.conflict;
    if (result.ok()) {
        if (state.conn->broken) return Status::Failure("database connection lost during the transaction");
        if (auto st = detail::run_text(*state.conn, "COMMIT"); !st.ok()) {
            if (!state.conn->broken) (void)detail::run_text(*state.conn, "ROLLBACK");
            return st;
        }
        return {};
    }
    if (!state.conn->broken) {
        if (auto st = detail::run_text(*state.conn, "ROLLBACK"); !st.ok())
            common::server_log().error("db: rollback failed: {}", st.detail());
    }
    return result;
}

}  // namespace

// A transaction that meets a conflict with another one (a deadlock, a lock-wait time-out, a
// Galera certification failure, at any statement or at the commit) runs once more from the
// start, on the same connection, before its failure is returned: the work must be written
// so that it can run twice (it starts from the request's values each time).
Status Transaction(std::string_view group, const std::function<Status(Tx&)>& work) {
    Held state;
    if (auto st = state.hold(group); !st.ok()) return st;
    Status st = run_transaction(state, group, work);
    if (st.ok() || !detail::is_conflict(st) || state.conn->broken) return st;
    common::server_log().warn("db: transaction met a conflict ({} {}); running it once more", st.code(), st.detail());
    return run_transaction(state, group, work);
}

Status WithLock(std::string_view group, std::string_view name, int timeout_seconds,
                const std::function<Status(Tx&)>& work) {
    Held state;
    if (auto st = state.hold(group); !st.ok()) return st;

    Tx tx(&state, std::string(group));
    detail::RowSet rs;
    if (auto st = detail::run(group, &tx, "SELECT GET_LOCK(?, ?)", {Value(name), Value(timeout_seconds)}, &rs, nullptr);
        !st.ok())
        return st;
    if (rs.rows.empty() || rs.rows[0].empty() || rs.rows[0][0].to_int() != 1)
        return Status::Failure("db: lock not obtained within " + std::to_string(timeout_seconds) + " s");
    Status result = run_work(work, tx, "locked work");
    // A connection that broke has lost its lock with it.
    if (!state.conn->broken) {
        detail::RowSet released;
        if (auto st = detail::run(group, &tx, "SELECT RELEASE_LOCK(?)", {Value(name)}, &released, nullptr); !st.ok())
            common::server_log().error("db: releasing a lock failed: {}", st.detail());
    }
    return result;
}

}  // namespace db
