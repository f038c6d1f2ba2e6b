// Transactions: one pooled connection from START TRANSACTION to COMMIT or ROLLBACK.
#include "common/log.hpp"
#include "db/statement.hpp"

namespace db {

Status Transaction(std::string_view group, const std::function<Status(Tx&)>& work) {
    detail::TxState state;
    state.pool = detail::pool_of(group);
    if (!state.pool) return Status::Error("database group \"" + std::string(group) + "\" is not configured");
    auto c = state.pool->acquire();
    if (!c.ok()) return c.status();
    state.conn = std::move(*c);
    struct Release {
        detail::TxState& s;
        ~Release() {
            if (s.conn) s.pool->release(std::move(s.conn));
        }
    } release{state};

    if (auto st = detail::run_text(*state.conn, "START TRANSACTION"); !st.ok()) return st;
    Tx tx(&state, std::string(group));
    Status result;
    try {
        result = work(tx);
    } catch (const std::exception& e) {
        result = Status::Error(std::string("transaction aborted: ") + e.what());
    } catch (...) {
        result = Status::Error("transaction aborted by an unknown exception");
    }
    if (result.ok()) {
        if (state.conn->broken) return Status::Error("database connection lost during the transaction");
        if (auto st = detail::run_text(*state.conn, "COMMIT"); !st.ok()) {
            if (!state.conn->broken) (void)detail::run_text(*state.conn, "ROLLBACK");
            return st;
        }
        return {};
    }
    if (!state.conn->broken) {
        if (auto st = detail::run_text(*state.conn, "ROLLBACK"); !st.ok())
            common::server_log().error("db: rollback failed: {}", st.message());
    }
    return result;
}

}  // namespace db
