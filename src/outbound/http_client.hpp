#pragma once
// Outbound HTTP(S) over libcurl. One easy handle per call, released on every path.
// Connect and total time-outs come from [outbound] of the configuration; TLS peer and
// host verification stay on; redirects are not followed; only http and https are allowed.
// The body of an answer is read whole (up to a fixed cap).
//
// Error texts are curl's own descriptions ("Couldn't connect to server", ...) and never
// contain the URL, so a query string carrying a secret cannot leak through them.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Result of one exchange: error is empty when an answer (any status) was received.
struct HttpResult {
    std::string error;
    HttpResponse response;
    bool ok() const { return error.empty(); }
};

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
