// talent-server: the HTTP JSON backend of the talent mini-program.
//   talent-server [--config FILE]   (default config/config.toml)
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "routes/table.hpp"
#include "common/config.hpp"
#include "common/log.hpp"
#include "common/metrics.hpp"
#include "db/db.hpp"
#include "frame/router.hpp"
#include "frame/server.hpp"
#include "frame/session.hpp"
#include "outbound/browser_registry.hpp"
#include "outbound/http_client.hpp"
#include "packed/packed.hpp"
#include "redis/redis.hpp"
#include "routes/routes.hpp"

// The allocator (jemalloc) gives memory back to the system by itself, on a thread of its
// own, about a second after it was freed: after a peak (slow readers holding large answers)
// the process shrinks again even when no request comes to drive the purging. The freed
// pages stay for reuse that long, so a busy server does not map and fault them anew.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0";
}

namespace {

// Health, readiness (the default database and Redis) and metrics for the admin listener.
frame::AdminEndpoints AdminEndpoints(const common::Config& cfg) {
    frame::AdminEndpoints a;
    a.address = cfg.admin.address;
    a.readiness = {
        {"database", [] {
             auto st = db::ping("default");
             return st.ok() ? std::string() : st.detail();
         }},
        {"redis", [] {
             try {
                 auto r = rds::command({"PING"});
                 return r.is_error() ? r.str : std::string();
             } catch (const rds::Error& e) {
                 return std::string(e.what());
             }
         }},
    };
    a.metrics = [] { return common::metrics::render(); };
    // The outside services whose breakers are open are named in /readyz's answer: they do
    // not make the instance unready (every instance sees the same services).
    a.detail = [] { return outbound::breakers_detail(); };
    // The database pools' state is read when /metrics is scraped.
    common::metrics::add_collector([](std::string& out) {
        namespace m = common::metrics;
        auto pools = db::pool_stats();
        auto series = [&](const char* name, const char* type, const char* help, auto value) {
            m::family(out, name, type, help);
            for (const auto& [group, s] : pools)
                out.append(name).append("{group=\"").append(m::escape_label(group)).append("\"} ")
                    .append(std::to_string(value(s))).append("\n");
        };
        series("talent_db_pool_size", "gauge", "Connections the database pool may open.",
               [](const db::PoolStats& s) { return s.size; });
        series("talent_db_pool_open_connections", "gauge", "Connections the database pool holds open.",
               [](const db::PoolStats& s) { return s.open; });
        series("talent_db_pool_in_use_connections", "gauge", "Database connections lent out to requests.",
               [](const db::PoolStats& s) { return s.in_use; });
        series("talent_db_pool_waits_total", "counter", "Times a request had to wait for a free database connection.",
               [](const db::PoolStats& s) { return s.waits; });
    });
    return a;
}

// Descriptors the server needs besides its client connections: the database and Redis
// pools, the network threads' Redis connections, one outside call per worker (two: curl's
// resolver may hold one more), the browsers (pipes, event descriptor, log), the admin
// listener's reserve, and the rest (standard streams, listeners, logs, epoll, timers).
constexpr long kAdminReserve = 32;
constexpr long kFixedDescriptors = 64;
constexpr long kPerBrowser = 6;

long descriptors_besides_connections(const common::Config& c) {
    return std::max(c.database.pool_size, 0) + std::max(c.redis.pool_size, 0) + std::max(c.server.io_threads, 1) +
           2L * std::max(c.server.workers, 1) + kPerBrowser * std::max(c.browser.max_open, 0) + kAdminReserve +
           kFixedDescriptors;
}

// Raises the soft RLIMIT_NOFILE to the hard limit; when even that cannot hold max_connections
// beside the rest, lowers max_connections to fit, and returns the line that says so ("" when
// nothing was lowered).
std::string fit_descriptors(common::Config& c) {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return "";
    if (lim.rlim_cur != lim.rlim_max) {
        rlimit raised = lim;
        raised.rlim_cur = lim.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
    }
    if (lim.rlim_cur == RLIM_INFINITY) return "";
    const long limit = static_cast<long>(lim.rlim_cur);
    const long others = descriptors_besides_connections(c);
    const long needed = others + c.server.max_connections;
    if (needed <= limit) return "";
    const long fitted = std::max(limit - others, 1L);
    std::string line = "file limit: RLIMIT_NOFILE " + std::to_string(limit) + " is below the " + std::to_string(needed) +
                       " descriptors that max_connections (" + std::to_string(c.server.max_connections) +
                       "), the pools, the workers and the browsers need; max_connections lowered to " +
                       std::to_string(fitted);
    c.server.max_connections = static_cast<int>(fitted);
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    // SIGINT and SIGTERM are taken by the server on a thread of its own; no thread started
    // from here on may receive them.
    frame::block_stop_signals();

    // The configuration file; an unreadable file or a missing required section ends the
    // process with status 1 and the reason on standard error.
    std::string path = "config/config.toml";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) path = argv[++i];
        else if (std::strncmp(argv[i], "--config=", 9) == 0) path = argv[i] + 9;
        else {
            std::fprintf(stderr, "usage: %s [--config FILE]\n", argv[0]);
            return 2;
        }
    }
    common::Config cfg;
    try {
        cfg = common::Config::load(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const std::string descriptors = fit_descriptors(cfg);
    common::set_config(cfg);
    common::init_server_log(cfg.logger.path, cfg.logger.level);
    if (!descriptors.empty()) {
        common::print_dated_error_line(descriptors);
        common::server_log().warn("{}", descriptors);
    }

    // The database pool of group "default". Connections open when first needed, so a
    // database that is still starting does not stop the server.
    db::init(cfg.database, "default");

    // The packed API description.
    if (auto err = packed::Register(); !err.empty()) {
        std::fprintf(stderr, "add binary content to resource manager failed: %s\n", err.c_str());
        return 1;
    }

    // Routes: CORS on every path, the groups with their middleware, the application's
    // handlers bound into them.
    frame::Router router;
    routes::Register(router, cfg.server.static_enabled, routes::BindRoutes);

    // Sessions in Redis (group "default", the session id is the key).
    rds::init(cfg.redis);
    frame::SessionStore sessions(cfg.server.session_max_age, cfg.redis);

    // Per request on its worker: the database statement counter starts at 0 and, where the
    // configuration asks for it, the answer carries the count in X-Statement-Count.
    frame::ServerHooks hooks;
    hooks.before = [](frame::Request&) { db::reset_request_statement_count(); };
    if (cfg.server.expose_statement_count)
        hooks.after = [](frame::Request& r) {
            r.response.set_header("X-Statement-Count", std::to_string(db::request_statement_count()));
        };
    hooks.on_listen = [&](unsigned short port) {
        common::server_log().info("talent-server listening on {} (port {})", cfg.server.address, port);
    };
    hooks.admin = AdminEndpoints(cfg);
    hooks.on_admin_listen = [&](unsigned short port) {
        common::server_log().info("admin listener (healthz, readyz, metrics) on {} (port {})", cfg.admin.address, port);
    };

    // Serve until SIGINT or SIGTERM, then close the pools.
    int rc = 0;
    try {
        rc = frame::serve(cfg.server, router, sessions, hooks);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot serve on %s: %s\n", cfg.server.address.c_str(), e.what());
        rc = 1;
    }
    outbound::browser::stop_registry();  // the authorisation browsers still open
    db::shutdown();
    rds::shutdown();
    common::server_log().info("talent-server stopped");
    return rc;
}
