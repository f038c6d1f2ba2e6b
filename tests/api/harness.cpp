#include "harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>
#include <hiredis/hiredis.h>
#include <mysql.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/json.hpp"
#include "redis/redis.hpp"

namespace harness {

namespace {

std::string env_or(const char* name, const char* dflt) {
    const char* v = std::getenv(name);
    return v && *v ? v : dflt;
}

// Starts args[0] (a path, or a name looked up in PATH) with its output going to out_file.
int spawn(const std::vector<std::string>& args, const std::string& out_file) {
    int pid = ::fork();
    if (pid == 0) {
        int fd = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

void wait_port(int port, int pid, const std::string& what) {
    bool exited = false;
    bool listening = wait_until(
        [&] {
            if (port_open(port)) return true;
            int status = 0;
            exited = ::waitpid(pid, &status, WNOHANG) == pid;
            return exited;
        },
        std::chrono::seconds(6), std::chrono::milliseconds(20));
    if (exited) throw std::runtime_error(what + " exited at start");
    if (!listening) throw std::runtime_error(what + " did not start listening");
}

// Waits up to timeout_ms for a child to end, sending it SIGTERM on the way: never when
// term_every_ms < 0, once at the start when 0, else again every term_every_ms; kills it when
// it does not end. Its exit status; -1 when a signal ended it or it had to be killed.
int reap(int pid, int timeout_ms, int term_every_ms) {
    if (pid <= 0) return -1;
    constexpr int kStep = 2;
    int waited = 0, status = 0;
    bool ended = wait_until(
        [&] {
            if (term_every_ms == 0 ? waited == 0 : term_every_ms > 0 && waited % term_every_ms == 0) ::kill(pid, SIGTERM);
            waited += kStep;
            return ::waitpid(pid, &status, WNOHANG) == pid;
        },
        std::chrono::milliseconds(timeout_ms), std::chrono::milliseconds(kStep));
    if (ended) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

int stop_pid(int pid) { return reap(pid, 10000, 0); }

MYSQL* connect_db(const std::string& user, const std::string& pw, int port, const char* db) {
    MYSQL* m = mysql_init(nullptr);
    if (!mysql_real_connect(m, "127.0.0.1", user.c_str(), pw.c_str(), db, port, nullptr, CLIENT_MULTI_STATEMENTS)) {
        std::string err = mysql_error(m);
        mysql_close(m);
        throw std::runtime_error("mysql: " + err);
    }
    mysql_set_character_set(m, "utf8mb4");
    return m;
}

void run_multi(MYSQL* m, const std::string& sql) {
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) throw std::runtime_error(std::string("mysql: ") + mysql_error(m));
    do {
        MYSQL_RES* r = mysql_store_result(m);
        if (r) mysql_free_result(r);
        else if (mysql_errno(m)) throw std::runtime_error(std::string("mysql: ") + mysql_error(m));
    } while (mysql_next_result(m) == 0);
    if (mysql_errno(m)) throw std::runtime_error(std::string("mysql: ") + mysql_error(m));
}

size_t on_body(char* p, size_t s, size_t n, void* ud) {
    static_cast<std::string*>(ud)->append(p, s * n);
    return s * n;
}

size_t on_header(char* p, size_t s, size_t n, void* ud) {
    std::string line(p, s * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string v = line.substr(colon + 1);
        while (!v.empty() && v.front() == ' ') v.erase(0, 1);
        static_cast<Headers*>(ud)->emplace_back(line.substr(0, colon), v);
    }
    return s * n;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

std::once_flag curl_once;

// A fresh RSA key pair of the test merchant: private key (PKCS #8) and public key, as PEM.
void write_merchant_keys(const std::string& private_file, const std::string& public_file) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    if (!key) throw std::runtime_error("cannot make the test merchant key");
    std::unique_ptr<FILE, decltype(&std::fclose)> priv(std::fopen(private_file.c_str(), "w"), std::fclose);
    std::unique_ptr<FILE, decltype(&std::fclose)> pub(std::fopen(public_file.c_str(), "w"), std::fclose);
    if (!priv || !pub || PEM_write_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_PUBKEY(pub.get(), key.get()) != 1)
        throw std::runtime_error("cannot write the test merchant key");
    ::chmod(private_file.c_str(), 0600);
}

}  // namespace

int free_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

std::string raw_exchange(int port, const std::string& bytes) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
    ::send(s, bytes.data(), bytes.size(), 0);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(s, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(s);
    return out;
}

bool port_open(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

int start_redis(const std::string& dir, int port) {
    std::filesystem::create_directories(dir);
    int pid = spawn({"redis-server", "--port", std::to_string(port), "--bind", "127.0.0.1", "--save", "", "--appendonly",
                     "no", "--dir", dir, "--logfile", dir + "/log"},
                    dir + "/redis.out");
    try {
        wait_port(port, pid, "redis-server");
    } catch (...) {
        if (::waitpid(pid, nullptr, WNOHANG) == 0) {  // still running (not yet reaped)
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        throw;
    }
    return pid;
}

std::string Env::rows_text(const std::string& select) {
    std::string out;
    for (const auto& row : query(select)) {
        for (const auto& [col, v] : row) out += col + "=" + v.value_or("NULL") + ";";
        out += "\n";
    }
    return out;
}

std::map<std::string, double> metric_samples(const std::string& text) {
    std::map<std::string, double> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        auto sp = line.rfind(' ');
        out[line.substr(0, sp)] = std::stod(line.substr(sp + 1));
    }
    return out;
}

std::string read_proc_file(const std::string& path) {
    std::string out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.clear();
            break;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

bool process_running(int pid) {
    if (pid <= 0) return false;
    std::string stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    const char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

std::string random_hex(size_t n) {
    std::string raw(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(n));
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

std::string HttpResponse::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return {};
}

std::vector<std::string> HttpResponse::headers_named(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) out.push_back(v);
    return out;
}

json::value HttpResponse::json() const { return json::parse(body); }

HttpResponse http(const std::string& method, const std::string& path, const std::string& body, const Headers& headers, int port) {
    return http_from("", method, path, body, headers, port);
}

HttpResponse http_from(const std::string& from, const std::string& method, const std::string& path,
                       const std::string& body, const Headers& headers, int port) {
    std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (port == 0) port = Env::get().port();
    CURL* c = curl_easy_init();
    HttpResponse res;
    std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    if (!from.empty()) curl_easy_setopt(c, CURLOPT_INTERFACE, ("host!" + from).c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    if (!body.empty() || method == "POST") {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_slist* hl = nullptr;
    hl = curl_slist_append(hl, "Expect:");
    for (const auto& [k, v] : headers) hl = curl_slist_append(hl, (k + ": " + v).c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, hl);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &res.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &res.headers);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &res.status);
    curl_slist_free_all(hl);
    curl_easy_cleanup(c);
    if (rc != CURLE_OK) throw std::runtime_error(std::string("http: ") + curl_easy_strerror(rc));
    return res;
}

HttpResponse Client::request(const std::string& method, const std::string& path, const std::string& body, Headers headers) {
    if (!session.empty()) {
        if (session_as_cookie) headers.emplace_back("Cookie", "brovik_session=" + session);
        else headers.emplace_back("brovik_session", session);
    }
    if (!token.empty()) headers.emplace_back("Token", token);
    HttpResponse r = http(method, path, body, headers);
    if (session.empty()) {
        for (const auto& c : r.headers_named("Set-Cookie")) {
            if (c.rfind("brovik_session=", 0) == 0) session = c.substr(15, c.find(';') - 15);
        }
    }
    return r;
}

HttpResponse Client::get(const std::string& path, const Headers& extra) { return request("GET", path, "", extra); }

HttpResponse Client::post(const std::string& path, const json::value& body, const Headers& extra) {
    Headers h = extra;
    h.emplace_back("Content-Type", "application/json");
    return request("POST", path, common::serialize(body), h);
}

HttpResponse Client::post_form(const std::string& path, const std::string& form, const Headers& extra) {
    Headers h = extra;
    h.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    return request("POST", path, form, h);
}

std::string Row::str(const std::string& col) const {
    auto it = find(col);
    if (it == end()) throw std::runtime_error("no column " + col);
    return it->second.value_or("");
}

bool Row::is_null(const std::string& col) const {
    auto it = find(col);
    if (it == end()) throw std::runtime_error("no column " + col);
    return !it->second.has_value();
}

Env& Env::get() {
    static Env env;
    return env;
}

Env::Env() {
    mysql_port_ = std::stoi(env_or("MYSQL_PORT", "3306"));
    redis_port_ = std::stoi(env_or("REDIS_PORT", "6379"));
    mysql_user_ = env_or("MYSQL_USER", "brovik");
    mysql_password_ = env_or("MYSQL_PASSWORD", "brovik");
    char tmpl[] = "/tmp/talent-api-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    db_name_ = "brovik_t_" + random_hex(6);  // the local user may make databases named brovik_...

    MYSQL* m = connect_db(mysql_user_, mysql_password_, mysql_port_, nullptr);
    run_multi(m, "CREATE DATABASE `" + db_name_ + "` CHARACTER SET utf8mb4");
    mysql_close(m);
    m = connect_db(mysql_user_, mysql_password_, mysql_port_, db_name_.c_str());
    for (const char* f : {"/db/schema.sql", "/db/dictionaries.sql"}) {
        std::string path = std::string(SOURCE_DIR) + f;
        if (std::filesystem::exists(path)) run_multi(m, read_file(path));
    }
    mysql_close(m);

    claim_redis_db();
    common::RedisConfig rc;
    rc.port = redis_port_;
    rc.db = redis_db_;
    rds::init(rc);

    write_merchant_keys(merchant_key_file(), merchant_public_key_file());
    std::string fakes = std::string(BUILD_DIR) + "/talent-fakes";
    if (std::filesystem::exists(fakes)) {
        fakes_port_ = free_port();
        fakes_pid_ = spawn({fakes, "--port", std::to_string(fakes_port_), "--appid", "wx-test-appid", "--appsecret",
                            "wx-test-appsecret", "--sms-app-key", "sms-test-key", "--sms-app-secret", "sms-test-secret",
                            "--wxpay-mchid", "1900000001", "--wxpay-merchant-serial", "TESTSERIAL", "--wxpay-apiv3-key",
                            "0123456789abcdef0123456789abcdef", "--wxpay-merchant-pubkey", merchant_public_key_file(),
                            "--kd100-key", "kd-test-key", "--kd100-customer", "kd-test-customer",
                            "--ks-app-id", "ks-test-app", "--ks-app-secret", "ks-test-secret", "--ks-sign-secret",
                            "ks-test-sign"},
                           dir_ + "/fakes.out");
        wait_port(fakes_port_, fakes_pid_, "talent-fakes");
    } else {
        fakes_port_ = free_port();  // nothing listens there: outside calls fail fast
    }
    port_ = start_server(base_config(), "server", server_pid_);
}

// Each test binary works in a Redis database of its own, so that binaries running at the
// same time never see each other's counters and keys. The first free database is claimed
// with SET NX of talent-test:db:<n> and let go at exit; the claim expires after 15 minutes
// (beyond the tests' time-out) in case a binary dies without letting go.
void Env::claim_redis_db() {
    redisContext* c = redisConnect("127.0.0.1", redis_port_);
    if (!c || c->err) throw std::runtime_error("redis: cannot connect to the test Redis");
    int databases = 16;
    if (auto* r = static_cast<redisReply*>(redisCommand(c, "CONFIG GET databases"))) {
        if (r->type == REDIS_REPLY_ARRAY && r->elements == 2) databases = std::atoi(r->element[1]->str);
        freeReplyObject(r);
    }
    std::string token = random_hex(8);
    for (int n = 1; n < databases && redis_db_ == 0; ++n) {
        std::string key = "talent-test:db:" + std::to_string(n);
        auto* r = static_cast<redisReply*>(redisCommand(c, "SET %s %s NX EX 900", key.c_str(), token.c_str()));
        if (r && r->type == REDIS_REPLY_STATUS) {
            redis_db_ = n;
            redis_claim_ = key + " " + token;
        }
        if (r) freeReplyObject(r);
    }
    if (redis_db_ != 0) {
        // whatever an earlier binary left there goes
        std::string db = std::to_string(redis_db_);
        if (auto* r = static_cast<redisReply*>(redisCommand(c, "SELECT %s", db.c_str()))) freeReplyObject(r);
        if (auto* r = static_cast<redisReply*>(redisCommand(c, "FLUSHDB"))) freeReplyObject(r);
    }
    redisFree(c);
    if (redis_db_ == 0)
        throw std::runtime_error("redis: every database of the test Redis is claimed by a running test binary");
}

std::string Env::base_config() const {
    std::string fk = fakes_url();
    std::ostringstream c;
    // A test server stops as soon as it is told (no drain for a load balancer); a test of
    // the drain sets drain_grace_ms itself.
    c << "[server]\nsession_id_name = \"brovik_session\"\nworkers = 16\nstatic_enabled = true\nexpose_statement_count = true\nshutdown_grace_seconds = 5\ndrain_grace_ms = 0\n"
      << "[admin]\naddress = \"\"\n"
      << "[database.default]\nport = " << mysql_port_ << "\nuser = \"" << mysql_user_
      << "\"\npassword = \"" << mysql_password_ << "\"\nname = \"" << db_name_ << "\"\npool_size = 8\n"
      << "[redis.default]\nport = " << redis_port_ << "\ndb = " << redis_db_ << "\npool_size = 8\n"
      << "[logger]\npath = \"" << dir_ << "/logs\"\nlevel = \"info\"\n"
      << "[miniapp]\nappid = \"wx-test-appid\"\nappsecret = \"wx-test-appsecret\"\nmchid = \"1900000001\"\n"
      << "mchCertificateSerialNumber = \"TESTSERIAL\"\nmchAPIv3Key = \"0123456789abcdef0123456789abcdef\"\n"
      << "[wechat]\napi_base = \"" << fk << "\"\n"
      << "[wxpay]\napi_base = \"" << fk << "\"\nnotify_url = \"" << fk << "/notify\"\nprivate_key_file = \""
      << merchant_key_file() << "\"\n"
      << "[sms]\ngateway = \"" << fk << "\"\napp_key = \"sms-test-key\"\napp_secret = \"sms-test-secret\"\n"
      << "sender = \"csms-test\"\ntemplate_id = \"tpl-test\"\ndefault_avatar = \"https://example.invalid/avatar.png\"\n"
      // every call of every test comes from 127.0.0.1: the per-address limit would end a run
      << "max_per_address_per_hour = 100000\n"
      << "[kuaidi100]\nendpoint = \"" << fk << "/poll/query.do\"\nkey = \"kd-test-key\"\ncustomer = \"kd-test-customer\"\n"
      << "connect_timeout_ms = 2000\ntotal_timeout_ms = 5000\n"
      << "[kuaishou]\napp_id = \"ks-test-app\"\napp_secret = \"ks-test-secret\"\nsign_secret = \"ks-test-sign\"\n"
      << "open_base = \"" << fk << "\"\nshop_base = \"" << fk << "\"\nauth_base = \"" << fk << "\"\n"
      << "redirect_uri = \"http://127.0.0.1/kuaishouauth\"\n"
      << "[browser]\nmax_open = 8\nlifetime = 300\npage_timeout = 15\n"
      << "[outbound]\nconnect_timeout_ms = 2000\ntotal_timeout_ms = 5000\n"
      // the tests make the fakes fail on purpose and call them many at once: no breaker, and
      // every worker may wait on a service (the tests of the walls set their own)
      << "max_waiting = 16\nbreaker_failures = 0\n"
      // tests change the catalogues between identical requests: they are counted every time
      // (a test of the count cache turns it on itself)
      << "[catalogue]\ncount_cache_ms = 0\n";
    return c.str();
}

// The configuration is made from the example by scripts/make-config with the overrides
// and, last, the listen address on a free port.
int Env::start_server(const std::string& overrides, const std::string& tag, int& pid,
                      const std::vector<std::string>& launcher) {
    int port = free_port();
    std::string over = dir_ + "/" + tag + ".over.toml";
    // Kuaishou's redirect comes back to this server.
    std::ofstream(over) << overrides << "\n[server]\naddress = \"127.0.0.1:" << port << "\"\n"
                        << "[kuaishou]\nredirect_uri = \"http://127.0.0.1:" << port << "/kuaishouauth\"\n";
    std::string cfg = dir_ + "/" + tag + ".toml";
    std::string cmd = std::string(SOURCE_DIR) + "/scripts/make-config '" + over + "' > '" + cfg + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot make the configuration " + cfg);
    std::filesystem::create_directories(dir_ + "/logs");
    std::vector<std::string> args = launcher;
    for (const std::string& a : {std::string(BUILD_DIR) + "/talent-server", std::string("--config"), cfg}) args.push_back(a);
    pid = spawn(args, dir_ + "/" + tag + ".out");
    wait_port(port, pid, "talent-server");
    return port;
}

int Env::start_extra_server(const std::string& extra_toml, const std::string& tag,
                            const std::vector<std::string>& launcher) {
    int pid = 0;
    int port = start_server(base_config() + "\n" + extra_toml + "\n", tag, pid, launcher);
    extra_pids_[port] = pid;
    return port;
}

void Env::signal_extra(int port, int sig) {
    auto it = extra_pids_.find(port);
    if (it != extra_pids_.end()) ::kill(it->second, sig);
}

int Env::server_pid(int port) const {
    if (port == 0 || port == port_) return server_pid_;
    auto it = extra_pids_.find(port);
    return it == extra_pids_.end() ? -1 : it->second;
}

int Env::take_extra(int port) {
    auto it = extra_pids_.find(port);
    if (it == extra_pids_.end()) return -1;
    int pid = it->second;
    extra_pids_.erase(it);
    return pid;
}

int Env::stop_extra(int port) { return stop_pid(take_extra(port)); }

int Env::wait_for_statements(const std::string& where, int n) {
    const std::string count =
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + db_name_ + "' AND (" + where + ")";
    int matching = 0;
    // fewer than n at the deadline: the count returned says so, and the caller checks it
    static_cast<void>(wait_until([&] { return (matching = std::atoi(scalar(count).c_str())) >= n; },
                                 std::chrono::seconds(20), std::chrono::milliseconds(20)));
    return matching;
}

int Env::wait_for_lock_waiters(int n) { return wait_for_statements("STATE LIKE 'Waiting for table%'", n); }

int Env::stop_extra_insisting(int port) { return reap(take_extra(port), 10000, 2); }

int Env::wait_extra(int port, int timeout_ms) { return reap(take_extra(port), timeout_ms, -1); }

Env::~Env() {
    for (auto& [port, pid] : extra_pids_) stop_pid(pid);
    stop_pid(server_pid_);
    stop_pid(fakes_pid_);
    try {
        MYSQL* m = connect_db(mysql_user_, mysql_password_, mysql_port_, nullptr);
        run_multi(m, "DROP DATABASE IF EXISTS `" + db_name_ + "`");
        mysql_close(m);
    } catch (...) {
    }
    if (!redis_claim_.empty()) {
        // let go of the Redis database, unless the claim expired and another binary holds it
        auto sp = redis_claim_.find(' ');
        if (redisContext* c = redisConnect("127.0.0.1", redis_port_); c && !c->err) {
            std::string key = redis_claim_.substr(0, sp), token = redis_claim_.substr(sp + 1);
            auto* r = static_cast<redisReply*>(redisCommand(c, "GET %s", key.c_str()));
            bool mine = r && r->type == REDIS_REPLY_STRING && token == r->str;
            if (r) freeReplyObject(r);
            if (mine)
                if (auto* d = static_cast<redisReply*>(redisCommand(c, "DEL %s", key.c_str()))) freeReplyObject(d);
            redisFree(c);
        }
    }
    if (!std::getenv("KEEP_TEST_DIR")) std::filesystem::remove_all(dir_);
}

void Env::sql(const std::string& statements) {
    MYSQL* m = connect_db(mysql_user_, mysql_password_, mysql_port_, db_name_.c_str());
    try {
        run_multi(m, statements);
    } catch (...) {
        mysql_close(m);
        throw;
    }
    mysql_close(m);
}

std::vector<Row> Env::query(const std::string& select) {
    MYSQL* m = connect_db(mysql_user_, mysql_password_, mysql_port_, db_name_.c_str());
    std::vector<Row> rows;
    if (mysql_real_query(m, select.data(), select.size()) != 0) {
        std::string err = mysql_error(m);
        mysql_close(m);
        throw std::runtime_error("mysql: " + err);
    }
    MYSQL_RES* r = mysql_store_result(m);
    if (r) {
        unsigned n = mysql_num_fields(r);
        MYSQL_FIELD* f = mysql_fetch_fields(r);
        while (MYSQL_ROW row = mysql_fetch_row(r)) {
            unsigned long* lens = mysql_fetch_lengths(r);
            Row out;
            for (unsigned i = 0; i < n; ++i)
                out[f[i].name] = row[i] ? std::optional<std::string>(std::string(row[i], lens[i])) : std::nullopt;
            rows.push_back(std::move(out));
        }
        mysql_free_result(r);
    }
    mysql_close(m);
    return rows;
}

std::string Env::scalar(const std::string& select) {
    auto rows = query(select);
    if (rows.empty() || rows[0].empty()) return {};
    return rows[0].begin()->second.value_or("");
}

void Env::clean_tables() {
    auto tables = query("SELECT table_name AS t FROM information_schema.tables WHERE table_schema = '" + db_name_ +
                        "' AND table_name NOT LIKE 'info\\_%'");
    std::string stmts;
    for (const auto& t : tables) stmts += "DELETE FROM `" + t.str("t") + "`;";
    if (!stmts.empty()) sql(stmts);
}

std::string Env::redis(const std::vector<std::string>& args) {
    rds::Reply r = rds::command(args);
    if (r.type == rds::Reply::Type::Integer) return std::to_string(r.integer);
    return r.str;
}

Client Env::login(const std::string& talent_id, const std::string& open_id, const std::string& session_key) {
    Client c;
    c.session = random_hex(16);
    c.token = random_hex(16);
    json::object entry{{"talentId", talent_id}, {"wxOpenId", open_id}, {"wxSessionKey", session_key}};
    json::object sess{{c.token, entry}};
    rds::setex(c.session, 86400, common::serialize(sess));
    return c;
}

DbConnection::DbConnection() {
    auto& e = Env::get();
    my_ = connect_db(e.mysql_user_, e.mysql_password_, e.mysql_port_, e.db_name_.c_str());
}

DbConnection::~DbConnection() { close(); }

void DbConnection::sql(const std::string& statements) {
    if (!my_) throw std::runtime_error("mysql: the connection is closed");
    run_multi(static_cast<MYSQL*>(my_), statements);
}

void DbConnection::close() {
    if (my_) mysql_close(static_cast<MYSQL*>(my_));
    my_ = nullptr;
}

TableAway::TableAway(std::string t) : table(std::move(t)) {
    Env::get().sql("RENAME TABLE " + table + " TO " + table + "_away");
}

TableAway::~TableAway() { Env::get().sql("RENAME TABLE " + table + "_away TO " + table); }

std::string Env::stdout_text() const { return read_file(dir_ + "/server.out"); }

std::string Env::log_text() const { return read_file(dir_ + "/logs/server.log"); }

std::string Env::extra_output(const std::string& tag) const { return read_file(dir_ + "/" + tag + ".out"); }

}  // namespace harness
