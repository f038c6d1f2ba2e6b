#pragma once
#include "frame/router.hpp"

namespace middleware {

// Cross-origin headers on every answer; OPTIONS is answered here and goes no further.
void MiddlewareCORS(frame::Request& r, const frame::Next& next);
// Runs the rest of the chain; an aborted request becomes status 500, and any status of
// 500 or more gets the apology text as its body.
void ErrorHandler(frame::Request& r, const frame::Next& next);
// Writes the one-second key "<URI><client IP>" = 1 to Redis; never blocks the request (the
// server sends the write ahead of the chain and waits for no reply).
extern const frame::Middleware DuplicateVerify;
// Lets the request through only when its session holds an entry under the Token header
// (the server reads the session ahead of the chain); the entry becomes the request's login.
extern const frame::Middleware WxAuth;
// The request's login as WxAuth reads it, for routes that also answer without one.
extern const frame::Middleware ReadLogin;

inline constexpr std::string_view kApology = "哎哟我去，服务器居然开小差了，请稍后再试吧！\n";

}  // namespace middleware
