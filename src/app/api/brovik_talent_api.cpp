// The four handler objects: each binds its methods by name; the route path of a method is
// made from its name. This file is the route table of the talent API.
#include "app/api/handler.hpp"
#include "common/log.hpp"

namespace brovik_talent_api {

namespace {

// Login probe: behind WxAuth, so a live login gets this answer and any other caller the 600 reply.
void IsLogin(frame::Request& r) {
    common::println("islogin接口检查");
    r.write_record(model::TalentHttpResult{0, "success！", nullptr});
}

void GetProductPhoto(frame::Request& r) {
    common::println("单个带货商品展示咯");
    r.write_json(nullptr);
}

}  // namespace

// GET /brovik/c/g/...
const std::vector<HandlerMethod>& talentGetApi() {
    static const std::vector<HandlerMethod> methods = {
    };
    return methods;
}

// POST /brovik/c/p/...
const std::vector<HandlerMethod>& talentPostApi() {
    static const std::vector<HandlerMethod> methods = {
    };
    return methods;
}

// GET /brovik/c/t/g/... (login needed)
const std::vector<HandlerMethod>& talentAuthGetApi() {
    static const std::vector<HandlerMethod> methods = {
        custom("IsLogin", IsLogin),
        custom("GetProductPhoto", GetProductPhoto),
    };
    return methods;
}

// POST /brovik/c/t/p/... (login needed)
const std::vector<HandlerMethod>& talentAuthPostApi() {
    static const std::vector<HandlerMethod> methods = {
    };
    return methods;
}

}  // namespace brovik_talent_api
