#pragma once
// Text that came from outside, made fit for one printed or logged line.
#include <string>
#include <string_view>

namespace common {

// Control characters (below 0x20, and DEL) become escapes: \n, \r, \t, else \xHH; a
// backslash is doubled so that an escape in the output is always one of ours. Everything
// else, UTF-8 included, is kept as it is.
std::string escape_control(std::string_view s);

}  // namespace common
