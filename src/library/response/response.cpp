#include "library/response/response.hpp"

#include <algorithm>

namespace response {

namespace json = boost::json;

json::object JsonResponse::to_json() const {
    json::object o;
    o["code"] = Code;
    o["message"] = Message;
    if (Data) o["data"] = *Data;
    if (!Redirect.empty()) o["redirect"] = Redirect;
    return o;
}

namespace {

// The code dataReturn writes: 1, or 0 for any other unless the request's ctx says to keep it.
std::int64_t envelope_code(const frame::Request& r, std::int64_t code) {
    if (code != 1) {
        bool keep = false;
        if (auto it = r.ctx.find("api_code"); it != r.ctx.end()) {
            const auto& v = it->second;
            keep = (v.is_bool() && v.get_bool()) || (v.is_int64() && v.get_int64() != 0) ||
                   (v.is_string() && (v.get_string() == "true" || v.get_string() == "1"));
        }
        if (!keep) code = 0;
    }
    return code;
}

}  // namespace

void dataReturn(frame::Request& r, std::int64_t code, std::string_view message, std::optional<json::value> data) {
    // The envelope of JsonResponse::to_json, its data moved in rather than copied, written
    // as the body and then kept in ctx (moved, not copied).
    json::object o;
    o["code"] = envelope_code(r, code);
    o["message"] = message;
    if (data) o["data"] = std::move(*data);
    r.write_json(o);
}

void SuccessWithData(frame::Request& r, json::value data) { dataReturn(r, 1, "ok", std::move(data)); }

std::string& begin_success_text(frame::Request& r, std::size_t size_hint) {
    std::string& out = r.response.body;
    out.clear();
    out.reserve(std::max<std::size_t>(size_hint, 1024));
    out.append("{\"code\":1,\"message\":\"ok\",\"data\":");
    return out;
}

void end_success_text(frame::Request& r) {
    r.response.body.push_back('}');
    r.response.content_type = "application/json";
}

void SuccessWithJsonText(frame::Request& r, std::string_view data_json) {
    begin_success_text(r).append(data_json);
    end_success_text(r);
}

void ParamErr(frame::Request& r, const Error& err) { dataReturn(r, 3000, err.message); }

void Code(frame::Request& r, const Error& err) { dataReturn(r, err.code, err.full, err.detail); }

}  // namespace response
