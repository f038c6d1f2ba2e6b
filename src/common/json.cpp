#include "common/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace common {

namespace {

void write_string(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        const char* esc = nullptr;
        char ubuf[7];
        switch (c) {
            case '"': esc = "\\\""; break;
            case '\\': esc = "\\\\"; break;
            case '\n': esc = "\\n"; break;
            case '\r': esc = "\\r"; break;
            case '\t': esc = "\\t"; break;
            case '<': case '>': case '&':
                ubuf[0] = '\\'; ubuf[1] = 'u'; ubuf[2] = '0'; ubuf[3] = '0';
                ubuf[4] = hex[c >> 4]; ubuf[5] = hex[c & 15]; ubuf[6] = 0;
                esc = ubuf;
                break;
            default:
                if (c < 0x20) {
                    ubuf[0] = '\\'; ubuf[1] = 'u'; ubuf[2] = '0'; ubuf[3] = '0';
                    ubuf[4] = hex[c >> 4]; ubuf[5] = hex[c & 15]; ubuf[6] = 0;
                    esc = ubuf;
                }
        }
        if (esc) {
            out.append(s.data() + start, i - start);
            out.append(esc);
            start = i + 1;
        }
    }
    out.append(s.data() + start, s.size() - start);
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
    if (a != 0 && (a < 1e-6 || a >= 1e21)) r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    else r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    out.append(buf, r.ptr);
}

}  // namespace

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

std::int64_t lenient_int(const json::value& v, std::int64_t dflt) {
    switch (v.kind()) {
        case json::kind::int64: return v.get_int64();
        case json::kind::uint64: return static_cast<std::int64_t>(v.get_uint64());
        case json::kind::double_: return static_cast<std::int64_t>(v.get_double());
        case json::kind::bool_: return v.get_bool() ? 1 : 0;
        case json::kind::string: {
            std::string_view s = v.get_string();
            std::int64_t out = 0;
            auto r = std::from_chars(s.data(), s.data() + s.size(), out);
            if (r.ec == std::errc() && r.ptr == s.data() + s.size()) return out;
            // "12.0" and the like: read as a decimal number
            char* end = nullptr;
            std::string tmp(s);
            double d = std::strtod(tmp.c_str(), &end);
            if (!tmp.empty() && end == tmp.c_str() + tmp.size() && std::isfinite(d)) return static_cast<std::int64_t>(d);
            return 0;
        }
        case json::kind::null: return dflt;
        default: return 0;
    }
}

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
            if (!tmp.empty() && end == tmp.c_str() + tmp.size() && std::isfinite(d)) return d;
            return 0;
        }
        case json::kind::null: return dflt;
        default: return 0;
    }
}

std::string value_text(const json::value& v) {
    switch (v.kind()) {
        case json::kind::string: return std::string(v.get_string());
        case json::kind::null: return {};
        case json::kind::bool_: return v.get_bool() ? "true" : "false";
        default: return common::serialize(v);
    }
}

std::string lenient_string(const json::value& v) { return value_text(v); }

}  // namespace common
