#include "middleware/middleware.hpp"

#include "common/text.hpp"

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
std::string_view origin_from_referer(std::string_view ref) {
    auto pos = ref.rfind('/');
    if (pos == std::string_view::npos || pos < 6) return ref;
    return ref.substr(0, pos);
}
}  // namespace

void MiddlewareCORS(frame::Request& r, const frame::Next& next) {
    // The first fields of every answer (this middleware runs before any other); all but the
    // origin are constants.
    auto& h = r.response;
    h.headers.reserve(h.headers.size() + 8);
    if (auto o = r.header("Origin"); !o.empty()) h.add_header("Access-Control-Allow-Origin", o);
    else if (auto ref = r.header("Referer"); !ref.empty()) h.add_header("Access-Control-Allow-Origin", origin_from_referer(ref));
    else h.add_constant_header("Access-Control-Allow-Origin", "*");
    h.add_constant_header("Access-Control-Allow-Credentials", "true");
    h.add_constant_header("Access-Control-Expose-Headers", kExposeHeaders);
    h.add_constant_header("Access-Control-Max-Age", "1728000");
    h.add_constant_header("Access-Control-Allow-Methods", kMethods);
    h.add_constant_header("Access-Control-Allow-Headers", kAllowHeaders);
    if (common::iequals_ascii(r.method, "OPTIONS")) {
        h.status = 200;
        h.body.clear();
        return;
    }
    next();
}

}  // namespace middleware
