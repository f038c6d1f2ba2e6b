// Values bound to statements and read from rows.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "common/json.hpp"
#include "db/db.hpp"

namespace db {

// A NULL, a timestamp, Raw or Delta reads as 0, so a caller cannot tell these from a stored zero.
std::int64_t Value::to_int() const {
    if (auto p = std::get_if<std::int64_t>(&data_)) return *p;
    if (auto p = std::get_if<double>(&data_)) return common::lenient_int(boost::json::value(*p));
    if (auto p = std::get_if<std::string>(&data_)) return common::parse_int(*p);
    return 0;
}

double Value::to_double() const {
    if (auto p = std::get_if<double>(&data_)) return *p;
    if (auto p = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*p);
    if (auto p = std::get_if<std::string>(&data_)) {
        char* end = nullptr;
        double d = std::strtod(p->c_str(), &end);
        // Text is read by its leading number: "12.5abc" gives 12.5. Text with no number at its
        // start gives 0, and so do "nan", "inf" and an overflow such as "1e999".
        return (end != p->c_str() && std::isfinite(d)) ? d : 0;
    }
    return 0;
}

std::string Value::to_string() const {
    if (auto p = std::get_if<std::string>(&data_)) return *p;
    if (auto p = std::get_if<std::int64_t>(&data_)) return std::to_string(*p);
    if (auto p = std::get_if<double>(&data_)) {
        char buf[64];
        // Without a precision this writes the shortest text that reads back as the same double
        // (0.1 gives "0.1"), well within 64 characters, so the result's error code is not looked
        // at.
        auto r = std::to_chars(buf, buf + sizeof buf, *p);
        return std::string(buf, r.ptr);
    }
    if (auto p = std::get_if<common::Timestamp>(&data_)) return p->str();
    if (auto p = std::get_if<Raw>(&data_)) return std::string(p->sql);
    return {};
}

common::DateTime Value::to_datetime() const {
    if (auto p = std::get_if<common::Timestamp>(&data_)) return *p;
    if (auto p = std::get_if<std::string>(&data_)) {
        if (auto t = common::Timestamp::parse(*p)) return t;
        // Tried after the parse: a text starting with the zero date gives a default Timestamp
        // instead of no value. Searching from position 0 makes rfind a prefix test.
        if (p->rfind("0000-00-00", 0) == 0) return common::Timestamp{};
    }
    return std::nullopt;
}

boost::json::value Value::json() const {
    if (auto p = std::get_if<std::int64_t>(&data_)) return boost::json::value(*p);
    if (auto p = std::get_if<double>(&data_)) return boost::json::value(*p);
    if (auto p = std::get_if<std::string>(&data_)) return boost::json::value(*p);
    if (auto p = std::get_if<common::Timestamp>(&data_)) return boost::json::value(p->str());
    return nullptr;
}

bool Value::operator==(const Value& o) const {
    // Values of different types are unequal even when their numbers agree: integer 1 is not double
    // 1.0. This also guarantees that each std::get below finds the type it asks for.
    if (data_.index() != o.data_.index()) return false;
    if (auto p = std::get_if<std::int64_t>(&data_)) return *p == std::get<std::int64_t>(o.data_);
    if (auto p = std::get_if<double>(&data_)) return *p == std::get<double>(o.data_);
    if (auto p = std::get_if<std::string>(&data_)) return *p == std::get<std::string>(o.data_);
    if (auto p = std::get_if<common::Timestamp>(&data_)) return *p == std::get<common::Timestamp>(o.data_);
    if (auto p = std::get_if<Raw>(&data_)) return p->sql == std::get<Raw>(o.data_).sql;
    if (auto p = std::get_if<Delta>(&data_)) return p->amount == std::get<Delta>(o.data_).amount;
    return true;  // both NULL
}

// Scans in column order and matches case exactly; with a repeated name the first column wins. A
// null pointer means no such column, while a column holding NULL gives a pointer to a NULL value.
const Value* Row::find(std::string_view column) const {
    for (const auto& [k, v] : columns)
        if (k == column) return &v;
    return nullptr;
}

const Value& Row::operator[](std::string_view column) const {
    // One shared NULL outlives every call, so a reference can be returned for a missing column
    // too. Use find to tell missing from NULL.
    static const Value null_value;
    auto p = find(column);
    return p ? *p : null_value;
}

boost::json::object Row::json() const {
    boost::json::object o;
    // emplace leaves an existing key alone, so a repeated name keeps its first value, as find
    // does.
    for (const auto& [k, v] : columns) o.emplace(k, v.json());
    return o;
}

boost::json::value to_json(const std::vector<Row>& rows) {
    boost::json::array a;
    a.reserve(rows.size());
    for (const auto& r : rows) a.push_back(r.json());
    return a;
}

namespace detail {

Value Cell::value() const {
    switch (kind) {
        case Kind::integer: return Value(i);
        case Kind::real: return Value(d);
        // A text cell views the connection's fetch buffer, which the next row overwrites; the
        // Value holds its own string and can be kept.
        case Kind::text: return Value(s);
        case Kind::time: return Value(t);
        default: return Value();
    }
}

// The readers below give for a cell what the same reader of Value gives for cell.value().

std::int64_t cell_int(const Cell& c) {
    switch (c.kind) {
        case Cell::Kind::integer: return c.i;
        case Cell::Kind::real: return common::lenient_int(boost::json::value(c.d));
        case Cell::Kind::text: return common::parse_int(c.s);
        default: return 0;
    }
}

double cell_double(const Cell& c) {
    switch (c.kind) {
        case Cell::Kind::real: return c.d;
        case Cell::Kind::integer: return static_cast<double>(c.i);
        // strtod needs a terminated string, which a view into the fetch buffer does not promise,
        // so the text goes through a Value.
        case Cell::Kind::text: return c.value().to_double();
        default: return 0;
    }
}

void cell_text(const Cell& c, std::string& out) {
    switch (c.kind) {
        case Cell::Kind::text: out.assign(c.s); break;
        case Cell::Kind::integer: {
            // The longest 64-bit integer, -9223372036854775808, takes 20 characters.
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, c.i);
            out.assign(buf, r.ptr);
            break;
        }
        // Clearing keeps text already in the caller's string from passing for this cell's.
        case Cell::Kind::null: out.clear(); break;
        default: out = c.value().to_string();
    }
}

common::DateTime cell_datetime(const Cell& c) {
    if (c.kind == Cell::Kind::time) return c.t;
    if (c.kind == Cell::Kind::text) return c.value().to_datetime();
    return std::nullopt;
}

boost::json::value cell_json(const Cell& c) { return c.value().json(); }

// Cuts the type name out of a compiler's function signature and turns it into snake case: "[with T
// = shop::OrderItem; ...]" becomes "OrderItem", then "order_item". Each capital is split on its
// own, so "HTTPLog" gives "h_t_t_p_log".
std::string table_of_type_name(std::string_view pretty) {
    // "... [with T = ns::RecordName; ...]"
    std::string_view name = pretty;
    if (auto p = name.find("T = "); p != std::string_view::npos) name = name.substr(p + 4);
    // The tail is cut before the search for the last "::", which could otherwise match inside
    // whatever follows the type.
    if (auto p = name.find_first_of(";]"); p != std::string_view::npos) name = name.substr(0, p);
    if (auto p = name.rfind("::"); p != std::string_view::npos) name = name.substr(p + 2);
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (std::isupper(static_cast<unsigned char>(c))) {
            if (i > 0) out.push_back('_');
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace detail

}  // namespace db
