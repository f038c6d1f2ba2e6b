#include "startup.hpp"

namespace startup {

std::string BuildTables(const common::Config&) { return {}; }

frame::ServerHooks RequestHooks(const common::Config&) { return {}; }

void Close() {}

}  // namespace startup
