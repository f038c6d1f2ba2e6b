#include "common/escape.hpp"

#include <cstdint>
#include <cstring>

#include "common/bytes8.hpp"

namespace common {

namespace {

using bytes8::has_byte;
using bytes8::has_control;

// The first position from i on where one of the 8-byte words may hold a byte that wants
// looking at (any() true for it), or where fewer than 8 bytes are left.
template <class Any>
std::size_t skip_plain(std::string_view s, std::size_t i, Any any) {
    while (s.size() - i >= 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (any(w)) break;
        i += 8;
    }
    return i;
}

}  // namespace

void append_escaped_control(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t i = 0;
    while (i < s.size()) {
        // a run of bytes kept as they are, appended at once
        std::size_t run = skip_plain(
            s, i, [](std::uint64_t w) { return has_control(w) | has_byte(w, '\\') | has_byte(w, 0x7f); });
        while (run < s.size()) {
            const auto c = static_cast<unsigned char>(s[run]);
            if (c < 0x20 || c == 0x7f || c == '\\') break;
            ++run;
        }
        out.append(s.data() + i, run - i);
        i = run;
        if (i == s.size()) break;
        const auto c = static_cast<unsigned char>(s[i++]);
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
            default:
                out += "\\x";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xf]);
        }
    }
}

std::string escape_control(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    append_escaped_control(out, s);
    return out;
}

bool line_needs_escape(std::string_view s) {
    // whole words without a control character, DEL or the lead byte of U+0080..U+00BF
    const std::size_t from =
        skip_plain(s, 0, [](std::uint64_t w) { return has_control(w) | has_byte(w, 0x7f) | has_byte(w, 0xc2); });
    for (std::size_t i = from; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f) return true;
        if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(s[i + 1]) <= 0x9f)
            return true;
    }
    return false;
}

std::string escape_line(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    static constexpr char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == 0xc2 && i + 1 < s.size()) {
            auto d = static_cast<unsigned char>(s[i + 1]);
            if (d >= 0x80 && d <= 0x9f) {
                out += "\\u00";
                out.push_back(hex[d >> 4]);
                out.push_back(hex[d & 15]);
                ++i;
                continue;
            }
        }
        if (c >= 0x20 && c != 0x7f) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\x";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
        }
    }
    return out;
}

}  // namespace common
