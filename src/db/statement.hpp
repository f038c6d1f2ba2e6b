#pragma once
// Inside the data layer: running one statement with bound parameters and reading its rows.
// Not for code outside src/db/.
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"

namespace db::detail {

// The parameters of a statement, in placeholder order: pointers to values that live until
// the statement has run (the query's own conditions, a record's values), so that binding
// copies none of them.
using Params = std::vector<const Value*>;

// Collects the rows as values (reads that hand back rows rather than records).
struct CollectRows final : RowSink {
    RowSet& rs;
    explicit CollectRows(RowSet& r) : rs(r) {}
    void columns(const std::vector<std::string_view>& names) override {
        rs.columns.assign(names.begin(), names.end());
        rs.rows.clear();
    }
    void row(const std::vector<Cell>& cells) override {
        std::vector<Value> row;
        row.reserve(cells.size());
        for (const auto& c : cells) row.push_back(c.value());
        rs.rows.push_back(std::move(row));
    }
};

// Runs one statement with its parameters on the group's pool or in the transaction. A
// result set goes to `rows` row by row, each column read straight from the fetch buffers
// (RowSink in db.hpp); without a result, `exec` gets the affected rows and the insert id.
// A prepare refused because the server's max_prepared_stmt_count is reached drops the
// connection's cached statements and is retried; then the pool's connections stop caching
// statements for a while and free their places, and it is retried while they do (up to
// about a second).
Status run(std::string_view group, db::Tx* tx, std::string_view sql, const Params& params, RowSink* rows,
           Exec* exec);
// The same with the values themselves, the rows collected as a RowSet.
Status run(std::string_view group, db::Tx* tx, std::string_view sql, const std::vector<Value>& params,
           RowSet* rows, Exec* exec);
// A statement without parameters or result, as text (START TRANSACTION, COMMIT, ROLLBACK).
Status run_text(Conn& c, const char* sql);

}  // namespace db::detail
