#pragma once
// The route groups of the server and their middleware; the route table (table.cpp) binds
// every route into them.
#include <functional>

#include "frame/router.hpp"

namespace routes {

// Every group carries the middleware of its prefix; a route bound into it runs that chain.
struct Groups {
    frame::RouteGroup root;           // any path, server-wide middleware only (e.g. /kuaishouauth)
    frame::RouteGroup c_g;            // GET  /brovik/c/g/...    ErrorHandler
    frame::RouteGroup c_p;            // POST /brovik/c/p/...    ErrorHandler
    frame::RouteGroup c_t_g;          // GET  /brovik/c/t/g/...  ErrorHandler, DuplicateVerify, WxAuth
    frame::RouteGroup c_t_p;          // POST /brovik/c/t/p/...  ErrorHandler, DuplicateVerify, WxAuth
    frame::RouteGroup api;            // /brovik/c/api/...       ErrorHandler (the api envelope)
    frame::RouteGroup api_selection;  // /brovik/c/api/selection/...  ErrorHandler, ReadLogin (no login needed)
    frame::RouteGroup api_t;          // /brovik/c/api/t/...     ErrorHandler, DuplicateVerify, WxAuth
};

// Binds the application's routes into the groups.
using Binder = std::function<void(const Groups&)>;

// Installs MiddlewareCORS for every path, makes the groups, runs `bind` once, and binds the
// packed API description at /swagger.json where static serving is on.
void Register(frame::Router& r, bool static_enabled, const Binder& bind);

}  // namespace routes
