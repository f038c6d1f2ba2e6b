/*
 * Converts calendar timestamps between separate fields, text and time_t, the time_t side being in
 * the process's local time zone. Formatting tries a fixed 19-character writer first and falls back
 * to snprintf for fields that do not fit it; parsing reads that same layout or the date alone.
 */
#include "common/datetime.hpp"

#include <charconv>
#include <cstdio>

namespace common {

// Writes exactly 19 characters and no terminating NUL, so p needs that much room. The limits guard
// the digit width, not the calendar (month 99 passes), and on false nothing has been written.
bool Timestamp::write_to(char* p) const {
    auto in = [](int v, int hi) { return v >= 0 && v <= hi; };
    if (!(in(year, 9999) && in(month, 99) && in(day, 99) && in(hour, 99) && in(minute, 99) && in(second, 99)))
        return false;
    auto two = [](char* at, int v) {
        at[0] = static_cast<char>('0' + v / 10);
        at[1] = static_cast<char>('0' + v % 10);
    };
    two(p, year / 100);
    two(p + 2, year % 100);
    p[4] = '-';
    two(p + 5, month);
    p[7] = '-';
    two(p + 8, day);
    p[10] = ' ';
    two(p + 11, hour);
    p[13] = ':';
    two(p + 14, minute);
    p[16] = ':';
    two(p + 17, second);
    return true;
}

std::string Timestamp::str() const {
    if (zero()) return {};
    if (char text[19]; write_to(text)) return std::string(text, sizeof text);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return buf;
}

std::string Timestamp::date_str() const {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

Timestamp Timestamp::from_time_t(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

Timestamp Timestamp::now() { return from_time_t(std::time(nullptr)); }

std::time_t Timestamp::to_time_t() const {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value makes mktime work out whether daylight saving applies on that date; 0 would
    // shift summer times by the saving.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::optional<Timestamp> Timestamp::parse(std::string_view s) {
    auto num = [&](size_t pos, size_t len, int& out) {
        if (pos + len > s.size()) return false;
        auto r = std::from_chars(s.data() + pos, s.data() + pos + len, out);
        // The end check refuses a partly numeric field: "1x" converts to 1 but stops one character
        // early.
        return r.ec == std::errc() && r.ptr == s.data() + pos + len;
    };
    Timestamp t;
    if (s.size() < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    if (!num(0, 4, t.year) || !num(5, 2, t.month) || !num(8, 2, t.day)) return std::nullopt;
    if (s.size() == 10) return t;
    // Lengths 11 to 18 are refused, while text after the 19th character, such as a fraction or
    // zone suffix, is ignored.
    if (s.size() < 19 || (s[10] != ' ' && s[10] != 'T') || s[13] != ':' || s[16] != ':') return std::nullopt;
    if (!num(11, 2, t.hour) || !num(14, 2, t.minute) || !num(17, 2, t.second)) return std::nullopt;
    return t;
}

}  // namespace common
