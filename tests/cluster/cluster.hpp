#pragma once
// A local cluster for a test (scripts/cluster up on free ports in a folder of the test's own:
// MariaDB, a Redis primary with a replica and three Sentinels, server instances, HAProxy),
// and a load of mixed calls through HAProxy that records every call.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cluster {

using Clock = std::chrono::steady_clock;

class Cluster {
public:
    // Starts n instances, their configuration with the keys of extra_toml (sections and keys
    // of the example configuration) over the cluster's; throws with scripts/cluster's output
    // when it fails.
    explicit Cluster(int n, const std::string& extra_toml = "");
    ~Cluster();
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    const std::string& dir() const { return dir_; }
    std::string var(const std::string& name) const { return vars_.at(name); }
    int port() const { return std::stoi(var("PORT")); }
    // Runs scripts/cluster with the command (restart, status); its exit status.
    int script(const std::string& command) const;
    // Whether HAProxy has every instance in rotation.
    bool all_up() const;
    // HAProxy's counters of its backend: connection errors, response errors, retries and
    // redispatches (a request sent again, or to another instance).
    std::map<std::string, long> haproxy_errors() const;
    // Process ids of the instances, in order.
    std::vector<int> instance_pids() const;
    // One redis-cli command on a port; its output without the last line break.
    static std::string redis_cli(int port, const std::string& args);
    // What the instances wrote to their server logs so far, one after the other.
    std::string instance_logs() const;
    // The first column of the first row of a query on the cluster's database.
    std::string scalar(const std::string& select) const;

private:
    std::string dir_;
    std::map<std::string, std::string> vars_;
};

struct Call {
    std::string what;        // the operation ("login", "is-login", ...)
    bool ok = false;
    std::string detail;      // why not ok
    Clock::time_point start, end;
    double ms() const { return std::chrono::duration<double, std::milli>(end - start).count(); }
};

// Client threads, each a talent of its own, that sign in (WeChat, through the fake) and then
// call, round after round, a login check, a list, a write (a platform account whose nickname
// is unique to the call) and another list, and sign in again every few rounds. Every call counts: a transport
// error, a status other than 200 or a code other than 0 is a failed call.
class Load {
public:
    Load(int port, int threads, std::string tag);
    ~Load();
    void start();
    void stop();
    // Every call so far (a copy).
    std::vector<Call> calls() const;
    // The nicknames of the accounts written with success.
    std::vector<std::string> written() const;

private:
    void round(int thread, int n);
    void record(Call c);
    int port_;
    int threads_;
    std::string tag_;
    std::atomic<bool> stop_{false};
    std::vector<std::pair<std::string, std::string>> sessions_;  // each thread's session id and token
    std::vector<std::thread> workers_;
    mutable std::mutex mu_;
    std::vector<Call> calls_;
    std::vector<std::string> written_;
};

// Calls made, failed, and the longest call among those that started in [from, to).
struct Tally {
    std::size_t made = 0, failed = 0;
    double longest_ms = 0;
};
Tally tally(const std::vector<Call>& calls, Clock::time_point from = Clock::time_point::min(),
            Clock::time_point to = Clock::time_point::max());

}  // namespace cluster
