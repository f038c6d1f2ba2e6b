/*
 * Makes the route groups by nesting, so that each one's chain grows out of its parent's, and hands
 * them all to the binder in a single call. The groups live in a temporary that ends with that
 * call.
 */
#include "routes/routes.hpp"

#include "middleware/middleware.hpp"
#include "packed/packed.hpp"

namespace routes {

void Register(frame::Router& r, bool static_enabled, const Binder& bind) {
    using namespace middleware;
    // Every path, also unknown ones.
    r.use(MiddlewareCORS);

    auto c = r.group("/brovik/c", {ErrorHandler});
    auto c_t = c.group("/t", {DuplicateVerify, WxAuth});
    // Made from the router and not from `c`, so its prefix is written in full and ErrorHandler is
    // named again.
    auto api = r.group("/brovik/c/api", {ErrorHandler});
    bind(Groups{
        .root = r.group("", {}),
        .c_g = c.group("/g", {}),
        .c_p = c.group("/p", {}),
        .c_t_g = c_t.group("/g", {}),
        .c_t_p = c_t.group("/p", {}),
        .api = api,
        .api_selection = api.group("/selection", {ReadLogin}),
        .api_t = api.group("/t", {DuplicateVerify, WxAuth}),
    });

    if (static_enabled) {
        // The packed file is looked up on each request and copied into the body.
        r.bind("GET", "/swagger.json", [](frame::Request& req) {
            auto file = packed::Get("swagger/swagger.json");
            if (!file) {
                req.response.status = 404;
                return;
            }
            req.response.content_type = "application/json";
            req.response.body = std::string(*file);
        });
    }
}

}  // namespace routes
