#pragma once
// Diagnostics. println writes one plain line to standard output through one thread-safe
// printer (a single write per line, no formatting work). The server log (dated lines)
// is spdlog's logger returned by server_log(); it writes to <logger.path>/server.log.
// Neither ever receives a token, session id, session key, code or secret.
//
// Both escape control characters in what they print (a line feed as \n, ESC as \x1b; see
// escape_line in common/escape.hpp), so text that came with a request can never start a
// line of its own or drive a terminal.
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

namespace common {

void println(std::string_view line);
// A phone number as printed lines show it: the first three and the last four characters
// around "****" (138****0001); a text of 7 characters or fewer shows as "****", the empty
// text as itself.
std::string mask_phone(std::string_view phone);
// Set up the server log; safe to call once at start-up. Without it, server_log() logs to stderr.
void init_server_log(const std::string& folder, const std::string& level);
spdlog::logger& server_log();

}  // namespace common
