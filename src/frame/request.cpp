/*
 * Implements the request's lookups and the response's header replacement. Parameters are parsed on
 * first use: parse_params decodes the query and the body, merges them into one object and keeps
 * the result, which params and body_error then serve. Query, body and headers must therefore be in
 * place before the first such call, as later changes to them are not seen. bind_session likewise
 * reads the headers, to find the session's id.
 */
#include "frame/request.hpp"

#include <algorithm>

#include "common/text.hpp"

namespace frame {

namespace {

// Adds name=value; a name ending in "[]" or repeated collects an array.
void add_param(json::object& obj, std::string name, std::string value) {
    // A name that is just "[]" is no list marker, as stripping it would leave an empty key.
    // "a[]=1" gives a the array ["1"]; "a=1&a=2" turns the first value into ["1","2"].
    bool list = name.size() > 2 && name.ends_with("[]");
    if (list) name.resize(name.size() - 2);
    auto it = obj.find(name);
    if (it == obj.end()) {
        if (list) obj[name] = json::array{json::value(value)};
        else obj[name] = json::value(value);
        return;
    }
    if (it->value().is_array()) {
        it->value().get_array().emplace_back(value);
    } else {
        json::array a;
        a.push_back(it->value());
        a.emplace_back(value);
        it->value() = std::move(a);
    }
}

// Parses application/x-www-form-urlencoded text (also a query string).
void parse_urlencoded(std::string_view text, json::object& out) {
    while (!text.empty()) {
        auto amp = text.find('&');
        std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        // Decoding comes after the split, so an encoded "&" or "=" stays part of its key or value.
        // "a=1&&b" gives a as "1" and b as an empty string.
        std::string key = url_decode(pair.substr(0, eq));
        if (key.empty()) continue;
        add_param(out, std::move(key), eq == std::string_view::npos ? std::string() : url_decode(pair.substr(eq + 1)));
    }
}

}  // namespace

std::string url_decode(std::string_view s, bool plus_as_space) {
    auto hexval = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+' && plus_as_space) {
            // The bound admits an escape that ends the text: in "%41" the last digit is at index 2
            // of 3. The output is not decoded again, so "%2541" becomes "%41".
            out.push_back(' ');
        } else if (c == '%' && i + 2 < s.size() && hexval(s[i + 1]) >= 0 && hexval(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexval(s[i + 1]) * 16 + hexval(s[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void Response::set_header(std::string_view name, std::string_view value) {
    for (auto& h : headers)
        if (common::iequals_ascii(h.first, name) && !common::iequals_ascii(name, "Set-Cookie")) {
            // Only the first match is changed, and it keeps the spelling of its name. The old text
            // stays in texts_ until the response goes, so views of it remain valid.
            h.second = keep(value);
            return;
        }
    add_header(name, value);
}

// The first field of that name wins. The view points into headers and lasts only until that field
// is changed or moved.
std::string_view Request::header(std::string_view name) const {
    for (const auto& h : headers)
        if (common::iequals_ascii(h.first, name)) return h.second;
    return {};
}

std::optional<std::string> Request::cookie(std::string_view name) const {
    for (const auto& h : headers) {
        if (!common::iequals_ascii(h.first, "Cookie")) continue;
        std::string_view s = h.second;
        while (!s.empty()) {
            auto semi = s.find(';');
            std::string_view part = s.substr(0, semi);
            s = semi == std::string_view::npos ? std::string_view{} : s.substr(semi + 1);
            while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
            auto eq = part.find('=');
            if (eq == std::string_view::npos) continue;
            // Unlike header names, cookie names are compared with case. The first match across all
            // Cookie fields is returned.
            if (part.substr(0, eq) == name) {
                std::string_view v = part.substr(eq + 1);
                while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
                // The size check keeps a value of one lone quote from being taken for a quoted
                // pair.
                if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
                return std::string(v);
            }
        }
    }
    return std::nullopt;
}

void Request::parse_params() const {
    if (params_parsed_) return;
    params_parsed_ = true;
    parse_urlencoded(query, query_);
    std::string_view ct = header("Content-Type");
    // Searched for within the value, so that a parameter such as "; charset=utf-8" does not
    // matter. Any other non-empty body is tried as JSON, whatever its declared type.
    bool form = ct.find("application/x-www-form-urlencoded") != std::string_view::npos;
    if (form) {
        parse_urlencoded(body, form_);
    } else if (!body.empty()) {
        boost::system::error_code ec;
        json_ = json::parse(body, ec);
        json_ok_ = !ec;
        if (!json_ok_) {
            json_ = nullptr;
            body_error_ = "invalid JSON body: " + ec.message();
        } else if (!json_.is_object()) {
            body_error_ = "JSON body is not an object";
        }
    }
    // Precedence: form fields, then JSON body, then query string.
    merged_ = query_;
    // Each later source overwrites the whole value of a key and never joins lists: with ?id=1 and
    // the body {"id":2}, id is 2.
    if (json_ok_ && json_.is_object())
        for (const auto& kv : json_.get_object()) merged_[kv.key()] = kv.value();
    for (const auto& kv : form_) merged_[kv.key()] = kv.value();
}

const json::object& Request::params() const {
    parse_params();
    return merged_;
}

std::string Request::body_error() const {
    parse_params();
    return body_error_;
}

void Request::bind_session(SessionStore* store, std::string id_name) {
    std::string id;
    // A cookie that is present wins even when its value is empty; the header of the same name is
    // read only without one. Both lookups need id_name, so it is moved away last.
    if (auto c = cookie(id_name)) id = *c;
    else id = std::string(header(id_name));
    session_.init(store, std::move(id), std::move(id_name), &response);
}

}  // namespace frame
