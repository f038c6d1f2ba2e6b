#include "app/api/handler.hpp"

#include "common/log.hpp"

namespace brovik_talent_api {

// The result record as {"code":..,"msg":..,"data":..}, written straight into the body:
// large answers are not copied on the way.
void write_result(frame::Request& r, const model::TalentHttpResult& res) {
    std::string& out = r.response.body;
    out.clear();
    out.reserve(64 + res.data_json.size());
    out.append("{\"code\":");
    common::append_json_number(out, res.code);
    out.append(",\"msg\":");
    common::append_json_text(out, res.msg);
    out.append(",\"data\":");
    if (!res.data_json.empty()) out.append(res.data_json);
    else common::serialize_to(out, res.data);
    out.push_back('}');
    r.response.content_type = "application/json";
}

HandlerMethod bind(std::string_view name, Operation op, std::string_view before, std::string_view after) {
    return {name, [op = std::move(op), before, after](frame::Request& r) {
                if (!before.empty()) common::println(before);
                model::TalentHttpResult res = op(r);
                if (!after.empty()) common::println(after);
                try {
                    write_result(r, res);
                } catch (const std::exception&) {
                    throw frame::Abort("write response error");
                }
            }};
}

HandlerMethod custom(std::string_view name, std::function<void(frame::Request&)> fn, frame::Runs runs) {
    return {name, std::move(fn), runs};
}

}  // namespace brovik_talent_api
