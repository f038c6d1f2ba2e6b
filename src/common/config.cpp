#include "common/config.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <toml++/toml.h>

namespace common {

namespace {

template <class T>
void get(const toml::table& t, const char* key, T& out) {
    if (auto v = t[key].value<T>()) out = *v;
}

void get_int(const toml::table& t, const char* key, int& out) {
    if (auto v = t[key].value<std::int64_t>()) out = static_cast<int>(*v);
}

void get_size(const toml::table& t, const char* key, std::size_t& out) {
    if (auto v = t[key].value<std::int64_t>(); v && *v > 0) out = static_cast<std::size_t>(*v);
}

const toml::table* section(const toml::table& root, const char* a, const char* b = nullptr) {
    auto n = root[a];
    if (b) n = n[b];
    return n.as_table();
}

Config from_table(const toml::table& root) {
    Config c;
    if (auto s = section(root, "server")) {
        get(*s, "address", c.server.address);
        get(*s, "session_id_name", c.server.session_id_name);
        get(*s, "session_max_age", c.server.session_max_age);
        get_int(*s, "workers", c.server.workers);
        get_int(*s, "io_threads", c.server.io_threads);
        get(*s, "static_enabled", c.server.static_enabled);
        get_size(*s, "max_header_bytes", c.server.max_header_bytes);
        get_size(*s, "max_body_bytes", c.server.max_body_bytes);
        get_int(*s, "read_timeout_seconds", c.server.read_timeout_seconds);
        get_int(*s, "shutdown_grace_seconds", c.server.shutdown_grace_seconds);
        get(*s, "expose_statement_count", c.server.expose_statement_count);
        if (c.server.workers < 1) c.server.workers = 1;
        if (c.server.io_threads < 1) c.server.io_threads = 1;
        if (c.server.session_max_age <= 0) c.server.session_max_age = 86400;
    }
    auto db = section(root, "database", "default");
    if (!db) throw std::runtime_error("configuration: section [database.default] is missing");
    get(*db, "host", c.database.host);
    get_int(*db, "port", c.database.port);
    get(*db, "user", c.database.user);
    get(*db, "password", c.database.password);
    get(*db, "name", c.database.name);
    get_int(*db, "pool_size", c.database.pool_size);
    get_int(*db, "wait_timeout_ms", c.database.wait_timeout_ms);
    get_int(*db, "statement_cache", c.database.statement_cache);
    if (c.database.pool_size < 1) c.database.pool_size = 1;

    auto rd = section(root, "redis", "default");
    if (!rd) throw std::runtime_error("configuration: section [redis.default] is missing");
    get(*rd, "host", c.redis.host);
    get_int(*rd, "port", c.redis.port);
    get(*rd, "password", c.redis.password);
    get_int(*rd, "db", c.redis.db);
    get_int(*rd, "pool_size", c.redis.pool_size);
    get_int(*rd, "timeout_ms", c.redis.timeout_ms);
    if (c.redis.pool_size < 1) c.redis.pool_size = 1;

    if (auto s = section(root, "logger")) {
        get(*s, "path", c.logger.path);
        get(*s, "level", c.logger.level);
    }
    if (auto s = section(root, "miniapp")) {
        get(*s, "appid", c.miniapp.appid);
        get(*s, "appsecret", c.miniapp.appsecret);
        get(*s, "mchid", c.miniapp.mchid);
        get(*s, "mchCertificateSerialNumber", c.miniapp.mchCertificateSerialNumber);
        get(*s, "mchAPIv3Key", c.miniapp.mchAPIv3Key);
    }
    if (auto s = section(root, "wechat")) get(*s, "api_base", c.wechat.api_base);
    if (auto s = section(root, "wxpay")) {
        get(*s, "api_base", c.wxpay.api_base);
        get(*s, "notify_url", c.wxpay.notify_url);
        get(*s, "private_key_file", c.wxpay.private_key_file);
    }
    if (auto s = section(root, "sms")) {
        get(*s, "gateway", c.sms.gateway);
        get(*s, "app_key", c.sms.app_key);
        get(*s, "app_secret", c.sms.app_secret);
        get(*s, "sender", c.sms.sender);
        get(*s, "template_id", c.sms.template_id);
        get(*s, "default_avatar", c.sms.default_avatar);
    }
    if (auto s = section(root, "kuaidi100")) {
        get(*s, "endpoint", c.kuaidi100.endpoint);
        get(*s, "key", c.kuaidi100.key);
        get(*s, "customer", c.kuaidi100.customer);
        get_int(*s, "connect_timeout_ms", c.kuaidi100.connect_timeout_ms);
        get_int(*s, "total_timeout_ms", c.kuaidi100.total_timeout_ms);
    }
    if (auto s = section(root, "kuaishou")) {
        get(*s, "app_id", c.kuaishou.app_id);
        get(*s, "app_secret", c.kuaishou.app_secret);
        get(*s, "sign_secret", c.kuaishou.sign_secret);
        get(*s, "open_base", c.kuaishou.open_base);
        get(*s, "shop_base", c.kuaishou.shop_base);
        get(*s, "auth_base", c.kuaishou.auth_base);
        get(*s, "redirect_uri", c.kuaishou.redirect_uri);
    }
    if (auto s = section(root, "browser")) {
        get(*s, "path", c.browser.path);
        get_int(*s, "max_open", c.browser.max_open);
        get_int(*s, "lifetime", c.browser.lifetime);
    }
    if (auto s = section(root, "outbound")) {
        get_int(*s, "connect_timeout_ms", c.outbound.connect_timeout_ms);
        get_int(*s, "total_timeout_ms", c.outbound.total_timeout_ms);
    }
    return c;
}

Config g_config;

}  // namespace

Config Config::parse(const std::string& text) {
    try {
        return from_table(toml::parse(text));
    } catch (const toml::parse_error& e) {
        throw std::runtime_error(std::string("configuration: ") + std::string(e.description()));
    }
}

Config Config::load(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("configuration: cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return parse(ss.str());
}

const Config& config() { return g_config; }
void set_config(Config c) { g_config = std::move(c); }

}  // namespace common
