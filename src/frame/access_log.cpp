/*
 * Builds one access line by appending its fields in turn, the text ones through the escaper with a
 * dash for an empty value, and writes it to the server log when info level is on.
 */
#include "frame/access_log.hpp"

#include <cstdio>

#include "common/escape.hpp"
#include "common/log.hpp"

namespace frame {

std::string access_line(std::string_view client, std::string_view method, std::string_view path, int status,
                        std::size_t bytes, double millis) {
    std::string out;
    out.reserve(64 + path.size());
    common::append_escaped(out, client.empty() ? std::string_view("-") : client, common::Escape::quoted_field);
    out += " \"";
    common::append_escaped(out, method.empty() ? std::string_view("-") : method, common::Escape::quoted_field);
    out.push_back(' ');
    // Only the path: whatever follows a '?' is dropped.
    std::string_view bare = path.substr(0, path.find('?'));
    common::append_escaped(out, bare.empty() ? std::string_view("-") : bare, common::Escape::quoted_field);
    out += "\" ";
    out += std::to_string(status);
    out.push_back(' ');
    out += std::to_string(bytes);
    char ms[32];
    // A negative duration prints as 0.00ms. snprintf cuts the text to fit the 32 bytes, so a huge
    // value is shortened instead of overrunning the buffer.
    std::snprintf(ms, sizeof ms, " %.2fms", millis < 0 ? 0.0 : millis);
    out += ms;
    return out;
}

void log_access(std::string_view client, std::string_view method, std::string_view path, int status,
                std::size_t bytes, double millis) {
    auto& log = common::server_log();
    // Tested first so that no line is built when info is off.
    if (!log.should_log(spdlog::level::info)) return;
    log.info("{}", access_line(client, method, path, status, bytes, millis));
}

}  // namespace frame
