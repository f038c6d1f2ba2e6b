#include "frame/router.hpp"

#include <cctype>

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

void RouteGroup::bind(std::string_view method, std::string_view path, Handler h) const {
    router_->add(std::string(method), prefix_ + std::string(path), mw_, std::move(h));
}

void Router::add(std::string method, std::string path, std::vector<Middleware> mw, Handler h) {
    order_.push_back(method + " " + path);
    routes_[std::move(path)].push_back(Route{std::move(method), std::move(mw), std::move(h)});
}

std::vector<std::string> Router::routes() const { return order_; }

namespace {

void not_found(Request& r) {
    r.response.status = 404;
    r.response.content_type = "text/plain; charset=utf-8";
    r.response.body = "404 page not found";
}

// Runs mw[i..] then the handler.
void run_chain(Request& r, const std::vector<Middleware>& mw, size_t i, const Handler& h) {
    if (i == mw.size()) {
        h(r);
        return;
    }
    mw[i](r, [&r, &mw, i, &h] { run_chain(r, mw, i + 1, h); });
}

}  // namespace

void Router::run_route(Request& r) const {
    auto it = routes_.find(r.path);
    if (it != routes_.end()) {
        for (const auto& route : it->second) {
            if (route.method == "*" || route.method == r.method) {
                run_chain(r, route.mw, 0, route.handler);
                return;
            }
        }
    }
    r.route = {};
    not_found(r);
}

void Router::dispatch(Request& r) const {
    // A bound path names the request's route from the start, so that what the server-wide
    // middleware answers alone (a preflight) is counted under it too.
    if (auto it = routes_.find(r.path); it != routes_.end()) r.route = it->first;
    try {
        run_chain(r, global_, 0, lookup_);
    } catch (...) {
        r.response.status = 500;
        r.response.content_type = "text/plain; charset=utf-8";
        r.response.body.clear();
    }
    // Redis commands the chain deferred (DuplicateVerify's key) and that no later command
    // of the request carried: sent now, their replies and errors ignored.
    rds::flush_deferred();
}

}  // namespace frame
