#include "cluster.hpp"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <mysql.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <boost/json.hpp>

#include "../api/harness.hpp"

namespace cluster {

namespace {

using harness::read_file;
constexpr auto& run = harness::run_shell;

}  // namespace

Cluster::Cluster(int n, const std::string& extra_toml) {
    char tmpl[] = "/tmp/talent-cluster-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    // Sentinel reacts within about a second in tests (3 s by default).
    std::string env = "CLUSTER_DIR=" + dir_ + "/c CLUSTER_FREE_PORTS=1 SKIP_BUILD=1 BUILD_DIR=" + std::string(BUILD_DIR) +
                      " SENTINEL_DOWN_AFTER_MS=1000 SENTINEL_FAILOVER_TIMEOUT_MS=3000 ";
    if (!extra_toml.empty()) {
        std::ofstream(dir_ + "/extra.toml") << extra_toml << "\n";
        env += "CLUSTER_EXTRA_CONFIG=" + dir_ + "/extra.toml ";
    }
    auto [status, out] = run(env + std::string(SOURCE_DIR) + "/scripts/cluster up " + std::to_string(n));
    if (status != 0) {
        script("down");
        throw std::runtime_error("scripts/cluster up failed:\n" + out);
    }
    std::istringstream vars(read_file(dir_ + "/c/env"));
    std::string line;
    while (std::getline(vars, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string v = line.substr(eq + 1);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        vars_[line.substr(0, eq)] = v;
    }
}

Cluster::~Cluster() {
    script("down");
    if (!std::getenv("KEEP_TEST_DIR")) std::filesystem::remove_all(dir_);
}

int Cluster::script(const std::string& command) const {
    auto [status, out] = run("CLUSTER_DIR=" + dir_ + "/c " + std::string(SOURCE_DIR) + "/scripts/cluster " + command);
    if (status != 0) std::fprintf(stderr, "scripts/cluster %s: %s\n", command.c_str(), out.c_str());
    return status;
}

bool Cluster::all_up() const {
    auto [status, out] = run("CLUSTER_DIR=" + dir_ + "/c " + std::string(SOURCE_DIR) + "/scripts/cluster status");
    if (status != 0) return false;
    std::size_t up = 0;
    for (std::size_t at = out.find("HAProxy: UP\n"); at != std::string::npos; at = out.find("HAProxy: UP\n", at + 1)) ++up;
    return up == static_cast<std::size_t>(std::stoi(var("INSTANCES")));
}

std::map<std::string, long> Cluster::haproxy_errors() const {
    auto r = harness::http("GET", "/;csv", "", {}, std::stoi(var("STATS_PORT")));
    std::istringstream in(r.body);
    std::string line;
    std::vector<std::string> names;
    std::map<std::string, long> out;
    auto split = [](const std::string& l) {
        std::vector<std::string> f;
        std::string cell;
        std::istringstream ls(l);
        while (std::getline(ls, cell, ',')) f.push_back(cell);
        return f;
    };
    while (std::getline(in, line)) {
        auto f = split(line.rfind("# ", 0) == 0 ? line.substr(2) : line);
        if (line.rfind("# ", 0) == 0) names = f;
        else if (f.size() > 1 && f[0] == "talent" && f[1] == "BACKEND")
            for (std::size_t i = 0; i < f.size() && i < names.size(); ++i)
                if (names[i] == "econ" || names[i] == "eresp" || names[i] == "wretr" || names[i] == "wredis")
                    out[names[i]] = f[i].empty() ? 0 : std::stol(f[i]);
    }
    return out;
}

std::vector<int> Cluster::instance_pids() const {
    std::vector<int> out;
    for (int i = 1; i <= std::stoi(var("INSTANCES")); ++i)
        out.push_back(std::atoi(read_file(dir_ + "/c/instance-" + std::to_string(i) + ".pid").c_str()));
    return out;
}

std::string Cluster::instance_logs() const {
    std::string out;
    for (int i = 1; i <= std::stoi(var("INSTANCES")); ++i)
        out += read_file(dir_ + "/c/logs-" + std::to_string(i) + "/server.log");
    return out;
}

std::string Cluster::redis_cli(int port, const std::string& args) {
    auto [status, out] = run("redis-cli -p " + std::to_string(port) + " " + args);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::string Cluster::scalar(const std::string& select) const {
    MYSQL* m = mysql_init(nullptr);
    if (!mysql_real_connect(m, "127.0.0.1", "brovik", "brovik", "brovik", std::stoi(var("MYSQL_PORT")), nullptr, 0)) {
        std::string err = mysql_error(m);
        mysql_close(m);
        throw std::runtime_error("mysql: " + err);
    }
    mysql_set_character_set(m, "utf8mb4");
    std::string out;
    if (mysql_real_query(m, select.data(), select.size()) == 0) {
        if (MYSQL_RES* r = mysql_store_result(m)) {
            if (MYSQL_ROW row = mysql_fetch_row(r); row && row[0]) out = row[0];
            mysql_free_result(r);
        }
    } else {
        std::string err = mysql_error(m);
        mysql_close(m);
        throw std::runtime_error("mysql: " + err);
    }
    mysql_close(m);
    return out;
}

Load::Load(int port, int threads, std::string tag) : port_(port), threads_(threads), tag_(std::move(tag)) {}

Load::~Load() { stop(); }

void Load::start() {
    sessions_.resize(threads_);
    for (int i = 0; i < threads_; ++i) workers_.emplace_back([this, i] {
        for (int r = 0; !stop_; ++r) round(i, r);
    });
}

void Load::stop() {
    stop_ = true;
    for (auto& t : workers_) t.join();
    workers_.clear();
}

std::vector<Call> Load::calls() const {
    std::lock_guard lk(mu_);
    return calls_;
}

std::vector<std::string> Load::written() const {
    std::lock_guard lk(mu_);
    return written_;
}

void Load::record(Call c) {
    std::lock_guard lk(mu_);
    calls_.push_back(std::move(c));
}

void Load::round(int thread, int n) {
    namespace json = boost::json;
    auto& [session, token] = sessions_[thread];
    const std::string me = tag_ + "-" + std::to_string(thread);
    // One call: ok when it answered 200 with code 0.
    auto call = [&](const std::string& what, const std::string& method, const std::string& path, const std::string& body) {
        Call c;
        c.what = what;
        harness::Headers h;
        if (!body.empty()) h.emplace_back("Content-Type", "application/json");
        if (!session.empty()) h.emplace_back("session", session);
        if (!token.empty()) h.emplace_back("Token", token);
        c.start = Clock::now();
        harness::HttpResponse r;
        try {
            r = harness::http(method, path, body, h, port_);
            c.end = Clock::now();
            if (r.status != 200) {
                c.detail = "status " + std::to_string(r.status) + ": " + r.body.substr(0, 200);
            } else {
                json::value v = json::parse(r.body);
                const json::value* code = v.is_object() ? v.as_object().if_contains("code") : nullptr;
                if (!code || !code->is_int64() || code->as_int64() != 0) c.detail = r.body.substr(0, 200);
            }
        } catch (const std::exception& e) {
            c.end = Clock::now();
            c.detail = e.what();
        }
        c.ok = c.detail.empty();
        record(c);
        return std::make_pair(c.ok, r);
    };
    if (n % 5 == 0 || token.empty()) {
        // Signing in again (the same WeChat user, so the same talent): a new session, set by
        // cookie, and a new login entry in it.
        session.clear();
        token.clear();
        json::object b{{"code", me}, {"nickname", "n"}, {"avatar", "a"}, {"gender", 1}};
        auto [ok, r] = call("login", "POST", "/brovik/c/p/login", json::serialize(b));
        if (!ok) return;
        token = json::parse(r.body).at("data").at("token").as_string().c_str();
        for (const auto& cookie : r.headers_named("Set-Cookie"))
            if (cookie.rfind("session=", 0) == 0) session = cookie.substr(8, cookie.find(';') - 8);
    }
    call("is-login", "GET", "/brovik/c/t/g/is-login", "");
    call("get-project-list", "GET", "/brovik/c/g/get-project-list?idx=0&cnt=10", "");
    std::string text = me + "-" + std::to_string(n);
    json::object a{{"platform_id", 1}, {"platform_nickname", text}, {"home_page_url", "https://example.invalid/" + text},
                   {"fans_count", n}};
    if (call("add-talent-account", "POST", "/brovik/c/t/p/add-talent-account", json::serialize(a)).first) {
        std::lock_guard lk(mu_);
        written_.push_back(text);
    }
    // (after the first write: without an account the list answers a failure of its own)
    call("get-talent-account", "GET", "/brovik/c/t/g/get-talent-account", "");
}

Tally tally(const std::vector<Call>& calls, Clock::time_point from, Clock::time_point to) {
    Tally t;
    for (const auto& c : calls) {
        if (c.start < from || c.start >= to) continue;
        ++t.made;
        if (!c.ok) ++t.failed;
        t.longest_ms = std::max(t.longest_ms, c.ms());
    }
    return t;
}

}  // namespace cluster
