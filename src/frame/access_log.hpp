#pragma once
// The access log: one line per answered request in the server log. It holds the client
// address, the method, the path without its query string, the status, the bytes of the
// answer's body and the time taken; never a query string, a header value, a token, a
// session id or a body (a query can carry a login code, a header a token).
#include <cstddef>
#include <string>
#include <string_view>

namespace frame {

// The line without the time stamp (the server log adds it), e.g.
//   127.0.0.1 "GET /brovik/c/t/g/is-login" 200 41 0.84ms
// Bytes outside printable ASCII, double quotes and backslashes in the method and path are
// written as \xHH, so a client cannot forge lines or fields.
std::string access_line(std::string_view client, std::string_view method, std::string_view path, int status,
                        std::size_t bytes, double millis);

// Writes access_line() to the server log (level info).
void log_access(std::string_view client, std::string_view method, std::string_view path, int status,
                std::size_t bytes, double millis);

}  // namespace frame
