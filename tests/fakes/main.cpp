// talent-fakes: local stand-ins for the outside services of the talent server, all on
// one local port, for tests and local runs.
//
//   talent-fakes --port N --appid A --appsecret S --sms-app-key K --sms-app-secret S2
//
//   --port            port on 127.0.0.1 (0 picks a free one); prints "listening <port>"
//   --appid           WeChat mini-program app id the WeChat fake accepts
//   --appsecret       its app secret
//   --sms-app-key     app key the SMS gateway fake accepts in X-WSSE
//   --sms-app-secret  app secret it recomputes the X-WSSE digest with
//   Further "--name value" options are kept for the services that read them.
//
// Services (one file each in tests/fakes/): wechat (/sns/jscode2session, /cgi-bin/token,
// /wxa/business/getuserphonenumber, /wxa/getwxacodeunlimit), sms (/sms/batchSendSms/v1),
// wxpay (/v3/certificates, /v3/pay/transactions/jsapi; its options and controls are
// described at the top of tests/fakes/wxpay.cpp), kuaidi100 (/poll/query.do; options
// --kd100-key and --kd100-customer, answers described at the top of tests/fakes/kuaidi100.cpp),
// kuaishou (/oauth2/connect, /oauth2/access_token, /openapi/user_info and the shop calls;
// options --ks-app-id, --ks-app-secret, --ks-sign-secret; its controls under
// /__fake/kuaishou/ are described at the top of kuaishou.cpp).
//
// Control API:
//   POST /__fake/mode   {"service":"wechat","path":"/sns/jscode2session"(optional),
//                        "mode":"errcode"|"nonjson"|"status"|"drop"|"ok",
//                        "errcode":40029,"errmsg":"invalid code","status":500,"body":"...",
//                        "times":N (optional: only the next N requests)}
//                       A fault for a path wins over one for the whole service; "ok" clears.
//   POST /__fake/reset  clears faults, counters and the services' remembered state
//   GET  /__fake/count?path=P   {"count":N} requests seen on P since the last reset
//   GET  /__fake/last?path=P    the last request on P: {"method","query","body","headers"}
//   GET  /__fake/sms/last?mobile=M   the last SMS sent to M (with or without +86), 404 if none
//
// A small blocking HTTP/1.1 server: one thread per connection, keep-alive honoured.
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "fakes.hpp"

namespace fakes {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
using tcp = boost::asio::ip::tcp;

struct Route {
    std::string service;  // empty for control routes
    std::string method, path;
    Handler handler;
};

struct FaultEntry {
    Fault fault;
    long long times = -1;  // -1: until cleared
};

class Server final : public Registry {
public:
    explicit Server(Options o) : options_(std::move(o)) {}

    void route(std::string service, std::string method, std::string path, Handler h) override {
        routes_.push_back({std::move(service), std::move(method), std::move(path), std::move(h)});
    }
    void control(std::string method, std::string path, Handler h) override {
        routes_.push_back({"", std::move(method), std::move(path), std::move(h)});
    }
    void on_reset(std::function<void()> fn) override { resets_.push_back(std::move(fn)); }
    const Options& options() const override { return options_; }

    void add_builtin_controls() {
        control("POST", "/__fake/mode", [this](const Request& r, const Fault*) {
            auto o = r.json_object();
            if (!o || !o->contains("service") || !(*o)["service"].is_string())
                return Response::json({{"error", "need {\"service\":..., \"mode\":...}"}}, 400);
            std::string key = std::string((*o)["service"].get_string());
            if (auto p = o->if_contains("path"); p && p->is_string()) key += std::string(" ") + std::string(p->get_string());
            std::string mode = o->contains("mode") && (*o)["mode"].is_string() ? std::string((*o)["mode"].get_string()) : "ok";
            std::lock_guard lk(mu_);
            if (mode == "ok") {
                faults_.erase(key);
                return Response::json({{"ok", true}});
            }
            if (mode != "errcode" && mode != "nonjson" && mode != "status" && mode != "drop")
                return Response::json({{"error", "unknown mode"}}, 400);
            FaultEntry e;
            e.fault.mode = mode;
            if (auto v = o->if_contains("errcode"); v && v->is_int64()) e.fault.errcode = v->get_int64();
            if (auto v = o->if_contains("errmsg"); v && v->is_string()) e.fault.errmsg = v->get_string();
            if (auto v = o->if_contains("status"); v && v->is_int64()) e.fault.status = static_cast<int>(v->get_int64());
            if (auto v = o->if_contains("body"); v && v->is_string()) e.fault.body = v->get_string();
            if (auto v = o->if_contains("times"); v && v->is_int64()) e.times = v->get_int64();
            faults_[key] = e;
            return Response::json({{"ok", true}});
        });
        control("POST", "/__fake/reset", [this](const Request&, const Fault*) {
            {
                std::lock_guard lk(mu_);
                faults_.clear();
                counts_.clear();
                last_.clear();
            }
            for (auto& fn : resets_) fn();
            return Response::json({{"ok", true}});
        });
        control("GET", "/__fake/count", [this](const Request& r, const Fault*) {
            auto q = r.query_params();
            std::lock_guard lk(mu_);
            auto it = counts_.find(q["path"]);
            return Response::json({{"count", it == counts_.end() ? 0 : it->second}});
        });
        control("GET", "/__fake/last", [this](const Request& r, const Fault*) {
            auto q = r.query_params();
            std::lock_guard lk(mu_);
            auto it = last_.find(q["path"]);
            if (it == last_.end()) return Response::json(json::object{}, 404);
            json::object h;
            for (const auto& [k, v] : it->second.headers) h[k] = v;
            return Response::json({{"method", it->second.method},
                                   {"query", it->second.query},
                                   {"body", it->second.body},
                                   {"headers", h}});
        });
    }

    Response dispatch(const Request& req) {
        const Route* found = nullptr;
        bool path_known = false;
        for (const auto& r : routes_) {
            if (r.path != req.path) continue;
            path_known = true;
            if (r.method == req.method) {
                found = &r;
                break;
            }
        }
        if (!found) return Response::json({{"error", path_known ? "method not allowed" : "not found"}}, path_known ? 405 : 404);
        if (found->service.empty()) return found->handler(req, nullptr);

        std::optional<Fault> fault;
        {
            std::lock_guard lk(mu_);
            counts_[req.path]++;
            last_[req.path] = req;
            for (const auto& key : {found->service + " " + req.path, found->service}) {
                auto it = faults_.find(key);
                if (it == faults_.end()) continue;
                fault = it->second.fault;
                if (it->second.times > 0 && --it->second.times == 0) faults_.erase(it);
                break;
            }
        }
        if (fault) {
            if (fault->mode == "drop") {
                Response r;
                r.drop = true;
                return r;
            }
            if (fault->mode == "nonjson") {
                Response r;
                r.content_type = "text/html";
                r.body = "<html><body>502 Bad Gateway</body></html>";
                return r;
            }
            if (fault->mode == "status") {
                Response r;
                r.status = fault->status;
                r.body = fault->body.empty() ? R"({"error":"fake failure"})" : fault->body;
                return r;
            }
            return found->handler(req, &*fault);
        }
        return found->handler(req, nullptr);
    }

private:
    Options options_;
    std::vector<Route> routes_;
    std::vector<std::function<void()>> resets_;
    std::mutex mu_;
    std::map<std::string, FaultEntry> faults_;
    std::map<std::string, long long> counts_;
    std::map<std::string, Request> last_;
};

std::vector<std::pair<std::string, std::function<void(Registry&)>>>& services() {
    static std::vector<std::pair<std::string, std::function<void(Registry&)>>> s;
    return s;
}

void serve_connection(Server& server, tcp::socket sock) {
    beast::flat_buffer buf;
    beast::error_code ec;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(16 * 1024 * 1024);
        http::read(sock, buf, parser, ec);
        if (ec) break;
        auto& in = parser.get();
        Request req;
        req.method = std::string(in.method_string());
        std::string target(in.target());
        auto q = target.find('?');
        req.path = url_decode(target.substr(0, q), false);
        if (q != std::string::npos) req.query = target.substr(q + 1);
        req.body = in.body();
        for (const auto& f : in) {
            std::string name(f.name_string());
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            req.headers[name] = std::string(f.value());
        }
        Response res;
        try {
            res = server.dispatch(req);
        } catch (const std::exception& e) {
            res = Response::json({{"error", e.what()}}, 500);
        }
        if (res.drop) {
            sock.shutdown(tcp::socket::shutdown_both, ec);
            break;
        }
        http::response<http::string_body> out{static_cast<http::status>(res.status), in.version()};
        out.set(http::field::server, "talent-fakes");
        if (!res.content_type.empty()) out.set(http::field::content_type, res.content_type);
        for (const auto& [name, value] : res.headers) out.set(name, value);
        out.keep_alive(in.keep_alive());
        out.body() = std::move(res.body);
        out.prepare_payload();
        http::write(sock, out, ec);
        if (ec || !out.keep_alive()) break;
    }
    sock.close(ec);
}

Options parse_args(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--", 0) != 0 || i + 1 >= argc) throw std::runtime_error("bad argument: " + a);
        o.values[a.substr(2)] = argv[++i];
    }
    return o;
}

}  // namespace

FakeService::FakeService(std::string name, std::function<void(Registry&)> setup) {
    services().emplace_back(std::move(name), std::move(setup));
}

}  // namespace fakes

int main(int argc, char** argv) {
    using namespace fakes;
    Options opts;
    try {
        opts = parse_args(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\nusage: talent-fakes --port N --appid A --appsecret S --sms-app-key K "
                                 "--sms-app-secret S2\n";
        return 2;
    }
    Server server(opts);
    server.add_builtin_controls();
    for (auto& [name, setup] : services()) setup(server);

    try {
        boost::asio::io_context ioc;
        auto port = static_cast<unsigned short>(std::stoi(opts.get("port", "0")));
        tcp::acceptor acceptor(ioc, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
        std::printf("listening %u\n", static_cast<unsigned>(acceptor.local_endpoint().port()));
        std::fflush(stdout);
        for (;;) {
            tcp::socket sock(ioc);
            boost::system::error_code ec;
            acceptor.accept(sock, ec);
            if (ec) continue;
            std::thread([&server, s = std::move(sock)]() mutable { serve_connection(server, std::move(s)); }).detach();
        }
    } catch (const std::exception& e) {
        std::cerr << "talent-fakes: " << e.what() << "\n";
        return 1;
    }
}
