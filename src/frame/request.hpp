#pragma once
// The request as handlers and middleware see it. Independent of the HTTP library:
// handler code includes only this header and Boost.JSON.
#include <cstdint>
#include <forward_list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "frame/login.hpp"
#include "frame/session.hpp"

namespace frame {

namespace json = boost::json;

// Percent-decoding ('+' as a space in form and query text); a malformed escape is kept as written.
std::string url_decode(std::string_view s, bool plus_as_space = true);

struct Response {
    int status = 200;
    std::string content_type;  // empty: no Content-Type header
    std::string body;
    // The header fields in order, as views of text that lives as long as the program (the
    // fields of add_constant_header) or of the response's own copies (set_header,
    // add_header). A response is moved, never copied: its views stay valid.
    std::vector<std::pair<std::string_view, std::string_view>> headers;

    Response() = default;
    Response(Response&&) noexcept = default;
    Response& operator=(Response&&) noexcept = default;
    Response(const Response&) = delete;
    Response& operator=(const Response&) = delete;

    // Replaces the field of that name (any case), or appends it; every Set-Cookie is a field
    // of its own. Both texts are copied.
    void set_header(std::string_view name, std::string_view value);
    // Appends a field without looking for an earlier one of that name (for the first
    // fields of an answer, known to be absent). Both texts are copied.
    void add_header(std::string_view name, std::string_view value) { headers.emplace_back(keep(name), keep(value)); }
    // Appends a field whose name and value live as long as the program (literals, constants):
    // nothing is copied.
    void add_constant_header(std::string_view name, std::string_view value) { headers.emplace_back(name, value); }

private:
    // A copy of s owned by the response, at an address that never changes.
    std::string_view keep(std::string_view s) {
        if (s.empty()) return {};
        return texts_.emplace_front(s);
    }
    std::forward_list<std::string> texts_;
};

// Thrown by a handler to abort the request; the server answers status 500.
struct Abort : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Request {
public:
    std::string method;      // as received, e.g. "GET"
    std::string target;      // path and query string as received
    std::string path;        // path as received (not percent-decoded), no query
    std::string query;       // raw query string (after '?')
    std::string body;
    // The pattern of the route the path matched ("" when none): set by the router, used to
    // label the request in the metrics (never the raw path).
    std::string_view route;
    std::vector<std::pair<std::string, std::string>> headers;

    Response response;
    // Who the request is signed in as, set by the login middleware (none elsewhere).
    Login login;

    // The client's address as the host part of "host:port" ("192.0.2.7", "[2001:db8::1]"):
    // the connection's peer, or the client a trusted proxy named for it
    // (frame/client_address.hpp). Whatever keys on the client reads this, never the socket.
    const std::string& client_address() const { return client_address_; }
    void set_client_address(std::string a) { client_address_ = std::move(a); }

    // Case-insensitive header lookup; "" when absent.
    std::string_view header(std::string_view name) const;
    // Cookie value by name; nullopt when absent.
    std::optional<std::string> cookie(std::string_view name) const;

    // ---- reading parameters: the route binder (routes/bind.hpp) reads an operation's
    // request record with parse or parse_query; parameters have the system's precedence:
    // form fields, then JSON body, then query string.
    //
    // The body is empty, form fields or a JSON object (else parse says why).
    bool body_readable() const { return body_error().empty(); }

    // Fill a described record from the parameters (lenient: missing keys keep defaults).
    // Returns why the request cannot be read as that record ("" when it can): the body's
    // parse error (the body is not empty, form fields or a JSON object), else the first
    // value a member cannot take, with its key (common::read_into: a number an integer
    // member cannot hold or that has a fraction, a list or object where one value is
    // expected). The record is filled from the other parameters either way.
    template <class T>
    std::string parse(T& rec) const {
        std::string refused = common::read_into(params(), rec);
        if (auto err = body_error(); !err.empty()) return err;
        return refused;
    }
    // The same from the query string alone (a member the query does not name keeps its default).
    template <class T>
    std::string parse_query(T& rec) const {
        parse_params();
        return common::read_into(query_, rec);
    }
    Session& session() { return session_; }

    // Set up by the server before middleware runs.
    void bind_session(SessionStore* store, std::string id_name);

private:
    // All parameters merged into one object, the precedence above applied.
    const json::object& params() const;
    // Why the body could not be read as parameters: "" when it is empty, form fields or a
    // JSON object.
    std::string body_error() const;
    void parse_params() const;
    mutable bool params_parsed_ = false;
    mutable json::object form_, query_, merged_;
    mutable json::value json_;
    mutable bool json_ok_ = false;
    mutable std::string body_error_;
    Session session_;
    std::string client_address_;
};

}  // namespace frame
