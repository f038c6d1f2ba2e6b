#pragma once
// The configuration file (TOML). Every key is a member of its section's record below,
// described once (BOOST_DESCRIBE_STRUCT): the reader takes the keys from that description,
// and missing keys keep the defaults written here. load() throws std::runtime_error with a
// clear message when the file is unreadable or a required section is missing.
//
// Adding a key: a member with its default in the section's record (and its name in the
// record's description), and the same key, commented, in config/config.example.toml. The
// local, test and bench configurations are all made from that example; a unit test checks
// that the example and the records name the same keys.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe.hpp>

namespace common {

struct ServerConfig {
    std::string address = "127.0.0.1:8199";
    std::string session_id_name = "session";
    std::int64_t session_max_age = 86400;
    int workers = 64;
    int io_threads = 1;
    bool static_enabled = false;
    // Request line and headers together (414 when the request line alone is longer, else 431).
    std::size_t max_header_bytes = 8 * 1024;
    // Bodies of GET, HEAD, OPTIONS and DELETE requests / of every other method (413 beyond,
    // answered before the body is read).
    std::size_t max_small_body_bytes = 64 * 1024;
    std::size_t max_body_bytes = 1024 * 1024;
    int read_timeout_seconds = 30;    // a request must arrive completely within this, from its first byte
    int write_timeout_seconds = 30;   // an answer must be taken by the client within this
    int idle_timeout_seconds = 60;    // a connection waiting for its next request is closed after this
    int max_connections = 4096;       // open connections; beyond it a new connection is closed at once
    int max_queued_requests = 1024;   // requests waiting for a worker; beyond it 503 with Retry-After: 1
    int queue_timeout_ms = 10000;     // a request that waited longer for a worker: 503, handler not run
    // On SIGINT/SIGTERM /readyz answers 503 at once and the server goes on serving new and
    // kept-alive connections for this long, so that a load balancer takes it out of rotation
    // before it stops accepting (0: it stops accepting at once).
    int drain_grace_ms = 3000;
    int shutdown_grace_seconds = 10;
    // Adds the header X-Statement-Count (database statements of the request) to every answer.
    bool expose_statement_count = false;
    // The client's address behind a load balancer (frame/client_address.hpp). "required":
    // every connection to the public port comes from a trusted proxy and opens with a PROXY
    // header (version 1 or 2), whose source address is the client's; "off": none is read.
    std::string proxy_protocol = "off";
    // CIDR blocks (IPv4 or IPv6) of the peers whose PROXY header or forwarded header is believed.
    std::vector<std::string> trusted_proxies;
    // "X-Forwarded-For": the client is the right-most address of that header that is not a
    // trusted proxy, read only from a trusted peer; "": not read.
    std::string forwarded_header;
    // Bytes of answers written but not yet taken by their clients, all connections together;
    // past it a new request gets 503 with Retry-After: 1, its handler not run (0: no limit).
    std::size_t max_pending_answer_bytes = 256 * 1024 * 1024;
    // While that budget is full and a request is refused for room, an answer its client has
    // not taken within this time is dropped with its connection, the largest first, until the
    // others fit the budget (the other answers keep write_timeout_seconds).
    int full_write_timeout_seconds = 5;
    // Kernel send buffer of a client connection (SO_SNDBUF); 0: the system's own sizing.
    int send_buffer_bytes = 0;
};
BOOST_DESCRIBE_STRUCT(ServerConfig, (),
                      (address, session_id_name, session_max_age, workers, io_threads, static_enabled, max_header_bytes,
                       max_small_body_bytes, max_body_bytes, read_timeout_seconds, write_timeout_seconds,
                       idle_timeout_seconds, max_connections, max_queued_requests, queue_timeout_ms,
                       drain_grace_ms, shutdown_grace_seconds, expose_statement_count, proxy_protocol,
                       trusted_proxies, forwarded_header, max_pending_answer_bytes, full_write_timeout_seconds,
                       send_buffer_bytes))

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
BOOST_DESCRIBE_STRUCT(DatabaseConfig, (), (host, port, user, password, name, pool_size, wait_timeout_ms, statement_cache))

struct RedisConfig {
    std::string host = "127.0.0.1";
    int port = 6379;
    std::string password;
    int db = 0;
    int pool_size = 32;
    int timeout_ms = 2000;
    // Redis Sentinel: with sentinels ("host:port" each) the primary is the one they name for
    // master_name, and host and port are not used.
    std::vector<std::string> sentinels;
    std::string master_name = "mymaster";
};
BOOST_DESCRIBE_STRUCT(RedisConfig, (), (host, port, password, db, pool_size, timeout_ms, sentinels, master_name))

struct LoggerConfig {
    std::string path = "logs";
    std::string level = "info";  // one of kLogLevels
    // The lines the lists print for each of their rows (the sales-task list's selections).
    bool row_lines = true;
    // Rotation by the server itself: server.log is renamed server.log.1 (the older ones move
    // up, at most max_files kept) once it reaches max_size_mb (0: never; logrotate and
    // SIGHUP instead).
    int max_size_mb = 0;
    int max_files = 5;
    // Bytes of lines waiting for the writer of standard output and the server log; lines
    // that come while the queue is full are dropped and counted.
    std::size_t queue_bytes = 8 * 1024 * 1024;
};
BOOST_DESCRIBE_STRUCT(LoggerConfig, (), (path, level, row_lines, max_size_mb, max_files, queue_bytes))
// The values logger.level takes.
inline constexpr const char* kLogLevels[] = {"trace", "debug", "info", "warn", "error", "critical", "off"};

struct MiniappConfig {
    std::string appid, appsecret, mchid, mchCertificateSerialNumber, mchAPIv3Key;
};
BOOST_DESCRIBE_STRUCT(MiniappConfig, (), (appid, appsecret, mchid, mchCertificateSerialNumber, mchAPIv3Key))

struct WechatConfig {
    std::string api_base = "https://api.weixin.qq.com";
    int max_waiting_requests = 0;  // requests waiting on WeChat at once (0: [outbound] max_waiting)
};
BOOST_DESCRIBE_STRUCT(WechatConfig, (), (api_base, max_waiting_requests))

struct WxpayConfig {
    std::string api_base = "https://api.mch.weixin.qq.com";
    std::string notify_url;
    std::string private_key_file = "./apiclient_key.pem";
    int max_waiting_requests = 0;  // requests waiting on WeChat Pay at once (0: [outbound] max_waiting)
};
BOOST_DESCRIBE_STRUCT(WxpayConfig, (), (api_base, notify_url, private_key_file, max_waiting_requests))

struct SmsConfig {
    std::string gateway, app_key, app_secret, sender, template_id, default_avatar;
    // Limits on sending codes, counted in Redis and so shared by every instance (0: no limit).
    int min_interval_seconds = 60;      // one code per number within this time
    int max_per_number_per_day = 10;    // codes per number per calendar day
    int max_per_address_per_hour = 30;  // codes per client address per hour
    int max_waiting_requests = 0;       // requests waiting on the gateway at once (0: [outbound] max_waiting)
};
BOOST_DESCRIBE_STRUCT(SmsConfig, (), (gateway, app_key, app_secret, sender, template_id, default_avatar,
                                      min_interval_seconds, max_per_number_per_day, max_per_address_per_hour,
                                      max_waiting_requests))

struct AdminConfig {
    std::string address = "127.0.0.1:9199";  // health, readiness and metrics; "" = none
    bool allow_public = false;               // allows a wildcard address (0.0.0.0, [::])
};
BOOST_DESCRIBE_STRUCT(AdminConfig, (), (address, allow_public))

struct Kuaidi100Config {
    std::string endpoint, key, customer;
    int connect_timeout_ms = 3000;  // the tracking query answers while the talent waits
    int total_timeout_ms = 10000;
    int max_waiting_requests = 0;  // requests waiting on Kuaidi100 at once (0: [outbound] max_waiting)
};
BOOST_DESCRIBE_STRUCT(Kuaidi100Config, (), (endpoint, key, customer, connect_timeout_ms, total_timeout_ms,
                                            max_waiting_requests))

struct KuaishouConfig {
    std::string app_id, app_secret, sign_secret, open_base, shop_base, auth_base, redirect_uri;
    // Requests that wait on Kuaishou at once; beyond it a Kuaishou call fails at once.
    // 0 or less: [outbound] max_waiting.
    int max_waiting_requests = 0;
};
BOOST_DESCRIBE_STRUCT(KuaishouConfig, (), (app_id, app_secret, sign_secret, open_base, shop_base, auth_base, redirect_uri,
                                           max_waiting_requests))

struct BrowserConfig {
    std::string path = "/usr/lib/chromium/chromium-headless-shell";
    int max_open = 8;
    int lifetime = 300;
    int page_timeout = 20;  // seconds to start, load the authorisation page and find the QR code
};
BOOST_DESCRIBE_STRUCT(BrowserConfig, (), (path, max_open, lifetime, page_timeout))

struct OutboundConfig {
    int connect_timeout_ms = 5000;
    int total_timeout_ms = 15000;
    // All the outside calls of one request end within this time from the start of its
    // handling; past it they fail (0 or less: the default).
    int request_deadline_ms = 10000;
    // Requests that wait on one outside service at once, for each service that does not set
    // its own max_waiting_requests; beyond it a call to that service fails at once.
    // 0 or less: a quarter of server.workers (at least 1); see waiting_limit().
    int max_waiting = 0;
    // A service whose last breaker_failures calls failed in a row (no answer, or a 5xx one)
    // is not called for breaker_open_ms; then one call probes it (0 failures: no breaker).
    int breaker_failures = 5;
    int breaker_open_ms = 10000;
    // The cap of one service: its own setting when above 0, else max_waiting, else a quarter
    // of the workers (at least 1).
    int waiting_limit(int service_max, const ServerConfig& server) const;
};
BOOST_DESCRIBE_STRUCT(OutboundConfig, (), (connect_timeout_ms, total_timeout_ms, request_deadline_ms, max_waiting,
                                           breaker_failures, breaker_open_ms))

struct CatalogueConfig {
    // How long a count of a public catalogue (per normalised filter) is served from Redis,
    // shared by every instance, before it is counted again; 0 counts on every page.
    int count_cache_ms = 5000;
};
BOOST_DESCRIBE_STRUCT(CatalogueConfig, (), (count_cache_ms))

struct Config {
    ServerConfig server;
    AdminConfig admin;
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
    CatalogueConfig catalogue;

    // Read and checked (see ConfigCheck): throw std::runtime_error with every error, one line
    // each, when there is one.
    static Config load(const std::string& path);
    static Config parse(const std::string& toml_text);
    // Every key the reader knows, as "section.key" ("database.default.port").
    static std::vector<std::string> keys();
};
// The sections, in file order: [server], [admin], [database.default], [redis.default], ...
BOOST_DESCRIBE_STRUCT(Config, (), (server, admin, database, redis, logger, miniapp, wechat, wxpay, sms, kuaidi100,
                                   kuaishou, browser, outbound, catalogue))

// Every problem of a configuration, one line each naming the key, its value and what is
// wanted ("error: server.address = \"127.0.0.1\": wanted host:port ..."). Errors stop the
// start; warnings (services whose credentials are missing, naming the operations that will
// fail) do not, unless checked strictly.
struct ConfigCheck {
    Config config;  // what was read; keys in error keep their defaults
    std::vector<std::string> errors, warnings;
    void error(const std::string& key, const std::string& value, const std::string& wanted);
    void warning(const std::string& line) { warnings.push_back("warning: " + line); }
};
// Reads the TOML text and checks all of it: every key of a section known and of its type,
// numbers within their ranges, listen addresses, enumerations, sections known, required
// sections present, and the credentials of the outside services.
ConfigCheck check_config(const std::string& toml_text);
// The same for a file (an unreadable file is an error).
ConfigCheck check_config_file(const std::string& path);

// A listen address: "host:port" with a numeric IPv4 host or a bracketed IPv6 one
// ("[::1]:8199") and a port from 1 to 65535. False when it is not one.
bool split_listen_address(std::string_view address, std::string& host, unsigned short& port);
// 0.0.0.0 or :: (every interface).
bool wildcard_host(std::string_view host);

// The configuration the process runs with; set once at start-up, read-only afterwards.
const Config& config();
void set_config(Config c);

}  // namespace common
