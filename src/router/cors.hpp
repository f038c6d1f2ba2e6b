#pragma once
#include "frame/router.hpp"

namespace router {
// Cross-origin headers on every answer; OPTIONS is answered here and goes no further.
void MiddlewareCORS(frame::Request& r, const frame::Next& next);
}  // namespace router
