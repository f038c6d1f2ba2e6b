#pragma once
// The envelope of the /brovik/c/api modules: code (1 success, 0 failure), message,
// data (left out when absent), redirect (left out when empty).
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "common/json.hpp"
#include "frame/request.hpp"

namespace response {

struct JsonResponse {
    std::int64_t Code = 0;
    std::string Message;
    std::optional<boost::json::value> Data;
    std::string Redirect;

    boost::json::object to_json() const;
};

// An error passed to the envelope operations: the outermost text and, for Code, the
// full chain text. Errors of this system carry no code of their own (-1).
struct Error {
    std::string message;  // outermost error
    std::string full;     // full text of the chain (equal to message when nothing is wrapped)
    std::int64_t code = -1;
    std::optional<boost::json::value> detail;

    Error(std::string msg) : message(msg), full(std::move(msg)) {}
    Error(const char* msg) : Error(std::string(msg)) {}
    Error(std::string outer, std::string chain) : message(std::move(outer)), full(std::move(chain)) {}
};

// Each writes the envelope as the JSON body; the handler returns right after the call.
void dataReturn(frame::Request& r, std::int64_t code, std::string_view message = {},
                std::optional<boost::json::value> data = std::nullopt);
void SuccessWithData(frame::Request& r, boost::json::value data);
// The success envelope with data already written as JSON text (a record written straight,
// common::append_json): the same body as SuccessWithData with that data as a value. For
// long lists.
void SuccessWithJsonText(frame::Request& r, std::string_view data_json);
// The body with the success envelope opened, for its data to be written after it; then
// end_success_text closes it (as SuccessWithJsonText does).
std::string& begin_success_text(frame::Request& r, std::size_t size_hint = 0);
void end_success_text(frame::Request& r);
// The success envelope around a record, written straight from the record into the body;
// size_hint, the bytes the answer is expected to take, spares the body's growing.
template <class T>
void SuccessWithRecord(frame::Request& r, const T& rec, std::size_t size_hint = 0) {
    std::string& out = begin_success_text(r, size_hint);
    common::append_json(out, rec);
    end_success_text(r);
}
void ParamErr(frame::Request& r, const Error& err);
void Code(frame::Request& r, const Error& err);

}  // namespace response
