#pragma once
// The value-or-failure of everything below the operations: the clients of the outside
// services, the frame, the helpers the domains share. A call returns Expected<T>: the value,
// or an Error that says what went wrong by value (its kind and code), so that a caller picks
// its answer with a switch or a comparison of numbers, never by reading a text; the Error's
// message is for the log (and, for kind answer only, the answer's own text).
//
//   common::Expected<HttpResponse> r = http_get(url);
//   if (!r) return common::Error{r.error().kind, "token: " + r.error().message};
//   use(r->body);
//
// Expected<> (void) is a success without a value. The data layer keeps db::Status/db::Result
// (with their no-rows kind and the fixed "database error" answer); the operations'
// app::Result is made from an Error in one place (app::Fail(const common::Error&),
// app/operation.hpp).
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace common {

enum class ErrorKind : std::uint8_t {
    invalid,    // what the caller gave was refused (an argument, a key, a text over its bound)
    transport,  // no answer came: no connection, a time-out, the request's deadline, a wall that refused
    status,     // an answer with an HTTP status outside 2xx; code: that status
    refused,    // the peer answered with a failure of its own; code: its error code, where it has one
    decode,     // an answer (or a file) that is not what it should be
    verify,     // an answer whose signature is missing, stale or wrong
    unknown_key,  // an answer signed with a certificate not yet known (fetch them again)
    internal,   // the system could not do its own part (start a process, read a key file)
    answer,     // a failure an operation answers as it stands: code and message are the answer's
};

// What a failure was: its kind and code to choose by, its message for the log.
struct Error {
    ErrorKind kind = ErrorKind::invalid;
    std::string message;
    std::int64_t code = 0;
};

template <class T = void>
class [[nodiscard]] Expected {
public:
    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Expected(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value (only when ok()).
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    // The value, or dflt on a failure.
    template <class U>
    T value_or(U&& dflt) const& {
        return ok() ? value() : static_cast<T>(std::forward<U>(dflt));
    }
    template <class U>
    T value_or(U&& dflt) && {
        return ok() ? std::move(value()) : static_cast<T>(std::forward<U>(dflt));
    }

    // The failure (only when !ok()).
    const Error& error() const { return std::get<1>(v_); }
    ErrorKind kind() const { return error().kind; }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Error error) : error_(std::move(error)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Error& error() const { return error_; }
    ErrorKind kind() const { return error_.kind; }

private:
    Error error_;
    bool ok_ = true;
};

}  // namespace common
