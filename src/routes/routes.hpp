#pragma once
#include "frame/router.hpp"

namespace router {
// Registers every route group of the server, with its middleware, in the fixed order.
void Register(frame::Router& r, bool static_enabled);
}  // namespace router
