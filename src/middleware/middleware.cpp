#include "middleware/middleware.hpp"

#include "common/log.hpp"
#include "redis/redis.hpp"

namespace middleware {

void ErrorHandler(frame::Request& r, const frame::Next& next) {
    try {
        next();
    } catch (const std::exception& e) {
        common::server_log().error("{} {}: request aborted: {}", r.method, r.path, e.what());
        r.response.status = 500;
    } catch (...) {
        common::server_log().error("{} {}: request aborted", r.method, r.path);
        r.response.status = 500;
    }
    if (r.response.status >= 500) {
        r.response.body.assign(kApology);
        if (r.response.content_type.empty()) r.response.content_type = "text/plain; charset=utf-8";
    }
}

void DuplicateVerify(frame::Request& r, const frame::Next& next) {
    // Sent with the request's next Redis command (the session read of WxAuth) or at the end
    // of the request; its reply and any error are ignored, so Redis being away stops nothing.
    rds::defer({"SETEX", r.target + r.remote_ip, "1", "1"});
    next();
}

void WxAuth(frame::Request& r, const frame::Next& next) {
    std::string_view token = r.header("Token");
    common::println("wxauth*******");
    if (!token.empty() && r.session().contains(token)) {
        next();
        return;
    }
    r.response.status = 200;
    r.response.content_type = "application/json";
    r.response.body = R"({"code":600,"msg":"请重新登录"})";
}

}  // namespace middleware
