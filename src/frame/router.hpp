#pragma once
// Route groups, middleware chains and method paths.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "frame/request.hpp"
#include "redis/redis.hpp"

namespace frame {

using Next = std::function<void()>;
using MiddlewareFn = std::function<void(Request&, const Next&)>;
using Handler = std::function<void(Request&)>;

// A middleware, with the Redis work it needs declared rather than done in its body: the
// server does that work on the network thread before the chain runs, without blocking a
// thread, so that no middleware ever waits for Redis and a chain can run where the request
// was parsed. A middleware body itself must never block.
struct Middleware {
    MiddlewareFn fn;
    // The middleware reads the request's session: the server reads it ahead.
    bool loads_session = false;
    // Adds the Redis commands sent before the chain runs, whose replies nobody waits for
    // (their failure stops nothing).
    std::function<void(const Request&, rds::Commands&)> redis_write;

    Middleware() = default;
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, Middleware> && std::is_invocable_v<F&, Request&, const Next&>)
    Middleware(F f) : fn(std::move(f)) {}
    void operator()(Request& r, const Next& next) const { fn(r, next); }
};

// Where a handler runs. Handlers that may block (MySQL, an outside service) run on the
// worker pool; a handler that never blocks may run on the network thread that parsed the
// request, saving two thread hand-offs.
enum class Runs { OnWorker, WhereParsed };

// What the server needs to know of a request's route before running it (Router::plan).
struct RoutePlan {
    const void* route = nullptr;  // the matched route; nullptr: none (404)
    bool where_parsed = false;    // no part of the request blocks: no worker needed
    bool loads_session = false;   // the session is read ahead (when the request names one)
    rds::Commands redis_writes;   // sent unanswered before the chain
};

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
    void bind(std::string_view method, std::string_view path, Handler h, Runs runs = Runs::OnWorker) const;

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
    void bind(std::string_view method, std::string_view path, Handler h, Runs runs = Runs::OnWorker) {
        group("", {}).bind(method, path, std::move(h), runs);
    }

    // The route of a request and what running it needs; sets r.route. OPTIONS requests run
    // where they were parsed (the server-wide middleware answers preflights), as do
    // requests that match no route.
    RoutePlan plan(Request& r) const;
    // Runs the server-wide middleware, then the planned route's chain and handler; 404 when
    // no route matched. Exceptions escaping the chain leave status 500. The plan's Redis work
    // must have been done (writes sent, session read ahead) by the caller.
    void run(Request& r, const RoutePlan& p) const;
    // plan() and run() on the calling thread, the plan's Redis work done through the
    // blocking Redis client: the writes are deferred to the request's next Redis command,
    // and what no command carried is sent at the end.
    void dispatch(Request& r) const;

    // Every bound route as "METHOD path", in binding order (for tests and the API description).
    std::vector<std::string> routes() const;

private:
    friend class RouteGroup;
    struct Route {
        std::string method;
        std::vector<Middleware> mw;
        Handler handler;
        Runs runs = Runs::OnWorker;
        bool loads_session = false;
    };
    void add(std::string method, std::string path, std::vector<Middleware> mw, Handler h, Runs runs);
    std::vector<Middleware> global_;
    std::unordered_map<std::string, std::vector<Route>> routes_;
    std::vector<std::string> order_;
};

}  // namespace frame
