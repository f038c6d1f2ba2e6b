#pragma once
// Text that came from outside, made fit for one printed or logged line.
#include <string>
#include <string_view>

namespace common {

// Control characters (below 0x20, and DEL) become escapes: \n, \r, \t, else \xHH; a
// backslash is doubled so that an escape in the output is always one of ours. Everything
// else, UTF-8 included, is kept as it is.
std::string escape_control(std::string_view s);
// The same appended to out.
void append_escaped_control(std::string& out, std::string_view s);

// What every printed line and server-log line goes through: control characters (below
// 0x20, DEL, and the C1 range U+0080-U+009F) become \n, \r, \t, else \xHH (\u00HH for C1);
// backslashes are kept, so a line without control characters is printed unchanged (text
// already passed through escape_control stays as it is).
std::string escape_line(std::string_view s);
// Whether escape_line would change the text.
bool line_needs_escape(std::string_view s);

}  // namespace common
