#pragma once
// Outbound HTTP(S) over libcurl. One easy handle per call, released on every path.
// Connect and total time-outs come from [outbound] of the configuration; TLS peer and
// host verification stay on; redirects are not followed; only http and https are allowed.
// The body of an answer is read whole (up to a fixed cap).
//
// All the outside calls of one request share one deadline (RequestScope): each call gets at
// most what is left of it, and a call after it has passed fails at once without going out.
// Each outside service the clients name (ServiceScope) stands behind a wall of its own: a cap
// on the requests that wait on it at once (ServiceLimit) and a circuit breaker (Breaker);
// a call that either refuses fails at once without going out, with its own error text.
//
// Error texts are curl's own descriptions ("Couldn't connect to server", ...) and never
// contain the URL, so a query string carrying a secret cannot leak through them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/expected.hpp"

namespace outbound {

using Headers = std::vector<std::pair<std::string, std::string>>;
using QueryParams = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
    long status = 0;
    std::string content_type;
    std::string body;
    Headers headers;  // of the final answer, names as received
    bool ok_status() const { return status >= 200 && status < 300; }
    // Value of an answer header (name case-insensitive); "" when absent.
    std::string header(std::string_view name) const;
};

// Result of one exchange: the answer (any status), or a failure of kind transport (no
// answer: the message says why) or invalid (the request could not be made).
using HttpResult = common::Expected<HttpResponse>;

struct HttpOptions {
    long connect_timeout_ms = 5000;
    long total_timeout_ms = 15000;
    std::size_t max_body_bytes = 32 * 1024 * 1024;
};

// Names the outside service that the calls made on this thread while it lives go to, for
// the counters of /metrics (calls outside every scope count under "other"). Each client of
// an outside service opens one around its calls.
class ServiceScope {
public:
    explicit ServiceScope(const char* service);
    ~ServiceScope();
    ServiceScope(const ServiceScope&) = delete;
    ServiceScope& operator=(const ServiceScope&) = delete;

private:
    const char* previous_;
};

class ServiceLimit;

// The outside calls of one request: opened by the frame around each request on the thread
// that runs it. Every call made on that thread while the scope lives ends by its deadline
// (the connect and total time-outs of the call are cut down to what is left; a call made
// after the deadline fails at once with kDeadlineError, without going out). The scope also
// holds the ServiceLimit slots the request took and gives them back when it ends. A scope
// opened inside another keeps the earlier of the two deadlines.
class RequestScope {
public:
    // The deadline is now + [outbound] request_deadline_ms.
    RequestScope();
    explicit RequestScope(std::chrono::milliseconds budget);
    ~RequestScope();
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

    // Milliseconds left to the deadline of the request running on this thread (0 when it
    // has passed); -1 when no request scope is open.
    static long long remaining_ms();

private:
    friend class ServiceLimit;
    RequestScope* previous_;
    std::chrono::steady_clock::time_point deadline_;
    std::vector<ServiceLimit*> held_;
};

inline constexpr std::string_view kDeadlineError = "time for outside calls of the request is up";
inline constexpr std::string_view kLimitError = "too many requests waiting on the service";
inline constexpr std::string_view kBreakerError = "service not called for a while after failing calls in a row";

// A cap on the requests that wait on one outside service at once. A request takes a slot
// with its first call and keeps it until its RequestScope ends, so a request whose calls
// have begun is not cut off between them; when every slot is taken the call is refused at
// once. Outside a request scope a slot is held for one call only.
class ServiceLimit {
public:
    // capacity() is read at each entry (the configuration is set after static
    // initialisation); a value below 1 counts as 1.
    explicit ServiceLimit(int (*capacity)()) : capacity_(capacity) {}
    ServiceLimit(const ServiceLimit&) = delete;
    ServiceLimit& operator=(const ServiceLimit&) = delete;

    // Holds a slot while it lives (or hands it to the request scope); false when refused.
    class Pass {
    public:
        Pass() = default;
        Pass(Pass&& o) noexcept : ok_(o.ok_), owner_(std::exchange(o.owner_, nullptr)) {}
        Pass& operator=(Pass&&) = delete;
        ~Pass();
        explicit operator bool() const { return ok_; }

    private:
        friend class ServiceLimit;
        Pass(bool ok, ServiceLimit* owner) : ok_(ok), owner_(owner) {}
        bool ok_ = false;
        ServiceLimit* owner_ = nullptr;  // set when the pass itself gives the slot back
    };

    // A slot for the request running on this thread (the one it holds already, if any).
    Pass enter();
    // Slots taken now, and the cap in force.
    int in_use() const { return used_.load(); }
    int capacity() const { return std::max(capacity_(), 1); }

private:
    friend class RequestScope;
    void release() { used_.fetch_sub(1); }
    int (*capacity_)();
    std::atomic<int> used_{0};
};

// A circuit breaker: after `failures` failed calls in a row it opens, and no call goes out
// for `open_for`; then one call at a time probes the service (half-open): an answer closes
// the breaker, a failure opens it again for another `open_for`. failures below 1: never opens.
class Breaker {
public:
    enum class State { closed, open, half_open };
    using Clock = std::chrono::steady_clock;
    Breaker(int (*failures)(), std::chrono::milliseconds (*open_for)()) : failures_(failures), open_for_(open_for) {}
    Breaker(const Breaker&) = delete;
    Breaker& operator=(const Breaker&) = delete;

    // Whether a call may go out now (in half-open, true for the one probe only).
    bool allow(Clock::time_point now = Clock::now());
    // The outcome of a call that allow() let out; cancel() for one that did not go out after all.
    void success();
    void failure(Clock::time_point now = Clock::now());
    void cancel();

    struct View {
        State state = State::closed;
        int failures_in_a_row = 0;
        long long probe_in_ms = 0;  // open: how long until a probe may go out
        std::uint64_t opened = 0;   // times it opened
    };
    View view(Clock::time_point now = Clock::now());

private:
    int (*failures_)();
    std::chrono::milliseconds (*open_for_)();
    std::mutex mu_;
    State state_ = State::closed;
    int in_a_row_ = 0;
    bool probing_ = false;
    Clock::time_point until_{};
    std::uint64_t opened_ = 0;
};

// The walls of the outside services, by the name their clients give (ServiceScope):
// "wechat", "sms", "kuaidi100", "wxpay", "kuaishou". Each cap is the service's own
// max_waiting_requests, else [outbound] max_waiting; the breakers follow [outbound]
// breaker_failures and breaker_open_ms. nullptr for a name without a wall.
struct ServiceWall {
    const char* name;
    ServiceLimit limit;
    Breaker breaker;
};
ServiceWall* wall_of(std::string_view service);
// Lines for /readyz's detail, one per service whose breaker is not closed ("" when none):
// "wechat: breaker open after 5 failed calls in a row, probe in 8 s".
std::string breakers_detail();

// Options taken from the configuration in force.
HttpOptions default_options();

HttpResult http_get(const std::string& url, const Headers& headers = {});
HttpResult http_post(const std::string& url, std::string_view body, const Headers& headers);
HttpResult http_request(std::string_view method, const std::string& url, std::string_view body,
                        const Headers& headers, const HttpOptions& opts);

// Escapes a text for a URL query component: letters, digits and "-_.~" stay, a space
// becomes "+", every other byte "%XX" (upper-case hex), so UTF-8 is percent-encoded.
std::string query_escape(std::string_view s);
// "k1=v1&k2=v2" with every key and value escaped, in the given order.
std::string encode_query(const QueryParams& params);
// base + path + "?" + encode_query(params); base loses a trailing slash.
std::string make_url(std::string_view base, std::string_view path, const QueryParams& params = {});

}  // namespace outbound
