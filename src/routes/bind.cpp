#include "routes/bind.hpp"

namespace routes {

std::int64_t api_envelope_code(const frame::Request& r, std::int64_t code) {
    if (code == 1) return code;
    auto it = r.ctx.find("api_code");
    if (it == r.ctx.end()) return 0;
    const auto& v = it->second;
    const bool keep = (v.is_bool() && v.get_bool()) || (v.is_int64() && v.get_int64() != 0) ||
                      (v.is_string() && (v.get_string() == "true" || v.get_string() == "1"));
    return keep ? code : 0;
}

void write_page(frame::Request& r, app::Result<app::Page>&& res) {
    if (!res.data) throw frame::Abort("no page");
    app::Page& page = *res.data;
    r.response.status = page.status;
    r.response.content_type = std::move(page.content_type);
    for (const auto& [name, value] : page.headers) r.response.set_header(name, value);
    r.response.body = std::move(page.body);
}

}  // namespace routes
