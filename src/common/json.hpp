#pragma once
// JSON writing and lenient reading of records.
//
// to_json turns any value the system answers with into a boost::json::value: numbers,
// texts, DateTime (null / "" / "YYYY-MM-DD hh:mm:ss"), optionals (null when empty),
// vectors, maps and described records (an object with the keys in member order).
//
// serialize writes a value as text the way the mini-program's clients expect it:
// numbers without exponent where the value allows (100, 12.5, not 1E2), UTF-8 left as is.
//
// read_into fills a described record from a JSON object leniently: a missing key keeps
// the member's default, an unknown key is ignored, a number given as text is read as a
// number (a non-numeric text reads as 0), a number given where a text is expected is
// written as its decimal text. It refuses, naming the key, what a member cannot take as
// what it claims to be: a number that an integer member cannot hold (outside the member's
// type, or not finite), a number with a fraction where an integer is expected (1.5, -0.01,
// "1.5"; a whole number written with a point or an exponent, 12.0 or "12.0", is that
// integer), and a JSON array or object where a single value (text, number, true/false)
// is expected.
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/json.hpp>

#include "common/datetime.hpp"
#include "common/record.hpp"

namespace common {

namespace json = boost::json;

std::string serialize(const json::value& v);
void serialize_to(std::string& out, const json::value& v);
// A text as a JSON string, escaped the way serialize writes texts.
void append_json_text(std::string& out, std::string_view s);
void append_json_number(std::string& out, std::int64_t v);
void append_json_number(std::string& out, double v);
// A time stamp as a JSON text, the same text as append_json_text(out, t.str()).
void append_json_time(std::string& out, const Timestamp& t);

template <class T>
struct is_string_map : std::false_type {};
template <class V>
struct is_string_map<std::map<std::string, V>> : std::true_type {};

inline json::value to_json(const Timestamp& t) { return json::value(t.str()); }

template <class T>
json::value to_json(const T& v);

// JSON key of a member: its name, less a trailing '_' that only keeps a C++ keyword
// (delete_ -> "delete").
constexpr std::string_view json_key(std::string_view member) {
    if (member.size() > 1 && member.back() == '_') member.remove_suffix(1);
    return member;
}
// A key of letters, digits and '_' only: written as it is, nothing in it to escape.
constexpr bool identifier_key(std::string_view key) {
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return !key.empty();
}
// ,"key": of a described member, made at compile time.
template <class D>
struct member_key_text {
    static constexpr std::string_view key = json_key(D::name);
    static_assert(identifier_key(key), "a member name that a JSON key would have to escape");
    static constexpr std::array<char, key.size() + 4> chars = [] {
        std::array<char, key.size() + 4> a{};
        a[0] = ',';
        a[1] = '"';
        for (std::size_t i = 0; i < key.size(); ++i) a[i + 2] = key[i];
        a[key.size() + 2] = '"';
        a[key.size() + 3] = ':';
        return a;
    }();
    static constexpr std::string_view text{chars.data(), chars.size()};
};

template <class T>
void record_to_object(const T& rec, json::object& obj) {
    boost::mp11::mp_for_each<members_of<T>>([&](auto D) { obj.emplace(json_key(D.name), to_json(rec.*D.pointer)); });
}

template <class T>
json::value to_json(const T& v) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, json::value>) {
        return v;
    } else if constexpr (std::is_same_v<U, json::object> || std::is_same_v<U, json::array> ||
                         std::is_same_v<U, json::string>) {
        return json::value(v);
    } else if constexpr (std::is_same_v<U, bool>) {
        return json::value(v);
    } else if constexpr (std::is_integral_v<U>) {
        return json::value(static_cast<std::int64_t>(v));
    } else if constexpr (std::is_floating_point_v<U>) {
        return json::value(static_cast<double>(v));
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
        return json::value(std::string_view(v));
    } else if constexpr (std::is_same_v<U, Timestamp>) {
        return json::value(v.str());
    } else if constexpr (is_optional<U>::value) {
        if (!v) return nullptr;
        return to_json(*v);
    } else if constexpr (is_vector<U>::value) {
        json::array a;
        a.reserve(v.size());
        for (const auto& e : v) a.push_back(to_json(e));
        return a;
    } else if constexpr (is_string_map<U>::value) {
        json::object o;
        for (const auto& [k, e] : v) o.emplace(k, to_json(e));
        return o;
    } else if constexpr (is_record_v<U>) {
        json::object o;
        record_to_object(v, o);
        return o;
    } else {
        static_assert(sizeof(U) == 0, "no JSON form for this type");
    }
}

// Writes a value as JSON text straight from the record, with the same result as
// serialize(to_json(v)) but without building a tree: for long lists.
template <class T>
void append_json(std::string& out, const T& v) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, json::value>) {
        serialize_to(out, v);
    } else if constexpr (std::is_same_v<U, bool>) {
        out.append(v ? "true" : "false");
    } else if constexpr (std::is_integral_v<U>) {
        append_json_number(out, static_cast<std::int64_t>(v));
    } else if constexpr (std::is_floating_point_v<U>) {
        append_json_number(out, static_cast<double>(v));
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
        append_json_text(out, std::string_view(v));
    } else if constexpr (std::is_same_v<U, Timestamp>) {
        append_json_time(out, v);
    } else if constexpr (is_optional<U>::value) {
        if (!v) out.append("null");
        else append_json(out, *v);
    } else if constexpr (is_vector<U>::value) {
        out.push_back('[');
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out.push_back(',');
            append_json(out, v[i]);
        }
        out.push_back(']');
    } else if constexpr (is_record_v<U>) {
        out.push_back('{');
        bool first = true;
        boost::mp11::mp_for_each<members_of<U>>([&](auto D) {
            // ,"key": made once for the member (a member name needs no escape)
            constexpr std::string_view key = member_key_text<decltype(D)>::text;
            if (first) out.append(key.data() + 1, key.size() - 1);
            else out.append(key.data(), key.size());
            first = false;
            append_json(out, v.*D.pointer);
        });
        out.push_back('}');
    } else {
        serialize_to(out, to_json(v));
    }
}

// The one lenient integer parser of texts: a whole integer, else a whole decimal number
// within range (truncated), else 0.
std::int64_t parse_int(std::string_view s);
// Lenient conversions used by read_into and by the request parameter readers.
std::int64_t lenient_int(const json::value& v, std::int64_t dflt = 0);
double lenient_double(const json::value& v, double dflt = 0);
// Text form of a parameter value: a text as is, a number in decimal, true/false, null as "".
std::string value_text(const json::value& v);

// The integer a value gives for an integer of the given range (lenient as lenient_int);
// nullopt when it is a number outside [lo, hi] or not finite.
std::optional<std::int64_t> ranged_int(const json::value& v, std::int64_t lo, std::uint64_t hi);
std::optional<std::uint64_t> ranged_uint(const json::value& v, std::uint64_t hi);
// Whether a value is a number with a fraction, given as a JSON number or as text (1.5,
// "-0.01"); a whole number written with a point or an exponent (12.0, "1e3") has none.
bool has_fraction(const json::value& v);
// Whether a value stands where a number is expected but is no decimal number: true or false
// (as JSON or as text), or a hexadecimal text ("0x10"). A text that is no number at all is
// not one of these (it reads as 0).
bool not_decimal(const json::value& v);

// Why read_value refused a value (a text that lives as long as the program).
inline constexpr std::string_view kOutOfRange = "number out of range";
inline constexpr std::string_view kNotInteger = "number is not an integer";
inline constexpr std::string_view kNotSingleValue = "not a single value";
inline constexpr std::string_view kNotDecimal = "not a decimal number";

// Fills out from v; returns "" or why v cannot be taken (one of the texts above).
template <class T>
std::string_view read_value(const json::value& v, T& out);

// Fills rec from obj; returns "" or why the first refused key was refused, followed by
// ": " and the key ("number out of range: amount"). The other members are filled either way.
template <class T>
std::string read_into(const json::object& obj, T& rec) {
    std::string refused;
    boost::mp11::mp_for_each<members_of<T>>([&](auto D) {
        if (auto it = obj.find(json_key(D.name)); it != obj.end())
            if (auto why = read_value(it->value(), rec.*D.pointer); !why.empty() && refused.empty())
                refused = std::string(why) + ": " + std::string(json_key(D.name));
    });
    return refused;
}

template <class T>
std::string_view read_value(const json::value& v, T& out) {
    using U = std::remove_cvref_t<T>;
    // A list or an object never stands for one text, number or flag.
    if constexpr (std::is_arithmetic_v<U> || std::is_same_v<U, std::string>) {
        if (v.is_array() || v.is_object()) return kNotSingleValue;
    }
    if constexpr (std::is_same_v<U, json::value>) {
        out = v;
    } else if constexpr (std::is_same_v<U, bool>) {
        if (v.is_bool()) out = v.get_bool();
        else if (v.is_string()) out = (v.get_string() == "true" || v.get_string() == "1");
        else out = lenient_int(v) != 0;
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
        if (not_decimal(v)) return kNotDecimal;
        if (has_fraction(v)) return kNotInteger;
        auto x = ranged_int(v, std::numeric_limits<U>::min(), static_cast<std::uint64_t>(std::numeric_limits<U>::max()));
        if (!x) return kOutOfRange;
        out = static_cast<U>(*x);
    } else if constexpr (std::is_integral_v<U>) {
        if (not_decimal(v)) return kNotDecimal;
        if (has_fraction(v)) return kNotInteger;
        auto x = ranged_uint(v, std::numeric_limits<U>::max());
        if (!x) return kOutOfRange;
        out = static_cast<U>(*x);
    } else if constexpr (std::is_floating_point_v<U>) {
        out = static_cast<U>(lenient_double(v));
    } else if constexpr (std::is_same_v<U, std::string>) {
        out = value_text(v);
    } else if constexpr (std::is_same_v<U, Timestamp>) {
        if (v.is_string()) {
            if (auto t = Timestamp::parse(v.get_string())) out = *t;
        }
    } else if constexpr (is_optional<U>::value) {
        if (v.is_null()) {
            out.reset();
        } else {
            typename U::value_type x{};
            if (auto why = read_value(v, x); !why.empty()) return why;
            out = std::move(x);
        }
    } else if constexpr (is_vector<U>::value) {
        out.clear();
        std::string_view refused;
        if (v.is_array())
            for (const auto& e : v.get_array()) {
                typename U::value_type x{};
                if (auto why = read_value(e, x); !why.empty() && refused.empty()) refused = why;
                out.push_back(std::move(x));
            }
        return refused;
    } else if constexpr (is_record_v<U>) {
        if (v.is_object()) {
            // the inner key's reason, without the inner key
            std::string inner = read_into(v.get_object(), out);
            if (inner.starts_with(kOutOfRange)) return kOutOfRange;
            if (inner.starts_with(kNotInteger)) return kNotInteger;
            if (inner.starts_with(kNotDecimal)) return kNotDecimal;
            if (!inner.empty()) return kNotSingleValue;
        }
    } else {
        static_assert(sizeof(U) == 0, "no reader for this type");
    }
    return {};
}

}  // namespace common
