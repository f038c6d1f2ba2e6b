#pragma once
// Message digests as the system writes them.
#include <string>
#include <string_view>

namespace common {

// Lower-case hex MD5 of text (32 characters); "" when the digest cannot be made.
std::string md5_hex(std::string_view text);

}  // namespace common
