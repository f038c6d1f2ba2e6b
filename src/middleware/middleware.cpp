#include "middleware/middleware.hpp"

#include "common/log.hpp"

namespace middleware {

void ErrorHandler(frame::Request& r, const frame::Next& next) {
    try {
        next();
    } catch (...) {
        common::server_log().error("{} {}: request aborted: {}", r.method, r.path, common::current_exception_text());
        r.response.status = 500;
    }
    if (r.response.status >= 500) {
        r.response.body.assign(kApology);
        if (r.response.content_type.empty()) r.response.content_type = "text/plain; charset=utf-8";
    }
}

namespace {

// The login of the request's Token, read from its session once.
void read_login(frame::Request& r) {
    std::string_view token = r.header("Token");
    if (token.empty()) {
        r.login = {};
        return;
    }
    auto entry = r.session().get(token);
    r.login = frame::Login(token, entry ? &*entry : nullptr);
}

void WxAuthStep(frame::Request& r, const frame::Next& next) {
    common::println("wxauth*******");
    read_login(r);
    if (r.login.signed_in()) {
        next();
        return;
    }
    r.response.status = 200;
    r.response.content_type = "application/json";
    r.response.body = R"({"code":600,"msg":"请重新登录"})";
}

frame::Middleware make_duplicate_verify() {
    frame::Middleware m([](frame::Request&, const frame::Next& next) { next(); });
    // Sent ahead of the chain, before the session is read; its reply and any error are
    // ignored, so Redis being away stops nothing.
    m.redis_write = [](const frame::Request& r, rds::Commands& out) {
        thread_local std::string key;  // keeps its capacity from request to request
        key.assign(r.target).append(r.client_address());
        out.add({"SETEX", key, "1", "1"});
    };
    return m;
}

frame::Middleware make_wx_auth() {
    frame::Middleware m(WxAuthStep);
    m.loads_session = true;
    return m;
}

frame::Middleware make_read_login() {
    frame::Middleware m([](frame::Request& r, const frame::Next& next) {
        read_login(r);
        next();
    });
    m.loads_session = true;
    return m;
}

}  // namespace

const frame::Middleware DuplicateVerify = make_duplicate_verify();
const frame::Middleware WxAuth = make_wx_auth();
const frame::Middleware ReadLogin = make_read_login();

}  // namespace middleware
