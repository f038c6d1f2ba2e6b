#pragma once
// The configuration file (TOML). Every key of the configuration contract has a field here;
// missing keys keep the defaults below. load() throws std::runtime_error with a clear
// message when the file is unreadable or a required section is missing.
#include <cstdint>
#include <string>

namespace common {

struct ServerConfig {
    std::string address = "127.0.0.1:8199";
    std::string session_id_name = "brovik_session";
    std::int64_t session_max_age = 86400;
    int workers = 64;
    int io_threads = 1;
    bool static_enabled = false;
    std::size_t max_header_bytes = 16 * 1024;
    std::size_t max_body_bytes = 4 * 1024 * 1024;
    int read_timeout_seconds = 30;
    int shutdown_grace_seconds = 10;
    // Adds the header X-Statement-Count (database statements of the request) to every answer.
    bool expose_statement_count = false;
};

struct DatabaseConfig {
    std::string host = "127.0.0.1";
    int port = 3306;
    std::string user = "brovik";
    std::string password;
    std::string name = "brovik";
    int pool_size = 32;
    int wait_timeout_ms = 5000;  // bounded wait for a free connection
    int statement_cache = 64;    // prepared statements kept per connection (least recently used go)
};

struct RedisConfig {
    std::string host = "127.0.0.1";
    int port = 6379;
    std::string password;
    int db = 0;
    int pool_size = 32;
    int timeout_ms = 2000;
};

struct LoggerConfig {
    std::string path = "logs";
    std::string level = "info";
};

struct MiniappConfig {
    std::string appid, appsecret, mchid, mchCertificateSerialNumber, mchAPIv3Key;
};

struct WechatConfig {
    std::string api_base = "https://api.weixin.qq.com";
};

struct WxpayConfig {
    std::string api_base = "https://api.mch.weixin.qq.com";
    std::string notify_url;
    std::string private_key_file = "./apiclient_key.pem";
};

struct SmsConfig {
    std::string gateway, app_key, app_secret, sender, template_id, default_avatar;
};

struct Kuaidi100Config {
    std::string endpoint, key, customer;
    int connect_timeout_ms = 3000;  // the tracking query answers while the talent waits
    int total_timeout_ms = 10000;
};

struct KuaishouConfig {
    std::string app_id, app_secret, sign_secret, open_base, shop_base, auth_base, redirect_uri;
};

struct BrowserConfig {
    std::string path = "/usr/lib/chromium/chromium-headless-shell";
    int max_open = 8;
    int lifetime = 300;
};

struct OutboundConfig {
    int connect_timeout_ms = 5000;
    int total_timeout_ms = 15000;
};

struct Config {
    ServerConfig server;
    DatabaseConfig database;  // group "default"
    RedisConfig redis;        // group "default"
    LoggerConfig logger;
    MiniappConfig miniapp;
    WechatConfig wechat;
    WxpayConfig wxpay;
    SmsConfig sms;
    Kuaidi100Config kuaidi100;
    KuaishouConfig kuaishou;
    BrowserConfig browser;
    OutboundConfig outbound;

    static Config load(const std::string& path);
    static Config parse(const std::string& toml_text);
};

// The configuration the process runs with; set once at start-up, read-only afterwards.
const Config& config();
void set_config(Config c);

}  // namespace common
