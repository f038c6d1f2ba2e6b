#include "frame/router.hpp"

#include <cctype>

#include "common/log.hpp"
#include "outbound/http_client.hpp"
#include "redis/redis.hpp"

namespace frame {

std::string method_path(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 8);
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            if (i > 0) out.push_back('-');
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

RouteGroup RouteGroup::group(std::string_view prefix, std::vector<Middleware> mw) const {
    std::vector<Middleware> all = mw_;
    all.insert(all.end(), mw.begin(), mw.end());
    return RouteGroup(router_, prefix_ + std::string(prefix), std::move(all));
}

void RouteGroup::bind(std::string_view method, std::string_view path, Handler h, Runs runs) const {
    router_->add(std::string(method), prefix_ + std::string(path), mw_, std::move(h), runs);
}

void Router::add(std::string method, std::string path, std::vector<Middleware> mw, Handler h, Runs runs) {
    order_.push_back(method + " " + path);
    bool loads_session = false;
    for (const auto& m : mw) loads_session = loads_session || m.loads_session;
    routes_[std::move(path)].push_back(Route{std::move(method), std::move(mw), std::move(h), runs, loads_session});
}

std::vector<std::string> Router::routes() const { return order_; }

namespace {

void not_found(Request& r) {
    r.response.status = 404;
    r.response.content_type = "text/plain; charset=utf-8";
    r.response.body = "404 page not found";
}

// One step of a chain: mw[i..] then the handler. Next captures only a pointer to the step,
// so that it fits in std::function without an allocation.
struct Step {
    Request& r;
    const std::vector<Middleware>& mw;
    std::size_t i;
    const std::function<void()>& last;

    void operator()() const {
        if (i == mw.size()) {
            last();
            return;
        }
        Step next{r, mw, i + 1, last};
        const Step* p = &next;
        mw[i](r, [p] { (*p)(); });
    }
};

void run_chain(Request& r, const std::vector<Middleware>& mw, const std::function<void()>& last) {
    Step{r, mw, 0, last}();
}

}  // namespace

RoutePlan Router::plan(Request& r) const {
    RoutePlan p;
    // A bound path names the request's route from the start, so that what the server-wide
    // middleware answers alone (a preflight) is counted under it too.
    auto it = routes_.find(r.path);
    r.route = it == routes_.end() ? std::string_view() : std::string_view(it->first);
    const Route* route = nullptr;
    if (it != routes_.end())
        for (const auto& candidate : it->second)
            if (candidate.method == "*" || candidate.method == r.method) {
                route = &candidate;
                break;
            }
    p.route = route;
    if (!route) {
        // A preflight is answered by the server-wide middleware: it keeps the path's route.
        if (r.method != "OPTIONS") r.route = {};
        p.where_parsed = true;
        return p;
    }
    if (r.method == "OPTIONS" && route->method != "OPTIONS") {
        p.where_parsed = true;
        return p;
    }
    p.where_parsed = route->runs == Runs::WhereParsed;
    p.loads_session = route->loads_session;
    for (const auto& m : route->mw)
        if (m.redis_write) m.redis_write(r, p.redis_writes);
    return p;
}

void Router::run(Request& r, const RoutePlan& p) const {
    const auto* route = static_cast<const Route*>(p.route);
    std::function<void()> last = [&r, route] {
        if (!route) {
            not_found(r);
            return;
        }
        const std::function<void()> handler = [&r, route] { route->handler(r); };
        run_chain(r, route->mw, handler);
    };
    // One deadline for the outside calls of the request, and the service slots it takes
    // given back when it ends.
    outbound::RequestScope outside;
    try {
        run_chain(r, global_, last);
    } catch (...) {
        common::server_log().error("{} {}: answer failed: {}", r.method, r.path, common::current_exception_text());
        r.response.status = 500;
        r.response.content_type = "text/plain; charset=utf-8";
        r.response.body.clear();
    }
}

void Router::dispatch(Request& r) const {
    RoutePlan p = plan(r);
    rds::defer(p.redis_writes);
    run(r, p);
    // Writes (DuplicateVerify's key) that no later command of the request carried: sent
    // now, their replies and errors ignored.
    rds::flush_deferred();
}

}  // namespace frame
