#include "outbound/http_client.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "common/config.hpp"
#include "common/metrics.hpp"
#include "common/text.hpp"

namespace outbound {

namespace {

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

thread_local const char* t_service = "other";
thread_local RequestScope* t_request = nullptr;

}  // namespace

ServiceScope::ServiceScope(const char* service) : previous_(t_service) { t_service = service; }
ServiceScope::~ServiceScope() { t_service = previous_; }

RequestScope::RequestScope() : RequestScope(std::chrono::milliseconds(common::config().outbound.request_deadline_ms)) {}

RequestScope::RequestScope(std::chrono::milliseconds budget)
    : previous_(t_request), deadline_(std::chrono::steady_clock::now() + std::max(budget, std::chrono::milliseconds(0))) {
    if (previous_) deadline_ = std::min(deadline_, previous_->deadline_);
    t_request = this;
}

RequestScope::~RequestScope() {
    for (ServiceLimit* l : held_) l->release();
    t_request = previous_;
}

long long RequestScope::remaining_ms() {
    if (!t_request) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t_request->deadline_ - std::chrono::steady_clock::now());
    return std::max<long long>(left.count(), 0);
}

ServiceLimit::Pass::~Pass() {
    if (owner_) owner_->release();
}

ServiceLimit::Pass ServiceLimit::enter() {
    RequestScope* scope = t_request;
    if (scope && std::find(scope->held_.begin(), scope->held_.end(), this) != scope->held_.end()) return Pass(true, nullptr);
    const int cap = std::max(capacity_(), 1);
    int used = used_.load();
    do {
        if (used >= cap) {
            common::metrics::count_outbound(t_service, "refused");
            return Pass(false, nullptr);
        }
    } while (!used_.compare_exchange_weak(used, used + 1));
    if (!scope) return Pass(true, this);
    scope->held_.push_back(this);
    return Pass(true, nullptr);
}

HttpOptions default_options() {
    HttpOptions o;
    const auto& c = common::config().outbound;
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

HttpResult http_request(std::string_view method, const std::string& url, std::string_view body,
                        const Headers& headers, const HttpOptions& opts) {
    global_init();
    HttpResult r;
    // What is left of the request's deadline bounds the call.
    long connect_ms = opts.connect_timeout_ms, total_ms = opts.total_timeout_ms;
    const long long left = RequestScope::remaining_ms();
    const bool cut = left >= 0 && (total_ms <= 0 || left < total_ms);  // a time-out of 0 is none
    if (left == 0) {
        common::metrics::count_outbound(t_service, "refused");
        r.error = kDeadlineError;
        return r;
    }
    if (cut) {
        total_ms = static_cast<long>(left);
        if (connect_ms <= 0 || connect_ms > total_ms) connect_ms = total_ms;
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        r.error = "cannot create HTTP client";
        return r;
    }
    CURL* h = easy.get();
    char errbuf[CURL_ERROR_SIZE] = {0};
    Sink sink{&r.response.body, opts.max_body_bytes};
    std::string custom_method;  // must outlive curl_easy_perform

    std::unique_ptr<curl_slist, ListDeleter> list;
    for (const auto& [k, v] : headers) {
        std::string line = k + ": " + v;
        curl_slist* next = curl_slist_append(list.get(), line.c_str());
        if (!next) {
            r.error = "cannot build request headers";
            return r;
        }
        list.release();
        list.reset(next);
    }

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, total_ms);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &r.response.headers);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // any encoding curl can decode
    if (list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    if (method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else if (method != "GET") {
        custom_method.assign(method);
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, custom_method.c_str());
        if (!body.empty()) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
    }

    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        common::metrics::count_outbound(t_service, "error");
        if (sink.too_large) r.error = "response too large";
        else if (cut && rc == CURLE_OPERATION_TIMEDOUT && (connect_ms == total_ms || connected(h))) r.error = kDeadlineError;
        else r.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        r.response.body.clear();
        r.response.headers.clear();
        return r;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.response.status);
    common::metrics::count_outbound(t_service, r.response.ok_status() ? "ok" : "status");
    char* ct = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct) r.response.content_type = ct;
    return r;
}

std::string HttpResponse::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (common::iequals_ascii(k, name)) return v;
    return {};
}

std::string query_escape(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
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
        if (!q.empty()) q.push_back('&');
        q += query_escape(k);
        q.push_back('=');
        q += query_escape(v);
    }
    return q;
}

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
