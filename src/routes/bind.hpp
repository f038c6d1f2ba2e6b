#pragma once
// The route binder: turns an operation (app/operation.hpp) into a route's handler. It makes
// the operation's arguments from the request (one Supply per kind of parameter), calls it,
// and writes its Result in the route's envelope. Each envelope is written here and nowhere
// else:
//   talent  {"code":..,"msg":..,"data":..}            the /brovik/c/{g,p,t/g,t/p} routes
//   api     {"code":..,"message":..[,"data":..]}       the /brovik/c/api tree (code 1 success, any
//                                                      other written as 0)
//   page    the operation's own status, headers and body (the Kuaishou authorisation page)
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/operation.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "frame/request.hpp"
#include "frame/router.hpp"

namespace routes {

namespace detail {

// The argument of an operation's parameter type, made from the request.
template <class A>
struct Supply;

template <>
struct Supply<frame::Login> {
    static const frame::Login& get(frame::Request& r) { return r.login; }
};
template <>
struct Supply<frame::Session> {
    static frame::Session& get(frame::Request& r) { return r.session(); }
};
template <>
struct Supply<app::Peer> {
    static app::Peer get(frame::Request& r) { return {r.client_address()}; }
};
template <class T>
struct Supply<app::Parsed<T>> {
    static app::Parsed<T> get(frame::Request& r) {
        app::Parsed<T> p;
        p.error = r.parse(p.value);
        p.body_readable = r.body_readable();
        return p;
    }
};
template <class T>
struct Supply<app::QueryParsed<T>> {
    static app::QueryParsed<T> get(frame::Request& r) {
        app::QueryParsed<T> p;
        p.error = r.parse_query(p.value);
        return p;
    }
};

template <class R, class... A>
R call(R (*op)(A...), frame::Request& r) {
    return op(Supply<std::remove_cvref_t<A>>::get(r)...);
}

template <class T>
void append_data(std::string& out, const T& data) {
    if constexpr (std::is_same_v<T, app::JsonText>) out.append(data.text);
    else common::append_json(out, data);
}

// The body opened with an envelope's code and message, `{"code":..,"<key>":".."`, room made
// for data already written as text.
template <class T>
std::string& open_envelope(frame::Request& r, const app::Result<T>& res, std::int64_t code, std::string_view key) {
    std::string& out = r.response.body;
    out.clear();
    if constexpr (std::is_same_v<T, app::JsonText>) {
        if (res.data) out.reserve(res.data->text.size() + 64);
    }
    out.append("{\"code\":");
    common::append_json_number(out, code);
    out.append(",\"").append(key).append("\":");
    common::append_json_text(out, res.msg);
    r.response.content_type = "application/json";
    return out;
}

}  // namespace detail

// The talent envelope of a Result, written straight into the body.
template <class T>
void write_talent(frame::Request& r, const app::Result<T>& res) {
    std::string& out = detail::open_envelope(r, res, res.code, "msg");
    out.append(",\"data\":");
    if (res.data) detail::append_data(out, *res.data);
    else out.append("null");
    out.push_back('}');
}

// The api envelope shows code 1 (success) as it is and any other code as 0.
template <class T>
void write_api(frame::Request& r, const app::Result<T>& res) {
    std::string& out = detail::open_envelope(r, res, res.code == 1 ? 1 : 0, "message");
    if (res.data) {
        out.append(",\"data\":");
        detail::append_data(out, *res.data);
    }
    out.push_back('}');
}

void write_page(frame::Request& r, app::Result<app::Page>&& res);

// Lines the system prints around an operation of the talent routes.
struct Lines {
    std::string_view before;
    std::string_view after;
};

// A handler for an operation of the talent routes.
template <class Op>
frame::Handler talent(Op* op, Lines lines = {}) {
    return [op, lines](frame::Request& r) {
        if (!lines.before.empty()) common::println(lines.before);
        auto res = detail::call(op, r);
        if (!lines.after.empty()) common::println(lines.after);
        try {
            write_talent(r, res);
        } catch (const std::exception&) {
            throw frame::Abort("write response error");
        }
    };
}

// A handler for an operation of the /brovik/c/api tree.
template <class Op>
frame::Handler api(Op* op) {
    return [op](frame::Request& r) { write_api(r, detail::call(op, r)); };
}

// A handler for an operation that answers with a page of its own.
template <class Op>
frame::Handler page(Op* op) {
    return [op](frame::Request& r) { write_page(r, detail::call(op, r)); };
}

// A handler object: the routes of one group and HTTP method, each path made from its
// operation's name (frame::method_path).
class Object {
public:
    Object(const frame::RouteGroup& group, std::string_view method) : group_(group), method_(method) {}
    template <class Op>
    void operator()(std::string_view name, Op* op, Lines lines = {}, frame::Runs runs = frame::Runs::OnWorker) const {
        group_.bind(method_, "/" + frame::method_path(name), talent(op, lines), runs);
    }

private:
    const frame::RouteGroup& group_;
    std::string_view method_;
};

}  // namespace routes
