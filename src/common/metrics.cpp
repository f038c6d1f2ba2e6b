/*
 * Counts requests, failures and outgoing calls in process-wide memory and renders them as
 * Prometheus text. record_request finds its route's series through a per-thread cache and then
 * only adds to atomics, so the request path rarely takes a lock. render() reads the same counters
 * while they change, so its figures are a near-current view and not one frozen moment. Other
 * modules add their own figures through add_collector, whose functions render() calls last. Series
 * and collectors are not removed, which is what lets pointers to series be used without a lock.
 */
#include "common/metrics.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace common::metrics {

namespace {

// Upper bounds (seconds) of the latency histogram's buckets; +Inf follows.
constexpr std::array<double, 13> kBounds = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                            0.25,  0.5,    1,     2.5,  5,     10};
// Both ends are included, so by_status has 500 slots and status 599 lands in slot 499.
constexpr int kMinStatus = 100, kMaxStatus = 599;

struct RouteSeries {
    std::array<std::atomic<std::uint64_t>, kMaxStatus - kMinStatus + 1> by_status{};
    std::atomic<std::uint64_t> other_status{0};  // outside 100..599 (never written by this server)
    std::array<std::atomic<std::uint64_t>, kBounds.size() + 1> buckets{};  // not cumulative
    std::atomic<std::uint64_t> count{0};
    std::atomic<std::uint64_t> sum_ns{0};
};

// Each container has a mutex of its own, so a slow user of one does not hold up the others. The
// series sit behind unique_ptr because other code keeps their addresses, which must survive a
// rehash of the map.
struct Registry {
    std::shared_mutex routes_mu;
    std::unordered_map<std::string, std::unique_ptr<RouteSeries>> routes;
    std::atomic<std::int64_t> in_flight{0};
    std::atomic<std::uint64_t> redis_errors{0};
    std::mutex outbound_mu;
    std::map<std::pair<std::string, std::string>, std::uint64_t> outbound;
    std::mutex collectors_mu;
    std::vector<std::function<void(std::string&)>> collectors;
};

Registry& reg() {
    static Registry* r = new Registry;  // never destroyed: threads may record until exit
    return *r;
}

RouteSeries& route_series(std::string_view route) {
    Registry& r = reg();
    // Route patterns are texts that live as long as the process (the router's): each thread
    // remembers the series of the texts it has seen by their address, so the common case
    // takes no lock and makes no copy.
    thread_local std::unordered_map<const char*, std::pair<std::size_t, RouteSeries*>> seen;
    // The length is compared too, because a text and its prefix start at the same address: /a/b
    // and /a cut from it would otherwise share a series. On a mismatch the lookup below runs and
    // replaces the entry.
    if (auto it = seen.find(route.data()); it != seen.end() && it->second.first == route.size()) return *it->second.second;
    RouteSeries* found = nullptr;
    {
        // A shared lock suffices for a known route, so threads meeting it for the first time do
        // not block each other.
        std::shared_lock lk(r.routes_mu);
        auto it = r.routes.find(std::string(route));
        if (it != r.routes.end()) found = it->second.get();
    }
    if (!found) {
        std::unique_lock lk(r.routes_mu);
        auto& slot = r.routes[std::string(route)];
        // Another thread may have added the route between the two locks; its series is kept, since
        // replacing it would lose counts and leave cached pointers dangling.
        if (!slot) slot = std::make_unique<RouteSeries>();
        found = slot.get();
    }
    // Bounds the cache of each thread. Texts beyond it are still counted correctly, but go through
    // the shared lock every time.
    if (seen.size() < 4096) seen[route.data()] = {route.size(), found};
    return *found;
}

void append_number(std::string& out, double v) {
    char buf[64];
    // Whole values are printed without a fraction or exponent, so 10 gives 10 and 0.0025 gives
    // 0.0025. The 1e15 limit keeps larger values in the short %.9g form.
    if (v == std::floor(v) && std::fabs(v) < 1e15) std::snprintf(buf, sizeof buf, "%.0f", v);
    else std::snprintf(buf, sizeof buf, "%.9g", v);
    out += buf;
}

void append_uint(std::string& out, std::uint64_t v) { out += std::to_string(v); }

}  // namespace

// A raw quote or line feed would end the label or the line early and spoil the text for the
// reader. One pass over the input means that the added backslashes are not escaped again: a"b
// becomes a\"b.
std::string escape_label(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (char c : v) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out.push_back(c);
    }
    return out;
}

// Goes once before the samples of its name. help is written as given, so it must not contain a
// line feed.
void family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void single(std::string& out, std::string_view name, std::string_view type, std::string_view help,
            std::uint64_t value) {
    family(out, name, type, help);
    out.append(name).append(" ").append(std::to_string(value)).append("\n");
}

void record_request(std::string_view route, int status, double seconds) {
    RouteSeries& s = route_series(route);
    if (status >= kMinStatus && status <= kMaxStatus)
        s.by_status[static_cast<std::size_t>(status - kMinStatus)].fetch_add(1, std::memory_order_relaxed);
    else
        s.other_status.fetch_add(1, std::memory_order_relaxed);
    // Finds the first bound not below the time: 0.03 passes five bounds and stops at index 5, the
    // bucket up to 0.05, where exactly 0.05 lands too. 12 passes all 13 and gets the last bucket,
    // +Inf.
    std::size_t b = 0;
    while (b < kBounds.size() && seconds > kBounds[b]) ++b;
    s.buckets[b].fetch_add(1, std::memory_order_relaxed);
    s.count.fetch_add(1, std::memory_order_relaxed);
    // Converting a negative double to an unsigned integer is undefined, so such a time adds 0 to
    // the sum; it has already been counted in the first bucket.
    if (seconds < 0) seconds = 0;
    // Kept as whole nanoseconds so that one integer add is enough: 0.5 s adds 500000000, and
    // render() divides by 1e9 again.
    s.sum_ns.fetch_add(static_cast<std::uint64_t>(seconds * 1e9), std::memory_order_relaxed);
}

void add_in_flight(int delta) { reg().in_flight.fetch_add(delta, std::memory_order_relaxed); }
std::int64_t in_flight() { return reg().in_flight.load(std::memory_order_relaxed); }

void count_redis_error() { reg().redis_errors.fetch_add(1, std::memory_order_relaxed); }

void count_outbound(std::string_view service, std::string_view outcome) {
    Registry& r = reg();
    std::lock_guard lk(r.outbound_mu);
    // A pair not seen before starts at 0. The names are stored raw and escaped only when rendered.
    ++r.outbound[{std::string(service), std::string(outcome)}];
}

void add_collector(std::function<void(std::string& out)> collect) {
    Registry& r = reg();
    std::lock_guard lk(r.collectors_mu);
    // Kept until the process ends, so whatever the function captures must live as long. It runs on
    // the thread that calls render(), possibly on several at once.
    r.collectors.push_back(std::move(collect));
}

std::string render() {
    Registry& r = reg();
    std::string out;
    out.reserve(16 * 1024);

    // Routes in name order, so that the text is stable between scrapes.
    std::map<std::string, RouteSeries*> routes;
    {
        std::shared_lock lk(r.routes_mu);
        // Only names and pointers are copied under the lock; the counters are read after it is
        // released, so new routes can be added during the rendering.
        for (auto& [name, s] : r.routes) routes.emplace(name, s.get());
    }

    family(out, "talent_http_requests_total", "counter", "HTTP requests answered, by route pattern and status.");
    for (auto& [name, s] : routes) {
        std::string label = escape_label(name);
        for (int st = kMinStatus; st <= kMaxStatus; ++st) {
            std::uint64_t n = s->by_status[static_cast<std::size_t>(st - kMinStatus)].load(std::memory_order_relaxed);
            // Of the 500 possible statuses, only those that occurred get a line.
            if (!n) continue;
            out.append("talent_http_requests_total{route=\"").append(label).append("\",status=\"");
            append_uint(out, static_cast<std::uint64_t>(st));
            out.append("\"} ");
            append_uint(out, n);
            out.push_back('\n');
        }
        if (auto n = s->other_status.load(std::memory_order_relaxed)) {
            out.append("talent_http_requests_total{route=\"").append(label).append("\",status=\"other\"} ");
            append_uint(out, n);
            out.push_back('\n');
        }
    }

    family(out, "talent_http_request_duration_seconds", "histogram",
           "Time from a parsed request to its written answer, by route pattern.");
    for (auto& [name, s] : routes) {
        std::string label = escape_label(name);
        // Read the buckets first and derive the count from them, so that one scrape is
        // consistent with itself while requests are being recorded.
        std::uint64_t cumulative = 0;
        for (std::size_t b = 0; b <= kBounds.size(); ++b) {
            // The stored buckets are separate counts, while the format wants running totals: 2, 3
            // and 0 come out as 2, 5 and 5.
            cumulative += s->buckets[b].load(std::memory_order_relaxed);
            out.append("talent_http_request_duration_seconds_bucket{route=\"").append(label).append("\",le=\"");
            if (b < kBounds.size()) append_number(out, kBounds[b]);
            else out.append("+Inf");
            out.append("\"} ");
            append_uint(out, cumulative);
            out.push_back('\n');
        }
        out.append("talent_http_request_duration_seconds_sum{route=\"").append(label).append("\"} ");
        // Read after the buckets, so it may already include a request that the count below does
        // not.
        append_number(out, static_cast<double>(s->sum_ns.load(std::memory_order_relaxed)) / 1e9);
        out.push_back('\n');
        out.append("talent_http_request_duration_seconds_count{route=\"").append(label).append("\"} ");
        append_uint(out, cumulative);
        out.push_back('\n');
    }

    family(out, "talent_http_requests_in_flight", "gauge", "HTTP requests parsed and not yet answered.");
    out.append("talent_http_requests_in_flight ");
    out.append(std::to_string(r.in_flight.load(std::memory_order_relaxed)));
    out.push_back('\n');

    family(out, "talent_redis_errors_total", "counter", "Redis commands or connections that failed.");
    out.append("talent_redis_errors_total ");
    append_uint(out, r.redis_errors.load(std::memory_order_relaxed));
    out.push_back('\n');

    family(out, "talent_outbound_requests_total", "counter",
           "Calls to outside services, by service and outcome (ok: 2xx answer, status: other answer, error: no answer, "
           "refused: not sent, deadline passed or service limit reached).");
    {
        // Held while the lines are built, because count_outbound may insert into the map; calls to
        // it wait that long.
        std::lock_guard lk(r.outbound_mu);
        for (auto& [key, n] : r.outbound) {
            out.append("talent_outbound_requests_total{service=\"").append(escape_label(key.first));
            out.append("\",outcome=\"").append(escape_label(key.second)).append("\"} ");
            append_uint(out, n);
            out.push_back('\n');
        }
    }

    std::vector<std::function<void(std::string&)>> collectors;
    {
        std::lock_guard lk(r.collectors_mu);
        // Copied so that the functions run without the lock: one of them may take locks of its
        // own, as the log's does, or add another collector, which then appears in the next
        // rendering.
        collectors = r.collectors;
    }
    for (auto& c : collectors) c(out);
    return out;
}

}  // namespace common::metrics
