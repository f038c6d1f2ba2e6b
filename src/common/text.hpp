#pragma once
// Case folding of protocol text (header names, methods, command names): ASCII only,
// whatever the locale.
#include <algorithm>
#include <string_view>

namespace common {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// a and b are the same text but for the case of ASCII letters.
constexpr bool iequals_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace common
