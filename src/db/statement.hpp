#pragma once
// Inside the data layer: running one statement with bound parameters and reading its rows.
// Not for code outside src/db/.
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"

namespace db::detail {

// Runs one statement with its parameters on the group's pool or in the transaction; fills
// `rows` when it yields a result set and `exec` with affected rows and insert id otherwise.
// A prepare refused because the server's max_prepared_stmt_count is reached drops the
// connection's cached statements and is retried; then the pool's connections stop caching
// statements for a while and free their places, and it is retried while they do (up to
// about a second).
Status run(std::string_view group, db::Tx* tx, const std::string& sql, const std::vector<Value>& params,
           RowSet* rows, Exec* exec);
// A statement without parameters or result, as text (START TRANSACTION, COMMIT, ROLLBACK).
Status run_text(Conn& c, const char* sql);

}  // namespace db::detail
