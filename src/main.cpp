// talent-server: the HTTP JSON backend of the talent mini-program.
//   talent-server [--config FILE]                      serve (default config/config.toml)
//   talent-server --check-config [--config FILE] [--strict]
//       checks the configuration (and the database's schema when the database answers),
//       prints every problem, one line each, and exits 1; or prints "configuration ok" and
//       exits 0. --strict counts the warnings (services without credentials) as errors.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "routes/table.hpp"
#include "common/config.hpp"
#include "common/recurring.hpp"
#include "common/log.hpp"
#include "common/metrics.hpp"
#include "db/db.hpp"
#include "db/schema.hpp"
#include "frame/router.hpp"
#include "frame/server.hpp"
#include "frame/session.hpp"
#include "outbound/browser_registry.hpp"
#include "outbound/http_client.hpp"
#include "outbound/wxpay.hpp"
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

// Why a dependency is not ready, as /readyz tells it: a mistake of the configuration (a
// password or a database name that is wrong: it lasts until the configuration changes) or
// an outage (unreachable: it may pass by itself).
common::Error database_not_ready(const db::Status& st) {
    using common::ErrorKind;
    switch (st.code()) {
    case 1044:  // access denied to the database
    case 1045:  // access denied (user or password)
    case 1049:  // unknown database
    case 1698:  // access denied without a password
        return {ErrorKind::invalid,
                "configuration error: " + st.detail() + " (MariaDB error " + std::to_string(st.code()) + ")"};
    default:
        return {ErrorKind::transport, "unreachable: " + st.detail()};
    }
}

common::Error redis_not_ready(const std::string& text) {
    // Redis says what went wrong in its text alone.
    for (const char* mistake : {"WRONGPASS", "NOAUTH", "invalid password", "invalid username-password", "AUTH <password>"})
        if (text.find(mistake) != std::string::npos) return {common::ErrorKind::invalid, "configuration error: " + text};
    return {common::ErrorKind::transport, "unreachable: " + text};
}

// A readiness check whose failures are logged when they start or change, then at most once
// a minute, and its return once (the admin listener runs the checks at every /readyz).
frame::ReadinessCheck logged_check(std::string name, std::function<common::Expected<>()> run) {
    auto failures = std::make_shared<common::RecurringFailure>();
    return {name, [name, run = std::move(run), failures] {
                common::Expected<> ready = run();
                if (ready) {
                    if (failures->recovered()) common::server_log().info("readiness: {} ready again", name);
                } else if (failures->failed(ready.error().message).log) {
                    common::server_log().error("readiness: {} not ready: {}", name, ready.error().message);
                }
                return ready;
            }};
}

// The schema the server needs (db/schema.hpp), checked on a thread of its own when the
// database first answers and again every 2 s until it holds: until then operations answer
// 503 and /readyz names what is missing. Once it holds it is not checked again.
class SchemaWatch {
public:
    void start() {
        std::thread([this] {
            for (;;) {
                auto r = db::check_schema("default");
                if (r.ok()) {
                    std::lock_guard lk(mu_);
                    if (r->empty()) {
                        if (!missing_.empty())
                            common::server_log().info("schema: the database now has every table and column the server needs");
                        blocked_ = false;
                        missing_.clear();
                        return;
                    }
                    if (*r != missing_)
                        for (const auto& line : *r) common::server_log().error("schema: {}", line);
                    missing_ = std::move(*r);
                    blocked_ = true;
                }
                std::this_thread::sleep_for(std::chrono::seconds(2));
            }
        }).detach();
    }
    // Ready unless the schema is known to lack something: then the lines, joined.
    common::Expected<> ready() {
        std::lock_guard lk(mu_);
        if (missing_.empty()) return {};
        std::string out;
        for (const auto& l : missing_) out += (out.empty() ? "" : "; ") + l;
        return common::Error{common::ErrorKind::invalid, std::move(out)};
    }
    // Whether operations are refused (the schema is known to lack something).
    bool blocks() const { return blocked_.load(std::memory_order_relaxed); }

private:
    std::mutex mu_;
    std::vector<std::string> missing_;  // what the schema lacks, as last found (empty: nothing known to)
    std::atomic<bool> blocked_{false};
};

// Health, readiness (the default database and Redis) and metrics for the admin listener.
frame::AdminEndpoints AdminEndpoints(const common::Config& cfg, SchemaWatch& schema) {
    frame::AdminEndpoints a;
    a.address = cfg.admin.address;
    a.readiness = {
        logged_check("database", []() -> common::Expected<> {
            if (auto st = db::ping("default"); !st.ok()) return database_not_ready(st);
            return {};
        }),
        logged_check("redis", []() -> common::Expected<> {
            try {
                if (auto r = rds::command({"PING"}); r.is_error()) return redis_not_ready(r.str);
                return {};
            } catch (const rds::Error& e) {
                return redis_not_ready(e.what());
            }
        }),
        {"schema", [&schema] { return schema.ready(); }},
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

// The checks of the configuration that need the layers above common: the WeChat Pay
// merchant key parses (when the file is there; common::check_config asks for it when WeChat
// Pay is configured).
void check_files(common::ConfigCheck& check) {
    const auto& file = check.config.wxpay.private_key_file;
    if (!std::ifstream(file).good()) return;
    auto key = outbound::wxpay::LoadPrivateKeyWithPath(file);
    if (!key)
        check.error("wxpay.private_key_file", "\"" + file + "\"", "wanted an RSA private key in PEM: " + key.error().message);
}

// --check-config: the schema of the database, when the database answers. A database that
// refuses the user or does not exist is an error of the configuration; one that cannot be
// reached is only noted (the configuration may be checked away from it).
void check_schema(common::ConfigCheck& check) {
    common::server_log().set_level(spdlog::level::off);  // the lines below say it all
    db::init(check.config.database, "default");
    if (auto st = db::ping("default"); !st.ok()) {
        const common::Error why = database_not_ready(st);
        if (why.kind == common::ErrorKind::invalid) check.error("database.default", "", why.message);
        else
            common::print_error_line("note: the database was not reached (" + why.message + "); its schema was not checked");
        db::shutdown();
        return;
    }
    auto r = db::check_schema("default");
    if (!r.ok()) check.error("database.default", "", "the schema could not be read: " + r.status().detail());
    else
        for (const auto& line : *r) check.errors.push_back("error: database schema: " + line);
    db::shutdown();
}

void print_lines(const std::vector<std::string>& lines) {
    for (const auto& l : lines) common::print_error_line(l);
}

}  // namespace

int main(int argc, char** argv) {
    // SIGINT and SIGTERM are taken by the server on a thread of its own; no thread started
    // from here on may receive them.
    frame::block_stop_signals();

    // The configuration file, checked whole before anything starts: with an error the
    // process ends with status 1 and every problem on standard error, one line each.
    std::string path = "config/config.toml";
    bool check_only = false, strict = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) path = argv[++i];
        else if (std::strncmp(argv[i], "--config=", 9) == 0) path = argv[i] + 9;
        else if (std::strcmp(argv[i], "--check-config") == 0) check_only = true;
        else if (std::strcmp(argv[i], "--strict") == 0) strict = true;
        else {
            common::print_error_line(std::string("usage: ") + argv[0] +
                                     " [--config FILE] | --check-config [--config FILE] [--strict]");
            return 2;
        }
    }
    if (strict && !check_only) {
        common::print_error_line(std::string(argv[0]) + ": --strict goes with --check-config");
        return 2;
    }
    common::ConfigCheck check = common::check_config_file(path);
    if (check.errors.empty()) check_files(check);
    if (check_only && check.errors.empty()) check_schema(check);
    print_lines(check.errors);
    print_lines(check.warnings);
    if (check_only) {
        if (!check.errors.empty() || (strict && !check.warnings.empty())) return 1;
        common::println("configuration ok");
        common::flush_logs();
        return 0;
    }
    if (!check.errors.empty()) return 1;
    common::Config cfg = check.config;
    const std::string descriptors = fit_descriptors(cfg);
    common::set_config(cfg);
    common::init_server_log(cfg.logger);
    if (!descriptors.empty()) {
        common::print_dated_error_line(descriptors);
        common::server_log().warn("{}", descriptors);
    }

    // The database pool of group "default". Connections open when first needed, so a
    // database that is still starting does not stop the server.
    db::init(cfg.database, "default");

    // The packed API description.
    if (auto registered = packed::Register(); !registered) {
        common::print_error_line("add binary content to resource manager failed: " + registered.error().message);
        common::flush_logs();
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
    auto& schema = *new SchemaWatch;  // its thread may outlive main
    schema.start();
    hooks.before = [&schema](frame::Request& r) {
        if (schema.blocks()) {
            r.response.status = 503;
            r.response.content_type = "text/plain; charset=utf-8";
            r.response.body = "Service Unavailable: the database lacks tables or columns this server needs\n";
            r.response.set_header("Retry-After", "5");
            return false;
        }
        db::reset_request_statement_count();
        return true;
    };
    if (cfg.server.expose_statement_count)
        hooks.after = [](frame::Request& r) {
            r.response.set_header("X-Statement-Count", std::to_string(db::request_statement_count()));
        };
    hooks.on_listen = [&](unsigned short port) {
        common::server_log().info("talent-server listening on {} (port {})", cfg.server.address, port);
    };
    hooks.admin = AdminEndpoints(cfg, schema);
    hooks.on_admin_listen = [&](unsigned short port) {
        common::server_log().info("admin listener (healthz, readyz, metrics) on {} (port {})", cfg.admin.address, port);
    };

    // Serve until SIGINT or SIGTERM, then close the pools.
    int rc = 0;
    try {
        rc = frame::serve(cfg.server, router, sessions, hooks);
    } catch (const std::exception& e) {
        common::print_error_line("cannot serve on " + cfg.server.address + ": " + e.what());
        rc = 1;
    }
    outbound::browser::stop_registry();  // the authorisation browsers still open
    db::shutdown();
    rds::shutdown();
    common::server_log().info("talent-server stopped");
    common::flush_logs();
    return rc;
}
