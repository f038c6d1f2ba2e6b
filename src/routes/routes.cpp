#include "router/router.hpp"

#include "app/api/handler.hpp"
#include "app/system/assignment/assignment.hpp"
#include "app/system/sectask/sectask.hpp"
#include "app/system/wxpay/wxpay.hpp"
#include "middleware/middleware.hpp"
#include "packed/packed.hpp"
#include "router/cors.hpp"

namespace router {

namespace {

void bind_object(const frame::RouteGroup& g, std::string_view method, const std::vector<brovik_talent_api::HandlerMethod>& object) {
    for (const auto& m : object) g.bind(method, "/" + frame::method_path(m.name), m.fn);
}

}  // namespace

void Register(frame::Router& r, bool static_enabled) {
    using namespace brovik_talent_api;
    // 1. Every path.
    r.use(MiddlewareCORS);

    // 2. The talent API.
    auto c = r.group("/brovik/c", {middleware::ErrorHandler});
    bind_object(c.group("/g", {}), "GET", talentGetApi());
    bind_object(c.group("/p", {}), "POST", talentPostApi());
    auto t = c.group("/t", {middleware::DuplicateVerify, middleware::WxAuth});
    bind_object(t.group("/g", {}), "GET", talentAuthGetApi());
    bind_object(t.group("/p", {}), "POST", talentAuthPostApi());

    // 3. /kuaishouauth is bound here when the Kuaishou binding exists.

    // 4. The /brovik/c/api tree: its modules answer the JsonResponse envelope.
    auto api = r.group("/brovik/c/api", {middleware::ErrorHandler});
    auto api_selection = api.group("/selection", {});  // no login middleware: handlers check the session
    auto api_t = api.group("/t", {middleware::DuplicateVerify, middleware::WxAuth});
    // Modules bind here, one line per route, e.g. api_t.bind("GET", "/secTask/list", sectask::List);
    api_t.bind("POST", "/wxpay/pay", [](frame::Request& req) { wxpay::WxPayApi.WxPay(req); });
    api_selection.bind("GET", "/list", sectask::List);
    api_t.bind("GET", "/secTask/list", sectask::List);
    api_t.bind("GET", "/secTask/list-tab", sectask::ListTab);
    api_t.bind("GET", "/secTask/logistics/detail", sectask::ShowLogisticsDetail);
    api_t.bind("GET", "/assignment/list", assignment::List);
    api_t.bind("POST", "/assignment/add", assignment::Add);

    // The packed API description, only where static serving is switched on.
    if (static_enabled) {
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

}  // namespace router
