#pragma once
// The one escaper of text that is printed or logged. Every line of standard output, standard
// error and the server log goes through it once, in the log front (common/log.hpp); nothing
// else escapes a line.
#include <string>
#include <string_view>

namespace common {

enum class Escape {
    // A printed line: control characters (below 0x20, DEL, and the C1 range U+0080-U+009F)
    // become \n, \r, \t, else \xHH (\u00HH for C1); backslashes and everything else, UTF-8
    // included, are kept, so a line without control characters is printed as it is.
    line,
    // A field of a line written between double quotes (the request of an access-log line):
    // also '"', '\\' and every byte outside printable ASCII become \xHH, so the field can
    // neither end early nor hold an escape that is not ours. What it yields is a line with
    // nothing left to escape.
    quoted_field,
};

// s escaped as `how` says, appended to out.
void append_escaped(std::string& out, std::string_view s, Escape how = Escape::line);
// s escaped as a line.
std::string escape_line(std::string_view s);
// Whether escaping s as a line would change it.
bool line_needs_escape(std::string_view s);

}  // namespace common
