#pragma once
// Shared pieces of talent-fakes: the request and response a fake sees, the faults a test
// can order, and the registration of one outside service. Each service lives in a file
// of its own under tests/fakes/ and registers itself with a static FakeService, so adding
// a fake is adding a file.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "frame/request.hpp"

namespace fakes {

struct Request {
    std::string method;
    std::string path;   // decoded path without query
    std::string query;  // raw query string
    std::string body;
    std::map<std::string, std::string> headers;  // lower-case names

    std::string header(std::string_view name) const;
    std::map<std::string, std::string> query_params() const;
    std::map<std::string, std::string> form() const;  // body as application/x-www-form-urlencoded
    std::optional<boost::json::object> json_object() const;
};

struct Response {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // further answer headers
    bool drop = false;  // close the connection without answering

    static Response json(const boost::json::value& v, int status = 200);
};

// A failure ordered by a test through POST /__fake/mode. Modes:
//   "errcode"  the service answers its own error form (WeChat: {"errcode":N,"errmsg":T})
//   "nonjson"  status 200 with an HTML body
//   "status"   the given HTTP status (default 500) with body (default a short JSON text)
//   "drop"     the connection is closed without an answer (a transport failure)
struct Fault {
    std::string mode;
    std::int64_t errcode = 0;
    std::string errmsg;
    int status = 500;
    std::string body;
};

// Handler of one route. fault is set only for the "errcode" mode; the other modes are
// answered before the handler runs.
using Handler = std::function<Response(const Request&, const Fault* fault)>;

// Command-line options ("--name value"), by name without the dashes.
struct Options {
    std::map<std::string, std::string> values;
    std::string get(const std::string& name, const std::string& dflt = "") const;
};

class Registry {
public:
    // Route of an outside service: faults ordered for the service (or for this path)
    // apply to it. Paths match exactly.
    virtual void route(std::string service, std::string method, std::string path, Handler h) = 0;
    // Route of the control API (under /__fake/); never faulted.
    virtual void control(std::string method, std::string path, Handler h) = 0;
    // Called on POST /__fake/reset.
    virtual void on_reset(std::function<void()> fn) = 0;
    virtual const Options& options() const = 0;
    virtual ~Registry() = default;
};

// Static registration of a service: `static fakes::FakeService wechat("wechat", setup);`
struct FakeService {
    FakeService(std::string name, std::function<void(Registry&)> setup);
};

// Helpers for the services.
using frame::url_decode;
std::map<std::string, std::string> parse_urlencoded(std::string_view s);
std::string sha256_hex(std::string_view s);
std::string sha256_base64(std::string_view s);
std::string random_hex(std::size_t nbytes);

}  // namespace fakes
