#pragma once
// The in-process store of packed files. The API description is packed into the binary at
// build time and registered here at start-up.
#include <optional>
#include <string>
#include <string_view>

namespace packed {

// Registers the packed files; returns an error text on failure, "" on success.
std::string Register();
// A registered file by path, e.g. "swagger/swagger.json".
std::optional<std::string_view> Get(std::string_view path);

}  // namespace packed
