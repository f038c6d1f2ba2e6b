#pragma once
// Counters of the running process, written out in the Prometheus text exposition format
// (version 0.0.4) by the admin listener's /metrics.
//
// Every series is made here once and only ever grows (gauges excepted); recording is a few
// relaxed atomic additions, so the request path can afford it. Labels come from code (route
// patterns, service names, fixed outcome words), never from request text, so the number of
// series stays bounded.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace common::metrics {

// The label of a request that matched no route (unknown path, other method, preflight to an
// unknown path).
inline constexpr std::string_view kUnmatchedRoute = "unmatched";

// One answered HTTP request: its route pattern (or kUnmatchedRoute), its status and how long
// it took from parsed request to written answer. The route text must stay as it is for the
// life of the process (the router's own pattern, or kUnmatchedRoute): it is remembered by
// its address.
void record_request(std::string_view route, int status, double seconds);

// Requests being handled now (parsed, not yet answered).
void add_in_flight(int delta);
std::int64_t in_flight();

// A Redis command or connection that failed.
void count_redis_error();

// One call to an outside service: service is the client's name ("wechat", "sms", ...),
// outcome one of "ok" (an answer with a 2xx status), "status" (an answer with another
// status), "error" (no answer: connection, time-out, TLS), "refused" (not sent: the
// request's deadline for outside calls had passed, or the service's cap on waiting
// requests was reached).
void count_outbound(std::string_view service, std::string_view outcome);

// Adds more text to /metrics (for series kept elsewhere, such as the database pool's).
// The function appends complete families (# HELP, # TYPE, samples) to out.
void add_collector(std::function<void(std::string& out)> collect);

// The whole exposition text.
std::string render();

// Helpers for collectors: a label value escaped for the text format (backslash, double
// quote and line feed), one family header, and a family of one sample without labels.
std::string escape_label(std::string_view v);
void family(std::string& out, std::string_view name, std::string_view type, std::string_view help);
void single(std::string& out, std::string_view name, std::string_view type, std::string_view help,
            std::uint64_t value);

}  // namespace common::metrics
