#include "startup.hpp"

#include "db/db.hpp"
#include "redis/redis.hpp"

namespace startup {

std::string BuildTables(const common::Config& cfg) {
    // The data-access objects are constants; the pool opens its connections when first used,
    // so a database that is still starting does not stop the server.
    db::init(cfg.database, "default");
    return {};
}

frame::ServerHooks RequestHooks(const common::Config& cfg) {
    frame::ServerHooks h;
    h.before = [](frame::Request&) { db::reset_request_statement_count(); };
    bool expose = cfg.server.expose_statement_count;
    h.after = [expose](frame::Request& r) {
        rds::flush_deferred();
        if (expose) r.response.set_header("X-Statement-Count", std::to_string(db::request_statement_count()));
    };
    return h;
}

void Close() { db::shutdown(); }

}  // namespace startup
