#include "common/escape.hpp"

#include <cstdint>
#include <cstring>

#include "common/bytes8.hpp"

namespace common {

namespace {

using bytes8::has_byte;
using bytes8::has_control;
using bytes8::kHighs;

constexpr char kHex[] = "0123456789abcdef";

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

// Words that may hold what a line escapes: a control character, DEL or the lead byte of
// U+0080..U+00BF.
std::uint64_t line_word(std::uint64_t w) { return has_control(w) | has_byte(w, 0x7f) | has_byte(w, 0xc2); }
// Words that may hold what a quoted field escapes.
std::uint64_t field_word(std::uint64_t w) {
    return has_control(w) | has_byte(w, 0x7f) | (w & kHighs) | has_byte(w, '"') | has_byte(w, '\\');
}

bool is_c1(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]) == 0xc2 && i + 1 < s.size() &&
           static_cast<unsigned char>(s[i + 1]) >= 0x80 && static_cast<unsigned char>(s[i + 1]) <= 0x9f;
}

void append_hex(std::string& out, const char* prefix, unsigned char c) {
    out += prefix;
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
}

}  // namespace

void append_escaped(std::string& out, std::string_view s, Escape how) {
    const bool field = how == Escape::quoted_field;
    std::size_t i = 0;
    while (i < s.size()) {
        // a run of bytes kept as they are, appended at once
        std::size_t run = field ? skip_plain(s, i, field_word) : skip_plain(s, i, line_word);
        while (run < s.size()) {
            const auto c = static_cast<unsigned char>(s[run]);
            if (c < 0x20 || c == 0x7f) break;
            if (field ? (c >= 0x80 || c == '"' || c == '\\') : is_c1(s, run)) break;
            ++run;
        }
        out.append(s.data() + i, run - i);
        i = run;
        if (i == s.size()) break;
        const auto c = static_cast<unsigned char>(s[i]);
        if (field) {
            append_hex(out, "\\x", c);
            ++i;
            continue;
        }
        if (c == 0xc2) {  // a C1 control character
            append_hex(out, "\\u00", static_cast<unsigned char>(s[i + 1]));
            i += 2;
            continue;
        }
        ++i;
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: append_hex(out, "\\x", c);
        }
    }
}

std::string escape_line(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    append_escaped(out, s, Escape::line);
    return out;
}

bool line_needs_escape(std::string_view s) {
    for (std::size_t i = skip_plain(s, 0, line_word); i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f || is_c1(s, i)) return true;
    }
    return false;
}

}  // namespace common
