#include "app/api/handler.hpp"

#include "common/log.hpp"

namespace brovik_talent_api {

// The result record as {"code":..,"msg":..,"data":..}, written straight into the body:
// large answers are not copied on the way (data already written as text becomes the body,
// the envelope written around it).
void write_result(frame::Request& r, model::TalentHttpResult&& res) {
    std::string head;
    head.append("{\"code\":");
    common::append_json_number(head, res.code);
    head.append(",\"msg\":");
    common::append_json_text(head, res.msg);
    head.append(",\"data\":");
    std::string& out = r.response.body;
    if (!res.data_json.empty()) {
        out = std::move(res.data_json);
        out.insert(0, head);
    } else {
        out = std::move(head);
        common::serialize_to(out, res.data);
    }
    out.push_back('}');
    r.response.content_type = "application/json";
}

HandlerMethod bind(std::string_view name, Operation op, std::string_view before, std::string_view after) {
    return {name, [op = std::move(op), before, after](frame::Request& r) {
                if (!before.empty()) common::println(before);
                model::TalentHttpResult res = op(r);
                if (!after.empty()) common::println(after);
                try {
                    write_result(r, std::move(res));
                } catch (const std::exception&) {
                    throw frame::Abort("write response error");
                }
            }};
}

HandlerMethod custom(std::string_view name, std::function<void(frame::Request&)> fn, frame::Runs runs) {
    return {name, std::move(fn), runs};
}

}  // namespace brovik_talent_api
