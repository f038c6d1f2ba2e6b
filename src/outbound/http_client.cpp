/*
 * Sends HTTP calls through libcurl, bounded by a per-request deadline and a protective wall for
 * each named service. ServiceScope and RequestScope set thread-local state that http_request
 * reads, so both must live on the thread that makes the call. A call passes the deadline check,
 * then the service's breaker, then its cap on waiting requests, and reports its outcome to the
 * breaker on the way out. The walls are shared by all threads: the breaker guards its state with a
 * mutex and the cap is an atomic counter. The remaining functions build URLs and report the walls'
 * state.
 */
#include "outbound/http_client.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include <curl/curl.h>

#include "common/config.hpp"
#include "common/metrics.hpp"
#include "common/text.hpp"

namespace outbound {

namespace {

// curl_global_init has to finish before handles are used; call_once makes threads arriving
// together wait for the first one.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    std::string* out;
    std::size_t cap;
    bool too_large = false;
};

std::size_t on_data(char* ptr, std::size_t size, std::size_t n, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t len = size * n;
    // A body of exactly cap bytes fits. With cap 10 and 8 bytes held, 2 more are taken, but 3 more
    // give 11 and stop the transfer. The size is that of the decoded data, because curl
    // decompresses before calling this.
    if (sink->out->size() + len > sink->cap) {
        sink->too_large = true;
        return 0;  // makes curl stop with CURLE_WRITE_ERROR
    }
    sink->out->append(ptr, len);
    return len;
}

// Collects the header lines of the answer; a new status line (an interim 100 Continue
// before the real answer) starts the list again.
std::size_t on_header(char* ptr, std::size_t size, std::size_t n, void* user) {
    auto* out = static_cast<Headers*>(user);
    std::size_t len = size * n;
    std::string_view line(ptr, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        out->clear();
        return len;
    }
    auto colon = line.find(':');
    // The blank line that ends the headers has no colon and is skipped. It still returns len,
    // since any other count makes curl abort the transfer.
    if (colon == std::string_view::npos) return len;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    out->emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return len;
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Whether the call got as far as a connection (a time-out after it is not the connect one).
bool connected(CURL* h) {
    curl_off_t t = 0;
    return curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &t) == CURLE_OK && t > 0;
}

// Names the service for the metrics and for wall_of. The default matches no wall, so calls outside
// a ServiceScope have neither breaker nor cap.
thread_local const char* t_service = "other";
thread_local RequestScope* t_request = nullptr;

}  // namespace

// Keeps the pointer without copying the text, so the name must outlive the scope. Scopes nest,
// each restoring the name it found.
ServiceScope::ServiceScope(const char* service) : previous_(t_service) { t_service = service; }
ServiceScope::~ServiceScope() { t_service = previous_; }

RequestScope::RequestScope() : RequestScope(std::chrono::milliseconds(common::config().outbound.request_deadline_ms)) {}

RequestScope::RequestScope(std::chrono::milliseconds budget)
    : previous_(t_request), deadline_(std::chrono::steady_clock::now() + std::max(budget, std::chrono::milliseconds(0))) {
    // A nested scope can shorten the deadline but not extend it: with 500 ms left outside, a
    // budget of 2000 ms still ends in 500. A negative budget counts as 0, so calls are refused at
    // once.
    if (previous_) deadline_ = std::min(deadline_, previous_->deadline_);
    t_request = this;
}

RequestScope::~RequestScope() {
    // Slots taken within this scope are held until here, not just for one call, so a request
    // making several calls to a service keeps its place.
    for (ServiceLimit* l : held_) l->release();
    t_request = previous_;
}

long long RequestScope::remaining_ms() {
    if (!t_request) return -1;
    // The cast drops fractions, so 0.7 ms left reads as 0 and counts as expired. The result -1 is
    // kept for a thread without a scope, which has no deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t_request->deadline_ - std::chrono::steady_clock::now());
    return std::max<long long>(left.count(), 0);
}

ServiceLimit::Pass::~Pass() {
    if (owner_) owner_->release();
}

ServiceLimit::Pass ServiceLimit::enter() {
    RequestScope* scope = t_request;
    // The innermost scope already holds a slot here, so the call enters without counting twice.
    // The null owner keeps the Pass from releasing a slot that belongs to the scope.
    if (scope && std::find(scope->held_.begin(), scope->held_.end(), this) != scope->held_.end()) return Pass(true, nullptr);
    const int cap = std::max(capacity_(), 1);
    int used = used_.load();
    do {
        if (used >= cap) {
            common::metrics::count_outbound(t_service, "refused");
            return Pass(false, nullptr);
        }
    } while (!used_.compare_exchange_weak(used, used + 1));
    // A failed exchange reloads used, so the cap is tested again before each retry and two threads
    // cannot both take the last slot. Without a scope the Pass owns the slot and frees it when
    // destroyed; with one, ownership goes to held_.
    if (!scope) return Pass(true, this);
    scope->held_.push_back(this);
    return Pass(true, nullptr);
}

Breaker::View Breaker::view(Clock::time_point now) {
    std::lock_guard lk(mu_);
    View v;
    v.state = state_;
    v.failures_in_a_row = in_a_row_;
    v.opened = opened_;
    if (state_ == State::open && until_ > now)
        v.probe_in_ms = std::chrono::duration_cast<std::chrono::milliseconds>(until_ - now).count();
    return v;
}

// A caller that gets true must later report success, failure or cancel. After the open time has
// passed, one call is let through as the probe, and others are refused while probing_ is set; a
// probe that never reported would leave the breaker refusing.
bool Breaker::allow(Clock::time_point now) {
    std::lock_guard lk(mu_);
    if (failures_() < 1) {  // no breaker (also when switched off while open)
        state_ = State::closed;
        probing_ = false;
        return true;
    }
    switch (state_) {
    case State::closed:
        return true;
    case State::open:
        if (now < until_) return false;
        state_ = State::half_open;
        probing_ = true;
        return true;
    case State::half_open:
        // Reached with probing_ false after cancel gave the probe up unsent, so the next caller
        // becomes the probe.
        if (probing_) return false;
        probing_ = true;
        return true;
    }
    return true;
}

void Breaker::success() {
    std::lock_guard lk(mu_);
    in_a_row_ = 0;
    state_ = State::closed;
    probing_ = false;
}

void Breaker::failure(Clock::time_point now) {
    std::lock_guard lk(mu_);
    ++in_a_row_;
    const int limit = failures_();
    if (limit < 1) return;
    // With a limit of 3, the third failure in a row opens the breaker, and a failed probe opens it
    // again at once. A failure that arrives while it is already open raises the count but does not
    // push until_ further out.
    if (state_ == State::half_open || (state_ == State::closed && in_a_row_ >= limit)) {
        state_ = State::open;
        probing_ = false;
        until_ = now + open_for_();
        ++opened_;
    }
}

void Breaker::cancel() {
    std::lock_guard lk(mu_);
    // Says nothing about the service's health, so the state and the failure count stay as they
    // are; only the probe's place is freed.
    if (state_ == State::half_open) probing_ = false;
}

namespace {

int breaker_failures() { return common::config().outbound.breaker_failures; }
std::chrono::milliseconds breaker_open_for() {
    return std::chrono::milliseconds(std::max(common::config().outbound.breaker_open_ms, 0));
}
int cap_of(int service_max) {
    const auto& c = common::config();
    return c.outbound.waiting_limit(service_max, c.server);
}
int cap_wechat() { return cap_of(common::config().wechat.max_waiting_requests); }
int cap_sms() { return cap_of(common::config().sms.max_waiting_requests); }
int cap_kuaidi100() { return cap_of(common::config().kuaidi100.max_waiting_requests); }
int cap_wxpay() { return cap_of(common::config().wxpay.max_waiting_requests); }
int cap_kuaishou() { return cap_of(common::config().kuaishou.max_waiting_requests); }

// The limits and breakers get functions rather than values, so building this table at program
// start reads no configuration, and each later check uses the current settings.
ServiceWall g_walls[] = {
    {"wechat", ServiceLimit(&cap_wechat), Breaker(&breaker_failures, &breaker_open_for)},
    {"sms", ServiceLimit(&cap_sms), Breaker(&breaker_failures, &breaker_open_for)},
    {"kuaidi100", ServiceLimit(&cap_kuaidi100), Breaker(&breaker_failures, &breaker_open_for)},
    {"wxpay", ServiceLimit(&cap_wxpay), Breaker(&breaker_failures, &breaker_open_for)},
    {"kuaishou", ServiceLimit(&cap_kuaishou), Breaker(&breaker_failures, &breaker_open_for)},
};

const char* state_name(Breaker::State s) {
    switch (s) {
    case Breaker::State::closed: return "closed";
    case Breaker::State::open: return "open";
    case Breaker::State::half_open: return "half-open";
    }
    return "closed";
}

// The walls' state when /metrics is scraped.
const bool g_wall_metrics = [] {
    // Registration happens as a side effect of initializing the constant. The collector itself
    // runs later, when the metrics are gathered.
    common::metrics::add_collector([](std::string& out) {
        namespace m = common::metrics;
        m::family(out, "talent_outbound_waiting_requests", "gauge",
                  "Requests holding a slot of an outside service's cap on waiting requests, by service.");
        for (auto& w : g_walls)
            out.append("talent_outbound_waiting_requests{service=\"").append(w.name).append("\"} ")
                .append(std::to_string(w.limit.in_use())).append("\n");
        m::family(out, "talent_outbound_waiting_limit", "gauge", "The cap on requests waiting on an outside service.");
        for (auto& w : g_walls)
            out.append("talent_outbound_waiting_limit{service=\"").append(w.name).append("\"} ")
                .append(std::to_string(w.limit.capacity())).append("\n");
        m::family(out, "talent_outbound_breaker_state", "gauge",
                  "Circuit breaker of an outside service: 0 closed, 1 open (not called), 2 half-open (one probe).");
        // Each breaker is viewed once for both families, so its state and opened count agree. The
        // counter lines wait in this string because the samples of one family have to stay
        // together under its header.
        std::string opened;
        for (auto& w : g_walls) {
            auto v = w.breaker.view();
            int code = v.state == Breaker::State::closed ? 0 : v.state == Breaker::State::open ? 1 : 2;
            out.append("talent_outbound_breaker_state{service=\"").append(w.name).append("\"} ")
                .append(std::to_string(code)).append("\n");
            opened.append("talent_outbound_breaker_opened_total{service=\"").append(w.name).append("\"} ")
                .append(std::to_string(v.opened)).append("\n");
        }
        m::family(out, "talent_outbound_breaker_opened_total", "counter",
                  "Times the circuit breaker of an outside service opened.");
        out += opened;
    });
    return true;
}();

}  // namespace

// Matches the exact name. The result points into a static table and is not the caller's to free.
ServiceWall* wall_of(std::string_view service) {
    for (auto& w : g_walls)
        if (service == w.name) return &w;
    return nullptr;
}

std::string breakers_detail() {
    std::string out;
    for (auto& w : g_walls) {
        auto v = w.breaker.view();
        // Closed breakers are left out, so an empty result means that none is open or half-open.
        // The wait below is rounded up to whole seconds: 1 ms shows as 1 s and 1500 ms as 2 s.
        if (v.state == Breaker::State::closed) continue;
        out.append(w.name).append(": breaker ").append(state_name(v.state));
        out.append(" after ").append(std::to_string(v.failures_in_a_row)).append(" failed calls in a row");
        if (v.state == Breaker::State::open)
            out.append(", probe in ").append(std::to_string((v.probe_in_ms + 999) / 1000)).append(" s");
        out.push_back('\n');
    }
    return out;
}

HttpOptions default_options() {
    HttpOptions o;
    const auto& c = common::config().outbound;
    // Zero or negative settings leave the defaults of HttpOptions in place.
    if (c.connect_timeout_ms > 0) o.connect_timeout_ms = c.connect_timeout_ms;
    if (c.total_timeout_ms > 0) o.total_timeout_ms = c.total_timeout_ms;
    return o;
}

HttpResult http_get(const std::string& url, const Headers& headers) {
    return http_request("GET", url, {}, headers, default_options());
}

HttpResult http_post(const std::string& url, std::string_view body, const Headers& headers) {
    return http_request("POST", url, body, headers, default_options());
}

// An HTTP error status still comes back as a response; a failure means that no complete answer was
// obtained or the call was refused. Refusals happen before any curl work, so they cost no
// connection.
HttpResult http_request(std::string_view method, const std::string& url, std::string_view body,
                        const Headers& headers, const HttpOptions& opts) {
    global_init();
    HttpResponse r;
    using common::ErrorKind;
    auto failed = [](ErrorKind kind, std::string_view why) { return common::Error{kind, std::string(why)}; };
    // What is left of the request's deadline bounds the call.
    long connect_ms = opts.connect_timeout_ms, total_ms = opts.total_timeout_ms;
    const long long left = RequestScope::remaining_ms();
    // Tells whether the request's deadline, rather than the caller's own time-out, is the tighter
    // bound. With 3000 ms left, a total of 10000 is cut and one of 2000 is not.
    const bool cut = left >= 0 && (total_ms <= 0 || left < total_ms);  // a time-out of 0 is none
    if (left == 0) {
        common::metrics::count_outbound(t_service, "refused");
        return failed(ErrorKind::transport, kDeadlineError);
    }
    // The service's wall: its breaker, then its cap on waiting requests.
    ServiceWall* wall = wall_of(t_service);
    std::optional<ServiceLimit::Pass> pass;
    if (wall) {
        if (!wall->breaker.allow()) {
            common::metrics::count_outbound(t_service, "refused");
            return failed(ErrorKind::transport, kBreakerError);
        }
        pass.emplace(wall->limit.enter());
        if (!*pass) {
            // allow() may have made this call the probe, so it must be handed back. The refusal is
            // not counted here because enter() has already done it.
            wall->breaker.cancel();
            return failed(ErrorKind::transport, kLimitError);
        }
    }
    // What the call came to, for the breaker: an answer below 500 closes it, no answer or a
    // 5xx one counts against it, a call that never went out neither.
    struct Outcome {
        // Reporting from the destructor covers each return below. Those before curl_easy_perform
        // leave result at 0, so a missing handle or header list does not count against the
        // service.
        Breaker* breaker;
        int result = 0;  // 0 not sent, 1 answered, -1 failed
        ~Outcome() {
            if (!breaker) return;
            if (result > 0) breaker->success();
            else if (result < 0) breaker->failure();
            else breaker->cancel();
        }
    } outcome{wall ? &wall->breaker : nullptr};
    if (cut) {
        total_ms = static_cast<long>(left);
        // A connect time-out beyond the remaining time is lowered to it: 5000 with 3000 left
        // becomes 3000. The equality is used again below to tell which limit ran out.
        if (connect_ms <= 0 || connect_ms > total_ms) connect_ms = total_ms;
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        return failed(ErrorKind::transport, "cannot create HTTP client");
    }
    CURL* h = easy.get();
    char errbuf[CURL_ERROR_SIZE] = {0};
    Sink sink{&r.body, opts.max_body_bytes};
    std::string custom_method;  // must outlive curl_easy_perform

    std::unique_ptr<curl_slist, ListDeleter> list;
    for (const auto& [k, v] : headers) {
        std::string line = k + ": " + v;
        curl_slist* next = curl_slist_append(list.get(), line.c_str());
        if (!next) {
            return failed(ErrorKind::invalid, "cannot build request headers");
        }
        // curl_slist_append returns the head of the same list once it has an entry, so ownership
        // is let go before reset; otherwise reset would free the list it is about to keep. On
        // failure the old list is still owned and freed.
        list.release();
        list.reset(next);
    }

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for time-outs, which matters in a process with many threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Redirects are not followed; a 302 is returned to the caller with its headers.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, total_ms);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &r.headers);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // any encoding curl can decode
    if (list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    if (method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // curl does not copy these bytes, so body must stay valid until the transfer ends. A view
        // has no terminating NUL, hence the explicit size. An empty body passes "" because a null
        // pointer would make curl ask its read callback for data.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else if (method != "GET") {
        // POSTFIELDS alone would send a POST; the custom method replaces the word on the request
        // line, as for a PUT with a body.
        custom_method.assign(method);
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, custom_method.c_str());
        if (!body.empty()) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
    }

    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        outcome.result = -1;
        common::metrics::count_outbound(t_service, "error");
        // Tested first because curl would report the stop made by on_data only as a write error.
        if (sink.too_large) return failed(ErrorKind::transport, "response too large");
        // With 3000 ms left and a connect time-out of 1000, a time-out before connecting is the
        // connect limit's and keeps curl's text. After connecting, or when both limits are equal,
        // it is the request's deadline.
        if (cut && rc == CURLE_OPERATION_TIMEDOUT && (connect_ms == total_ms || connected(h)))
            return failed(ErrorKind::transport, kDeadlineError);
        return failed(ErrorKind::transport, errbuf[0] ? errbuf : curl_easy_strerror(rc));
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
    // A 404 shows that the service is answering and resets the breaker, while a 503 counts as a
    // failure even though its response is returned.
    outcome.result = r.status >= 500 ? -1 : 1;
    common::metrics::count_outbound(t_service, r.ok_status() ? "ok" : "status");
    char* ct = nullptr;
    // The text belongs to the curl handle, so it is copied before the handle is cleaned up. It is
    // null when the answer names no type.
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct) r.content_type = ct;
    return r;
}

// Takes the first match, ignoring ASCII case. A missing header and one with an empty value both
// give an empty string.
std::string HttpResponse::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (common::iequals_ascii(k, name)) return v;
    return {};
}

std::string query_escape(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
    // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127. An ampersand, 0x26, gives
    // digits 2 and 6, so "a b&" becomes "a+b%26"; UTF-8 text is escaped byte by byte.
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string encode_query(const QueryParams& params) {
    std::string q;
    for (const auto& [k, v] : params) {
        // Each pair adds at least "=", so q is empty only before the first one, even if that has
        // an empty key. Order and repeated keys are kept.
        if (!q.empty()) q.push_back('&');
        q += query_escape(k);
        q.push_back('=');
        q += query_escape(v);
    }
    return q;
}

// The path is appended unescaped and should start with its own slash: "base//" with "/v1" and a=1
// gives "base/v1?a=1". When params are given, path must not already contain a query, since a "?"
// is added here.
std::string make_url(std::string_view base, std::string_view path, const QueryParams& params) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    std::string url(base);
    url += path;
    if (!params.empty()) {
        url.push_back('?');
        url += encode_query(params);
    }
    return url;
}

}  // namespace outbound
