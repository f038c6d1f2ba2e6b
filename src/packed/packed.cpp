/*
 * Copies the embedded JSON text into a map once, if it parses as an object, then hands out views
 * of it; Get takes no lock, so Register must return before other threads look anything up.
 */
#include "packed/packed.hpp"

#include <map>
#include <mutex>
#include <string>

#include <boost/json.hpp>

namespace packed {

extern const unsigned char swagger_json_data[];
extern const std::size_t swagger_json_size;

namespace {
std::map<std::string, std::string, std::less<>> g_files;
std::once_flag g_once;
// Kept after a failed parse: that run still uses up g_once, so later Register calls return the
// same error without parsing again.
std::string g_error;
}  // namespace

common::Expected<> Register() {
    std::call_once(g_once, [] {
        std::string text(reinterpret_cast<const char*>(swagger_json_data), swagger_json_size);
        boost::system::error_code ec;
        auto v = boost::json::parse(text, ec);
        if (ec || !v.is_object()) {
            g_error = "swagger/swagger.json is not a JSON object";
            return;
        }
        g_files.emplace("swagger/swagger.json", std::move(text));
    });
    if (!g_error.empty()) return common::Error{common::ErrorKind::decode, g_error};
    return {};
}

// The view points into the map's own string, which nothing here changes or erases.
std::optional<std::string_view> Get(std::string_view path) {
    auto it = g_files.find(path);
    if (it == g_files.end()) return std::nullopt;
    return std::string_view(it->second);
}

}  // namespace packed
