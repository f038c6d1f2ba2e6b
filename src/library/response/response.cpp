#include "library/response/response.hpp"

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

void dataReturn(frame::Request& r, std::int64_t code, std::string_view message, std::optional<json::value> data) {
    if (code != 1) {
        bool keep = false;
        if (auto it = r.ctx.find("api_code"); it != r.ctx.end()) {
            const auto& v = it->second;
            keep = (v.is_bool() && v.get_bool()) || (v.is_int64() && v.get_int64() != 0) ||
                   (v.is_string() && (v.get_string() == "true" || v.get_string() == "1"));
        }
        if (!keep) code = 0;
    }
    JsonResponse env{code, std::string(message), std::move(data), {}};
    json::object o = env.to_json();
    r.ctx["apiReturnRes"] = o;
    r.write_json(o);
}

void SuccessWithData(frame::Request& r, json::value data) { dataReturn(r, 1, "ok", std::move(data)); }

void ParamErr(frame::Request& r, const Error& err) { dataReturn(r, 3000, err.message); }

void Code(frame::Request& r, const Error& err) { dataReturn(r, err.code, err.full, err.detail); }

}  // namespace response
