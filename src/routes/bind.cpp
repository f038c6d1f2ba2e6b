/*
 * Moves a page operation's status, content type, headers and body into the response. A Result
 * without data throws Abort before the response is touched.
 */
#include "routes/bind.hpp"

namespace routes {

void write_page(frame::Request& r, app::Result<app::Page>&& res) {
    if (!res.data) throw frame::Abort("no page");
    app::Page& page = *res.data;
    r.response.status = page.status;
    r.response.content_type = std::move(page.content_type);
    for (const auto& [name, value] : page.headers) r.response.set_header(name, value);
    r.response.body = std::move(page.body);
}

}  // namespace routes
