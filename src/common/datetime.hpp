#pragma once
// Date-and-time values as the system stores and writes them: server local time, no zone,
// one-second resolution. A zero value writes as "", an absent one (DateTime without value)
// as null, anything else as "YYYY-MM-DD hh:mm:ss".
#include <compare>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace common {

struct Timestamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;

    bool zero() const { return year == 0 && month == 0 && day == 0 && hour == 0 && minute == 0 && second == 0; }
    // "YYYY-MM-DD hh:mm:ss"; "" for the zero value.
    std::string str() const;
    // Writes "YYYY-MM-DD hh:mm:ss" (19 characters, as str()) at p when each field fits its
    // digits (year 0..9999, the others 0..99); false, writing nothing, when one does not.
    bool write_to(char* p) const;
    // "YYYY-MM-DD"
    std::string date_str() const;
    static Timestamp now();
    static Timestamp from_time_t(std::time_t t);
    // Seconds since the epoch, reading the fields as local time.
    std::time_t to_time_t() const;
    Timestamp add_seconds(long long s) const { return from_time_t(to_time_t() + s); }
    // Accepts "YYYY-MM-DD hh:mm:ss", "YYYY-MM-DDThh:mm:ss" and "YYYY-MM-DD".
    static std::optional<Timestamp> parse(std::string_view text);

    auto operator<=>(const Timestamp&) const = default;
};

using DateTime = std::optional<Timestamp>;

}  // namespace common
