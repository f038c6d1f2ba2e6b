// talent-server: the HTTP JSON backend of the talent mini-program.
//   talent-server [--config FILE]   (default config/config.toml)
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/config.hpp"
#include "common/log.hpp"
#include "frame/router.hpp"
#include "frame/server.hpp"
#include "frame/session.hpp"
#include "packed/packed.hpp"
#include "redis/redis.hpp"
#include "router/router.hpp"
#include "startup.hpp"

int main(int argc, char** argv) {
    // Answers of several hundred kilobytes are built on every list call: keep such blocks in
    // the heap for reuse instead of mapping and unmapping (and page-faulting) them each time.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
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
    common::set_config(cfg);
    common::init_server_log(cfg.logger.path, cfg.logger.level);

    // 1. Data-access objects and in-memory tables.
    if (auto err = startup::BuildTables(cfg); !err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    // 2. The packed resource.
    if (auto err = packed::Register(); !err.empty()) {
        std::fprintf(stderr, "add binary content to resource manager failed: %s\n", err.c_str());
        return 1;
    }
    // 3. Routes and middleware.
    frame::Router router;
    router::Register(router, cfg.server.static_enabled);
    // 4. Sessions in Redis (group "default", no key prefix).
    rds::init(cfg.redis);
    frame::SessionStore sessions(cfg.server.session_max_age);
    // 5. The database layer's query cache would live in the same Redis; no query asks for
    //    caching, so nothing is kept there.

    // 6. Serve.
    frame::ServerHooks hooks = startup::RequestHooks(cfg);
    hooks.on_listen = [&](unsigned short port) {
        common::server_log().info("talent-server listening on {} (port {})", cfg.server.address, port);
    };
    int rc = 0;
    try {
        rc = frame::serve(cfg.server, router, sessions, hooks);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot serve on %s: %s\n", cfg.server.address.c_str(), e.what());
        rc = 1;
    }
    startup::Close();
    rds::shutdown();
    common::server_log().info("talent-server stopped");
    return rc;
}
