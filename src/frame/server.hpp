#pragma once
// The HTTP/1.1 server: Beast parses and writes on a few network threads. There, without
// blocking, a request's declared Redis work is done (the DuplicateVerify write, the session
// read) on a pipelined connection of the server's own; then its middleware and handler run
// on that thread when nothing of them blocks (Runs::WhereParsed, unknown paths, preflights),
// else on the worker pool, where blocking calls (MySQL, Redis, outside services) are allowed.
#include <functional>
#include <string>

#include "common/config.hpp"
#include "frame/admin.hpp"
#include "frame/router.hpp"
#include "frame/session.hpp"

namespace frame {

struct ServerHooks {
    // Called around each request on the thread that runs it (e.g. per-request counters).
    // When before returns false it has set the answer itself and the route does not run
    // (the server refusing operations while it cannot serve them).
    std::function<bool(Request&)> before;
    std::function<void(Request&)> after;
    // Called once the listener is bound, with the actual port.
    std::function<void(unsigned short)> on_listen;
    // The admin listener (health, readiness, metrics); none when its address is empty.
    AdminEndpoints admin;
    std::function<void(unsigned short)> on_admin_listen;
};

// Blocks SIGINT and SIGTERM in the calling thread and in every thread it starts from then
// on; serve() takes them with a thread of its own. Call it first in main(), before any
// thread exists, so that no thread can receive them and end the process.
void block_stop_signals();

// Serves until SIGINT or SIGTERM: then answers 503 on /readyz while it goes on serving for
// drain_grace_ms, stops accepting, closes idle kept-alive connections, lets requests in
// flight finish within shutdown_grace_seconds, and returns 0. Repeated signals are ignored.
// Throws on a bind failure.
int serve(const common::ServerConfig& cfg, const Router& router, SessionStore& sessions, const ServerHooks& hooks = {});

}  // namespace frame
