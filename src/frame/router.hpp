#pragma once
// Route groups, middleware chains and method paths.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frame/request.hpp"

namespace frame {

using Next = std::function<void()>;
using Middleware = std::function<void(Request&, const Next&)>;
using Handler = std::function<void(Request&)>;

// Path segment of a handler method: a hyphen before every upper-case ASCII letter after the
// first character, all upper-case ASCII letters lowered (GetProjectList -> get-project-list,
// QuerySalesFor30Days -> query-sales-for30-days).
std::string method_path(std::string_view name);

class Router;

// A path prefix with its middleware list; a nested group inherits the outer list and
// appends its own.
class RouteGroup {
public:
    RouteGroup group(std::string_view prefix, std::vector<Middleware> mw) const;
    // Binds one route; method "GET", "POST" or "*" (any method).
    void bind(std::string_view method, std::string_view path, Handler h) const;

private:
    friend class Router;
    RouteGroup(Router* r, std::string prefix, std::vector<Middleware> mw)
        : router_(r), prefix_(std::move(prefix)), mw_(std::move(mw)) {}
    Router* router_;
    std::string prefix_;
    std::vector<Middleware> mw_;
};

class Router {
public:
    Router() = default;
    Router(const Router&) = delete;  // lookup_ refers to this router
    Router& operator=(const Router&) = delete;
    // Middleware for every path, run before route lookup (also for unknown paths).
    void use(Middleware mw) { global_.push_back(std::move(mw)); }
    RouteGroup group(std::string_view prefix, std::vector<Middleware> mw) { return RouteGroup(this, std::string(prefix), std::move(mw)); }
    void bind(std::string_view method, std::string_view path, Handler h) { group("", {}).bind(method, path, std::move(h)); }

    // Runs the server-wide middleware, then the route's chain and handler; 404 when no route
    // matches path and method. Exceptions escaping the chain leave status 500. Then sends
    // the Redis commands the request deferred (rds::defer) and no later command carried.
    void dispatch(Request& r) const;

    // Every bound route as "METHOD path", in binding order (for tests and the API description).
    std::vector<std::string> routes() const;

private:
    friend class RouteGroup;
    struct Route {
        std::string method;
        std::vector<Middleware> mw;
        Handler handler;
    };
    void add(std::string method, std::string path, std::vector<Middleware> mw, Handler h);
    void run_route(Request& r) const;

    // The route lookup as the last step of the server-wide chain.
    Handler lookup_ = [this](Request& req) { run_route(req); };
    std::vector<Middleware> global_;
    std::unordered_map<std::string, std::vector<Route>> routes_;
    std::vector<std::string> order_;
};

}  // namespace frame
