#include "app/api/handler.hpp"

#include "common/log.hpp"

namespace brovik_talent_api {

HandlerMethod bind(std::string_view name, Operation op, std::string_view before, std::string_view after) {
    return {name, [op = std::move(op), before, after](frame::Request& r) {
                if (!before.empty()) common::println(before);
                model::TalentHttpResult res = op(r);
                if (!after.empty()) common::println(after);
                try {
                    r.write_record(res);
                } catch (const std::exception&) {
                    throw frame::Abort("write response error");
                }
            }};
}

HandlerMethod custom(std::string_view name, std::function<void(frame::Request&)> fn) { return {name, std::move(fn)}; }

}  // namespace brovik_talent_api
