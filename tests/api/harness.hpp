#pragma once
// Black-box test harness: one real talent-server per test binary, on its own fresh
// database (schema + dictionaries loaded) in the local MariaDB, a Redis database of its own
// in the local Redis, and the local fakes of the outside services (when built). Reads
// MYSQL_PORT, MYSQL_USER, MYSQL_PASSWORD and REDIS_PORT from the environment
// (scripts/services writes them). The server's configuration is made from
// config/config.example.toml by scripts/make-config with the test values below.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "../shell.hpp"
#include "../wait_until.hpp"

namespace harness {

// Answers the login checks give: no valid login (600), a valid one, and the apology of any
// status 500 or more.
inline const std::string k600 = R"({"code":600,"msg":"请重新登录"})";
inline const std::string kLoggedIn = R"({"code":0,"msg":"success！","data":null})";
inline const std::string kApology = "哎哟我去，服务器居然开小差了，请稍后再试吧！\n";

namespace json = boost::json;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
    long status = 0;
    std::string body;
    Headers headers;  // names as received
    // Value of a response header (case-insensitive); "" when absent.
    std::string header(std::string_view name) const;
    // All values of a header (e.g. Set-Cookie).
    std::vector<std::string> headers_named(std::string_view name) const;
    json::value json() const;  // throws when the body is not JSON
};

// One HTTP call to the server under test (or to another port on 127.0.0.1).
HttpResponse http(const std::string& method, const std::string& path, const std::string& body = "",
                  const Headers& headers = {}, int port = 0);
// The same from a local address of this machine (e.g. "127.0.0.2": all of 127.0.0.0/8 is
// loopback), as a client of its own would come.
HttpResponse http_from(const std::string& from, const std::string& method, const std::string& path,
                       const std::string& body = "", const Headers& headers = {}, int port = 0);

// A client holding a session id (sent in the header named brovik_session, or as a cookie)
// and a login token (sent as Token). A session id that the server sets by cookie is kept.
struct Client {
    std::string session;
    std::string token;
    bool session_as_cookie = false;

    HttpResponse get(const std::string& path, const Headers& extra = {});
    HttpResponse post(const std::string& path, const json::value& body, const Headers& extra = {});
    HttpResponse post_form(const std::string& path, const std::string& form, const Headers& extra = {});
    HttpResponse request(const std::string& method, const std::string& path, const std::string& body, Headers headers);
};

struct Row : std::map<std::string, std::optional<std::string>> {
    // The column's text ("" for NULL).
    std::string str(const std::string& col) const;
    bool is_null(const std::string& col) const;
};

class Env {
public:
    // Starts everything on first use; stopped at process exit.
    static Env& get();

    int port() const { return port_; }
    int fakes_port() const { return fakes_port_; }
    std::string fakes_url() const { return "http://127.0.0.1:" + std::to_string(fakes_port_); }
    const std::string& db_name() const { return db_name_; }
    int redis_port() const { return redis_port_; }
    // The Redis database (SELECT index) of this test binary and of its server: claimed in
    // Redis for the life of the binary, so no two binaries running at once share one.
    int redis_db() const { return redis_db_; }

    // SQL on the test database (statements separated by ';' allowed). Throws on error.
    void sql(const std::string& statements);
    std::vector<Row> query(const std::string& select);
    std::string scalar(const std::string& select);  // first column of first row, "" when none/NULL
    // Every row of a select as text ("col=value;" each, NULL as NULL, a line a row): what a
    // refused or failed write must leave unchanged.
    std::string rows_text(const std::string& select);
    // Waits (up to 20 s) until at least n statements on the test database match `where` (a
    // condition on information_schema.PROCESSLIST, e.g. "INFO LIKE 'UPDATE %'"); returns
    // how many match then.
    [[nodiscard]] int wait_for_statements(const std::string& where, int n);
    // Waits (up to 20 s) until at least n statements on the test database wait for a table
    // lock; returns how many wait then.
    [[nodiscard]] int wait_for_lock_waiters(int n);
    // Empties the tables that tests write (every table but the dictionaries).
    void clean_tables();

    // One Redis command on the test Redis; the reply as text ("" for nil; integers in decimal).
    std::string redis(const std::vector<std::string>& args);

    // A client logged in as the talent: writes the login entry into a new session in
    // Redis the way the logins do, under a random token.
    Client login(const std::string& talent_id, const std::string& open_id = "test-openid",
                 const std::string& session_key = "test-session-key");

    // What the server printed to standard output / wrote to its log so far.
    std::string stdout_text() const;
    std::string log_text() const;
    // What the extra server started under tag printed to standard output and error so far.
    std::string extra_output(const std::string& tag) const;

    // Starts a second server whose configuration takes the keys of extra_toml (sections
    // and keys of the example configuration) over the test values; returns its port. The
    // listen address is always a free port of 127.0.0.1. Stopped at exit or with stop_extra.
    // A launcher runs it (its arguments come first, e.g. {"prlimit", "--nofile=400", "--"}:
    // one that executes the server in its own process).
    int start_extra_server(const std::string& extra_toml, const std::string& tag,
                           const std::vector<std::string>& launcher = {});
    // Stops it with SIGTERM; its exit status, or -1 when it had to be killed.
    int stop_extra(int port);
    // Sends SIGTERM every 2 ms until the process ends (as an impatient supervisor would);
    // returns its exit status, -1 when it was killed by a signal or had to be killed.
    int stop_extra_insisting(int port);
    // Sends a signal to it without waiting (stop_extra then reads its exit status).
    void signal_extra(int port, int sig);
    // Waits up to timeout_ms for it to end after a signal and returns its exit status (-1
    // when it was killed, or killed at the time-out).
    int wait_extra(int port, int timeout_ms);
    // Process id of the server under test (port 0) or of an extra server; -1 when unknown.
    int server_pid(int port = 0) const;
    // The test values over the example configuration (TOML: sections and keys).
    std::string base_config() const;

    std::string tmp_dir() const { return dir_; }
    // The merchant's WeChat Pay key pair made for this run (PEM files): the server signs with
    // the private key (wxpay.private_key_file), the WeChat Pay fake checks with the public one.
    std::string merchant_key_file() const { return dir_ + "/apiclient_key.pem"; }
    std::string merchant_public_key_file() const { return dir_ + "/merchant_pub.pem"; }

    ~Env();

private:
    Env();
    int start_server(const std::string& overrides, const std::string& tag, int& pid,
                     const std::vector<std::string>& launcher = {});
    void claim_redis_db();
    friend class DbConnection;
    std::string dir_, db_name_, redis_claim_;
    int port_ = 0, fakes_port_ = 0, redis_port_ = 0, mysql_port_ = 0, redis_db_ = 0;
    int server_pid_ = 0, fakes_pid_ = 0;
    // The pid of the extra server on port, no longer tracked; -1 when there is none.
    int take_extra(int port);
    std::map<int, int> extra_pids_;
    std::string mysql_user_, mysql_password_;
};

// One connection of its own on the test database, held open (e.g. for LOCK TABLES, which
// lasts until the connection closes). Throws on errors.
class DbConnection {
public:
    DbConnection();
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;
    void sql(const std::string& statements);
    void close();

private:
    void* my_ = nullptr;  // MYSQL*
};

// Renames a table away for the life of the guard, so that every statement on it fails.
struct TableAway {
    std::string table;
    explicit TableAway(std::string t);
    ~TableAway();
    TableAway(const TableAway&) = delete;
    TableAway& operator=(const TableAway&) = delete;
};

// A free TCP port on 127.0.0.1, and whether something listens on one.
int free_port();
bool port_open(int port);
// Sends bytes on a new connection to 127.0.0.1:port and returns all that comes back until
// the server closes it ("" when nobody listens).
std::string raw_exchange(int port, const std::string& bytes);

// Starts a private redis-server on 127.0.0.1:port (no persistence) with its files in dir
// (made when missing); its process id. Throws when it does not come to listen.
int start_redis(const std::string& dir, int port);

// The samples of a Prometheus exposition text (/metrics): "name{labels}" -> value.
std::map<std::string, double> metric_samples(const std::string& text);

// Random lower-case hex text of n bytes.
std::string random_hex(size_t n);

// Text of a file under /proc; empty when the process is gone or going (reading a dying
// process' file fails with ESRCH).
std::string read_proc_file(const std::string& path);
// Whether the process runs: not ended (an ended one not yet reaped does not run).
bool process_running(int pid);

}  // namespace harness
