#pragma once
// The route table of the server.
#include "routes/routes.hpp"

namespace routes {

// Binds every route of the server into its group (pass to routes::Register).
void BindRoutes(const Groups& g);

}  // namespace routes
