/*
 * Turns JSON values into text and reads numbers out of loosely typed ones. On the writing side
 * serialize_to walks a value recursively, and the append_json_* functions share its string and
 * double writers, so text built without a tree comes out the same. On the reading side
 * read_text_number classifies a text once, and parse_int, the ranged readers, has_fraction and
 * not_decimal decide from that. The lenient readers fall back to 0 or a default, while the ranged
 * ones give nullopt for a number that does not fit. Nothing here keeps state between calls.
 */
#include "common/json.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/bytes8.hpp"

namespace common {

namespace {

// Characters written as an escape: control characters, '"', '\\', and '<', '>', '&' (written
// as \u003c and the like so that an answer can be embedded in a page).
constexpr auto kEscape = [] {
    // Indexed by unsigned byte value. The set must match word_needs_escape: a character listed
    // only here would be passed over whenever it sits in a word of eight that the other test lets
    // through.
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = true;
    return t;
}();

// Whether one of the 8 bytes of w is written as an escape: below 0x20, or one of " \\ < > &.
inline bool word_needs_escape(std::uint64_t w) {
    using namespace bytes8;
    return has_control(w) | has_byte(w, '"') | has_byte(w, '\\') | has_byte(w, '<') | has_byte(w, '>') |
           has_byte(w, '&');
}

// The first byte of [p, end) that is written as an escape (end when none), eight bytes at a
// time while no byte of them is.
inline const char* next_escape(const char* p, const char* end) {
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        // A hit only ends the fast steps; the byte loop below finds the exact position, so a word
        // flagged needlessly costs time but not correctness.
        if (word_needs_escape(w)) break;
        p += 8;
    }
    while (p < end && !kEscape[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

// Alternates between copying a run of plain bytes and writing one escape. Bytes from 0x7f up are
// copied as they are, so UTF-8 passes through unchanged.
void write_string(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char* run = p;
        p = next_escape(p, end);
        out.append(run, p);
        if (p == end) break;
        unsigned char c = static_cast<unsigned char>(*p++);
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default: {
                char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(u, 6);
            }
        }
    }
    out.push_back('"');
}

void write_double(std::string& out, double d) {
    if (!std::isfinite(d)) {  // JSON has no form for these; write null like a failed value
        out.append("null");
        return;
    }
    char buf[64];
    double a = std::fabs(d);
    std::to_chars_result r;
    // to_chars without a precision gives the shortest text that reads back as the same double:
    // 100.0 is "100", 12.5 is "12.5", and 1e21 is "1e+21". Zero is kept out of the exponent form
    // by a != 0. Fixed form stays far below 64 characters, since the range stops at 1e21 and 1e-6.
    if (a != 0 && (a < 1e-6 || a >= 1e21)) r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    else r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    out.append(buf, r.ptr);
}

}  // namespace

void append_json_text(std::string& out, std::string_view s) { write_string(out, s); }

void append_json_number(std::string& out, std::int64_t v) {
    // The longest int64, -9223372036854775808, has 20 characters, so to_chars cannot run out of
    // room and its error code needs no check.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_json_number(std::string& out, double v) { write_double(out, v); }

void append_json_time(std::string& out, const Timestamp& t) {
    // 19 characters of time stamp plus the two quotes; write_to fills positions 1 to 19.
    char buf[21];
    if (t.zero()) {
        out.append("\"\"");
    } else if (t.write_to(buf + 1)) {
        buf[0] = buf[20] = '"';
        out.append(buf, sizeof buf);
    } else {
        // Reached when a field does not fit its digits, such as year 10000. write_to has written
        // nothing then, and the general string writer takes text of any length.
        write_string(out, t.str());
    }
}

// Appends to out without clearing it, which is what lets the calls for elements and members build
// one text. Recursion goes as deep as the value is nested.
void serialize_to(std::string& out, const json::value& v) {
    switch (v.kind()) {
        case json::kind::null: out.append("null"); break;
        case json::kind::bool_: out.append(v.get_bool() ? "true" : "false"); break;
        case json::kind::int64: {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, v.get_int64());
            out.append(buf, r.ptr);
            break;
        }
        case json::kind::uint64: {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, v.get_uint64());
            out.append(buf, r.ptr);
            break;
        }
        case json::kind::double_: write_double(out, v.get_double()); break;
        case json::kind::string: write_string(out, v.get_string()); break;
        case json::kind::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& e : v.get_array()) {
                if (!first) out.push_back(',');
                first = false;
                serialize_to(out, e);
            }
            out.push_back(']');
            break;
        }
        case json::kind::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& kv : v.get_object()) {
                if (!first) out.push_back(',');
                first = false;
                // Keys of a json::object can hold any characters, so they are escaped like texts,
                // unlike the member names that append_json checks at compile time.
                write_string(out, kv.key());
                out.push_back(':');
                serialize_to(out, kv.value());
            }
            out.push_back('}');
            break;
        }
    }
}

std::string serialize(const json::value& v) {
    std::string out;
    out.reserve(256);
    serialize_to(out, v);
    return out;
}

// dflt stands in for null alone. A text that is no number, a list or an object gives 0 whatever
// dflt is.
std::int64_t lenient_int(const json::value& v, std::int64_t dflt) {
    switch (v.kind()) {
        case json::kind::int64: return v.get_int64();
        case json::kind::uint64:  // beyond int64: no number this reader can give, like a huge double
            return v.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(v.get_uint64()) : 0;
        case json::kind::double_: {
            double d = v.get_double();
            // Converting a double outside the int64 range is undefined, so the bounds stay a
            // little inside 2^63 (about 9.223e18). The cast drops the fraction towards zero: -1.9
            // gives -1.
            return (std::isfinite(d) && d < 9.2e18 && d > -9.2e18) ? static_cast<std::int64_t>(d) : 0;
        }
        case json::kind::bool_: return v.get_bool() ? 1 : 0;
        case json::kind::string: return parse_int(v.get_string());
        case json::kind::null: return dflt;
        default: return 0;
    }
}

namespace {

// A finite number truncated to an integer, when it lies in [lo, hi + 1).
bool double_in_range(double d, double lo, double hi_exclusive) {
    if (!std::isfinite(d)) return false;
    // Truncation comes before the comparison, so 255.9 fits below an exclusive 256 and -0.5 counts
    // as 0 against a lower bound of 0.
    double t = std::trunc(d);
    return t >= lo && t < hi_exclusive;
}

// Powers of two are exact as doubles, whereas INT64_MAX and UINT64_MAX would round up to these
// very values. That is why upper bounds are compared as exclusive.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// A number written as text, read by the rule of JSON numbers: decimal digits with an
// optional sign, point and exponent (and the leading blanks and '+' that strtod has always
// been given here). Hexadecimal, which strtod reads too, is told apart; anything else is no
// number at all.
struct TextNumber {
    // The kind tells which of the fields below may be read. It starts as none, so each early
    // return of a half-read text reports "no number".
    enum Kind { none, integer, big_integer, decimal, hex } kind = none;
    std::int64_t i = 0;       // integer
    std::uint64_t u = 0;      // big_integer that a uint64 holds (fits_u)
    bool fits_u = false;
    double d = 0;             // decimal
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Walks the text once with at and needs it consumed to the end. Leading blanks are skipped but
// trailing ones are not: " 12" is 12, "12 " is none.
TextNumber read_text_number(std::string_view s) {
    TextNumber t;
    std::size_t at = 0;
    while (at < s.size() && is_blank(s[at])) ++at;
    const std::size_t start = at;
    bool negative = false;
    // The increment happens for either sign, while negative becomes true for '-' alone.
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) negative = s[at++] == '-';
    const std::size_t first_digit = at;
    // Tested after the sign, so "-0x10" is hex as well. The prefix decides by itself; what follows
    // it is not looked at.
    if (s.size() - at >= 2 && s[at] == '0' && (s[at + 1] == 'x' || s[at + 1] == 'X')) {
        t.kind = TextNumber::hex;
        return t;
    }
    std::size_t digits = 0;
    bool plain = true;
    while (at < s.size() && is_digit(s[at])) ++at, ++digits;
    if (at < s.size() && s[at] == '.') {
        plain = false;
        ++at;
        while (at < s.size() && is_digit(s[at])) ++at, ++digits;
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" are numbers while
    // "" and "." are not.
    if (digits == 0) return t;
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
        plain = false;
        ++at;
        if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
        std::size_t exp_digits = 0;
        while (at < s.size() && is_digit(s[at])) ++at, ++exp_digits;
        // An exponent mark needs at least one digit after it: "1e" and "1e+" stay none.
        if (exp_digits == 0) return t;
    }
    if (at != s.size()) return t;
    if (plain) {
        // from_chars takes a '-' but no '+'
        const char* b = s.data() + (negative ? start : first_digit);
        const char* e = s.data() + s.size();
        auto r = std::from_chars(b, e, t.i);
        // At this point the text is known to be digits only, so a failure means that the number
        // does not fit an int64.
        if (r.ec == std::errc() && r.ptr == e) {
            t.kind = TextNumber::integer;
            return t;
        }
        t.kind = TextNumber::big_integer;
        // "9223372036854775808" is one past INT64_MAX and lands in u. A negative number this
        // large, or one of 2^64 and more, leaves fits_u false.
        if (!negative) {
            auto ru = std::from_chars(s.data() + first_digit, e, t.u);
            t.fits_u = ru.ec == std::errc() && ru.ptr == e;
        }
        return t;
    }
    t.kind = TextNumber::decimal;
    // strtod needs a terminated string, which a string_view does not promise, hence the copy.
    // "1e999" comes back as infinity, so users of d must check that it is finite.
    t.d = std::strtod(std::string(s).c_str(), nullptr);
    return t;
}

}  // namespace

// Tries the plain integer first, which settles the common case without the slower reader. An
// integer beyond int64 gives 0 here, where ranged_int reports it as nullopt.
std::int64_t parse_int(std::string_view s) {
    std::int64_t out = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    if (r.ec == std::errc() && r.ptr == s.data() + s.size()) return out;
    // "12.0", "+7" and the like, read by the rule of numbers as text; anything else is 0
    TextNumber t = read_text_number(s);
    if (t.kind == TextNumber::integer) return t.i;
    // The range check must come before the cast; it also turns away infinity. "12.7" gives 12,
    // "1e30" gives 0.
    if (t.kind == TextNumber::decimal && double_in_range(t.d, -kTwo63, kTwo63)) return static_cast<std::int64_t>(std::trunc(t.d));
    return 0;
}

// read_value asks this before has_fraction and the ranged readers, because those would accept such
// values: JSON true would read as 1 and "0x10" as 0.
bool not_decimal(const json::value& v) {
    if (v.is_bool()) return true;
    if (!v.is_string()) return false;
    std::string_view s = v.get_string();
    return s == "true" || s == "false" || read_text_number(s).kind == TextNumber::hex;
}

namespace {

// A text's number as an integer in [lo, hi]: nullopt when it is out of that range (a text
// that is no number at all is 0).
std::optional<std::int64_t> text_int(std::string_view s, std::int64_t lo, std::uint64_t hi) {
    TextNumber t = read_text_number(s);
    std::int64_t x = 0;
    switch (t.kind) {
        case TextNumber::integer: x = t.i; break;
        // Outside int64 altogether, so no range that starts at an int64 lo and is read into an
        // int64 can hold it.
        case TextNumber::big_integer: return std::nullopt;
        case TextNumber::decimal: {
            // For a small hi the exclusive bound is hi + 1, for example 128 for hi 127. From
            // INT64_MAX up it is held at 2^63 so that the cast below stays defined.
            double top = hi >= static_cast<std::uint64_t>(INT64_MAX) ? kTwo63 : static_cast<double>(hi) + 1;
            if (!double_in_range(t.d, static_cast<double>(lo), top)) return std::nullopt;
            x = static_cast<std::int64_t>(std::trunc(t.d));
            break;
        }
        default: break;
    }
    // x > 0 is tested before the cast to unsigned, since a negative x would turn into a huge
    // number and fail against hi.
    if (x < lo || (x > 0 && static_cast<std::uint64_t>(x) > hi)) return std::nullopt;
    return x;
}

// The unsigned counterpart of text_int. It has to look at big integers too, because the upper half
// of uint64 does not fit t.i.
std::optional<std::uint64_t> text_uint(std::string_view s, std::uint64_t hi) {
    TextNumber t = read_text_number(s);
    switch (t.kind) {
        case TextNumber::integer:
            if (t.i < 0 || static_cast<std::uint64_t>(t.i) > hi) return std::nullopt;
            return static_cast<std::uint64_t>(t.i);
        case TextNumber::big_integer:
            // fits_u is false for large negative numbers and for those of 2^64 and more, where t.u
            // holds no usable value.
            if (!t.fits_u || t.u > hi) return std::nullopt;
            return t.u;
        case TextNumber::decimal: {
            double top = hi == UINT64_MAX ? kTwo64 : static_cast<double>(hi) + 1;
            // "-0.9" truncates to zero and passes, "-1.5" truncates to -1 and is refused.
            if (!double_in_range(t.d, 0, top)) return std::nullopt;
            return static_cast<std::uint64_t>(std::trunc(t.d));
        }
        // No number at all, or a hexadecimal text: 0, as parse_int gives.
        default: return 0;
    }
}

}  // namespace

// read_value passes the limits of the member's type: for an 8-bit signed member lo is -128 and hi
// is 127, so 127 is taken and 128 gives nullopt. A fraction is cut off here without notice, which
// is why has_fraction is asked first.
std::optional<std::int64_t> ranged_int(const json::value& v, std::int64_t lo, std::uint64_t hi) {
    switch (v.kind()) {
        case json::kind::int64: {
            std::int64_t x = v.get_int64();
            if (x < lo || (x > 0 && static_cast<std::uint64_t>(x) > hi)) return std::nullopt;
            return x;
        }
        case json::kind::uint64: {
            std::uint64_t x = v.get_uint64();
            if (x > hi) return std::nullopt;
            // Keeps its value only while hi is at most INT64_MAX, as it is for the limits of a
            // signed type. A caller must not pass a larger hi.
            return static_cast<std::int64_t>(x);
        }
        case json::kind::double_: {
            // hi + 1 and lo of every signed type are powers of two: exact as doubles
            double top = hi >= static_cast<std::uint64_t>(INT64_MAX) ? kTwo63 : static_cast<double>(hi) + 1;
            if (!double_in_range(v.get_double(), static_cast<double>(lo), top)) return std::nullopt;
            return static_cast<std::int64_t>(std::trunc(v.get_double()));
        }
        case json::kind::string: return text_int(v.get_string(), lo, hi);
        default: {
            // Left are null, true or false, lists and objects. null becomes 0 because no default
            // is passed, so a key present with null overwrites an integer member's default.
            std::int64_t x = lenient_int(v);
            if (x < lo || (x > 0 && static_cast<std::uint64_t>(x) > hi)) return std::nullopt;
            return x;
        }
    }
}

// Same rules as ranged_int with a lower bound of 0. Its uint64 result lets values above INT64_MAX
// through when hi allows them.
std::optional<std::uint64_t> ranged_uint(const json::value& v, std::uint64_t hi) {
    switch (v.kind()) {
        case json::kind::int64: {
            std::int64_t x = v.get_int64();
            if (x < 0 || static_cast<std::uint64_t>(x) > hi) return std::nullopt;
            return static_cast<std::uint64_t>(x);
        }
        case json::kind::uint64:
            if (v.get_uint64() > hi) return std::nullopt;
            return v.get_uint64();
        case json::kind::double_: {
            // The exclusive bound again: 256 for hi 255, and 2^64 for the full range.
            double top = hi == UINT64_MAX ? kTwo64 : static_cast<double>(hi) + 1;
            if (!double_in_range(v.get_double(), 0, top)) return std::nullopt;
            return static_cast<std::uint64_t>(std::trunc(v.get_double()));
        }
        case json::kind::string: return text_uint(v.get_string(), hi);
        default: {
            std::int64_t x = lenient_int(v);
            if (x < 0 || static_cast<std::uint64_t>(x) > hi) return std::nullopt;
            return static_cast<std::uint64_t>(x);
        }
    }
}

bool has_fraction(const json::value& v) {
    // Infinity and NaN count as having no fraction, so read_value goes on to the range check and
    // reports them as out of range.
    if (v.is_double()) return std::isfinite(v.get_double()) && v.get_double() != std::trunc(v.get_double());
    if (!v.is_string()) return false;
    TextNumber t = read_text_number(v.get_string());
    // Only the decimal kind can carry a fraction. "12.0" and "1e3" equal their truncated value and
    // pass as whole, "-0.01" does not.
    return t.kind == TextNumber::decimal && std::isfinite(t.d) && t.d != std::trunc(t.d);
}

// As in lenient_int, dflt answers for null alone. Integers beyond 2^53 may lose their last digits
// in the conversion.
double lenient_double(const json::value& v, double dflt) {
    switch (v.kind()) {
        case json::kind::int64: return static_cast<double>(v.get_int64());
        case json::kind::uint64: return static_cast<double>(v.get_uint64());
        case json::kind::double_: return v.get_double();
        case json::kind::bool_: return v.get_bool() ? 1 : 0;
        case json::kind::string: {
            std::string tmp(v.get_string());
            char* end = nullptr;
            double d = std::strtod(tmp.c_str(), &end);
            // end must reach the end of the text, so "12abc" gives 0 instead of 12. Overflow such
            // as "1e999" is caught by the finite check and gives 0 too.
            if (!tmp.empty() && end == tmp.c_str() + tmp.size() && std::isfinite(d)) return d;
            return 0;
        }
        case json::kind::null: return dflt;
        default: return 0;
    }
}

// A string comes back without quotes or escapes, whereas serialize would add both. Numbers take
// the serialize form, so 12.0 is "12", and a list or an object becomes its JSON text.
std::string value_text(const json::value& v) {
    switch (v.kind()) {
        case json::kind::string: return std::string(v.get_string());
        case json::kind::null: return {};
        case json::kind::bool_: return v.get_bool() ? "true" : "false";
        default: return common::serialize(v);
    }
}

}  // namespace common
