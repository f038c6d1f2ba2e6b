#include "middleware/middleware.hpp"

#include <algorithm>
#include <cctype>

namespace middleware {

namespace {
constexpr std::string_view kMethods = "GET,PUT,POST,DELETE,PATCH,HEAD,CONNECT,OPTIONS,TRACE";
constexpr std::string_view kAllowHeaders =
    "Authorization,Content-Length,X-CSRF-Token,Token,session,X_Requested_With,Accept,Origin,Host,Connection,"
    "Accept-Encoding,Accept-Language,DNT,X-CustomHeader,Keep-Alive,User-Agent,X-Requested-With,If-Modified-Since,"
    "Cache-Control,Content-Type,Pragma";
constexpr std::string_view kExposeHeaders =
    "Content-Length,Access-Control-Allow-Origin,Access-Control-Allow-Headers,Content-Language,Expires,Last-Modified,"
    "Pragma,FooBar";

// The Referer cut before its last slash at position 6 or later (whole when there is none).
std::string origin_from_referer(std::string_view ref) {
    auto pos = ref.rfind('/');
    if (pos == std::string_view::npos || pos < 6) return std::string(ref);
    return std::string(ref.substr(0, pos));
}
}  // namespace

void MiddlewareCORS(frame::Request& r, const frame::Next& next) {
    std::string origin = "*";
    if (auto o = r.header("Origin"); !o.empty()) origin = std::string(o);
    else if (auto ref = r.header("Referer"); !ref.empty()) origin = origin_from_referer(ref);
    auto& h = r.response;
    h.set_header("Access-Control-Allow-Origin", std::move(origin));
    h.set_header("Access-Control-Allow-Credentials", "true");
    h.set_header("Access-Control-Expose-Headers", std::string(kExposeHeaders));
    h.set_header("Access-Control-Max-Age", "1728000");
    h.set_header("Access-Control-Allow-Methods", std::string(kMethods));
    h.set_header("Access-Control-Allow-Headers", std::string(kAllowHeaders));
    std::string m = r.method;
    std::transform(m.begin(), m.end(), m.begin(), [](unsigned char c) { return std::toupper(c); });
    if (m == "OPTIONS") {
        h.status = 200;
        h.body.clear();
        return;
    }
    next();
}

}  // namespace middleware
