#pragma once
// Start-up pieces that depend on the data layer: opening the database pool, the
// per-request hooks, and closing at the end.
#include <string>

#include "common/config.hpp"
#include "frame/server.hpp"

namespace startup {
// Builds the data-access objects and in-memory tables and opens the database pool.
// Returns an error text, "" on success.
std::string BuildTables(const common::Config& cfg);
frame::ServerHooks RequestHooks(const common::Config& cfg);
void Close();
}  // namespace startup
