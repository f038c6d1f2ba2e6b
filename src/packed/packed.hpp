#pragma once
// The in-process store of packed files. The API description is packed into the binary at
// build time and registered here at start-up.
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace packed {

// Registers the packed files (a failure of kind decode when one cannot be read).
common::Expected<> Register();
// A registered file by path, e.g. "swagger/swagger.json".
std::optional<std::string_view> Get(std::string_view path);

}  // namespace packed
