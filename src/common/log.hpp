#pragma once
// Diagnostics. println writes one plain line to standard output through one thread-safe
// printer (a single write per line, no formatting work). The server log (dated lines)
// is spdlog's logger returned by server_log(); it writes to <logger.path>/server.log.
// Neither ever receives a token, session id, session key, code or secret.
#include <string_view>

#include <spdlog/spdlog.h>

namespace common {

void println(std::string_view line);
// Set up the server log; safe to call once at start-up. Without it, server_log() logs to stderr.
void init_server_log(const std::string& folder, const std::string& level);
spdlog::logger& server_log();

}  // namespace common
