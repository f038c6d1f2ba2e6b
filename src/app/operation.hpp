#pragma once
// The shape of an operation. An operation is a free function of its domain that takes what
// its route gives it and returns a Result:
//
//   app::Result<T> GetSingleAddress(const frame::Login& login, const app::Parsed<SingleAddressQuery>& in);
//
// Its parameters say what it needs, each made by the route binder (routes/bind.hpp):
//   const frame::Login&          who the request is signed in as (routes behind the login middleware)
//   const app::Parsed<T>&        its request record, read from the parameters (form fields, then
//                                the JSON body, then the query string), with why it could not be read
//   const app::QueryParsed<T>&   the same from the query string alone
//   const app::Peer&             the client's address
//   frame::Session&              the session (only the sign-ins, which write the login entry)
// It never sees the HTTP request. The binder writes the Result in its route's envelope.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "common/expected.hpp"

namespace app {

// Data already written as JSON text (long lists), written into the answer as it stands.
struct JsonText {
    std::string text;
};

// An answer of its own, not in an envelope (the Kuaishou authorisation page).
struct Page {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// What an operation did: its code and message and, where it has some, its data.
template <class T = boost::json::value>
struct Result {
    std::int64_t code = 0;
    std::string msg;
    std::optional<T> data;  // none: null in the answer (left out where the envelope leaves it out)

    Result() = default;
    Result(std::int64_t c, std::string m, std::optional<T> d = std::nullopt)
        : code(c), msg(std::move(m)), data(std::move(d)) {}
};

// A failure: converts to the Result of any operation, and to the common::Expected a helper
// below the operations returns (an Error of kind answer: this code and text, answered as
// they stand).
struct Failure {
    std::int64_t code;
    std::string msg;
    template <class T>
    operator Result<T>() && {
        return Result<T>(code, std::move(msg));
    }
    template <class T>
    operator Result<T>() const& {
        return Result<T>(code, msg);
    }
    operator common::Error() const { return {common::ErrorKind::answer, msg, code}; }
    template <class T>
    operator common::Expected<T>() const {
        return common::Error(*this);
    }
};

inline Failure Fail(std::int64_t code, std::string msg) { return {code, std::move(msg)}; }
// The answer of a helper's failure: its code and message as they stand. Meant for errors of
// kind answer (made from a Failure); for any other kind the operation chooses its own code
// and text by the kind.
inline Failure Fail(const common::Error& e) { return {e.code, e.message}; }

// A success (code 0) with its data.
template <class T>
Result<std::decay_t<T>> Ok(T&& data, std::string msg = "success") {
    return Result<std::decay_t<T>>(0, std::move(msg), std::forward<T>(data));
}
// A success without data (null).
inline Result<> Ok() { return Result<>(0, "success", boost::json::value()); }

// The request record of an operation and why it could not be read ("" when it could); the
// record holds what could be read either way.
template <class T>
struct Parsed {
    T value{};
    std::string error;
    bool body_readable = true;  // false: the body could not be read as parameters at all
    bool ok() const { return error.empty(); }
    const T& operator*() const { return value; }
    const T* operator->() const { return &value; }
};
// The request record read from the query string alone.
template <class T>
struct QueryParsed : Parsed<T> {};

// The client's address (host part).
struct Peer {
    std::string address;
};

}  // namespace app
