#include "frame/server.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "common/log.hpp"
#include "frame/worker_pool.hpp"

namespace frame {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

struct Shared {
    const common::ServerConfig& cfg;
    const Router& router;
    SessionStore& sessions;
    const ServerHooks& hooks;
    WorkerPool& workers;
    std::atomic<int> in_flight{0};
    std::atomic<bool> stopping{false};
    std::mutex mu;
    std::condition_variable idle_cv;
};

// The host part of the peer address as "host:port" would show it ("[::1]" for IPv6).
std::string host_of(const tcp::endpoint& ep) {
    if (ep.address().is_v6()) return "[" + ep.address().to_string() + "]";
    return ep.address().to_string();
}

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket s, Shared& sh) : stream_(std::move(s)), sh_(sh) {}

    void start() {
        boost::system::error_code ec;
        auto ep = stream_.socket().remote_endpoint(ec);
        if (!ec) remote_ip_ = host_of(ep);
        read();
    }

private:
    void read() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(sh_.cfg.max_header_bytes));
        parser_->body_limit(sh_.cfg.max_body_bytes);
        stream_.expires_after(std::chrono::seconds(sh_.cfg.read_timeout_seconds));
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
            ec == asio::error::connection_reset || ec == asio::error::eof) {
            close();
            return;
        }
        if (ec) {
            // Malformed or oversized request: answer without reaching any handler, then close.
            unsigned status = 400;
            if (ec == http::error::body_limit) status = 413;
            else if (ec == http::error::header_limit) status = 431;
            write_error(status);
            return;
        }
        if (sh_.stopping) {
            write_error(503);
            return;
        }
        stream_.expires_never();
        auto req = std::make_shared<Request>();
        auto& msg = parser_->get();
        keep_alive_ = msg.keep_alive();
        version_ = msg.version();
        req->method = std::string(msg.method_string());
        req->target = std::string(msg.target());
        auto q = req->target.find('?');
        req->path = req->target.substr(0, q);
        if (q != std::string::npos) req->query = req->target.substr(q + 1);
        req->headers.reserve(16);
        for (const auto& f : msg) req->headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        req->body = std::move(msg.body());
        req->remote_ip = remote_ip_;
        sh_.in_flight.fetch_add(1);
        sh_.workers.post([self = shared_from_this(), req] {
            try {
                req->bind_session(&self->sh_.sessions, self->sh_.cfg.session_id_name);
                if (self->sh_.hooks.before) self->sh_.hooks.before(*req);
                self->sh_.router.dispatch(*req);
                if (self->sh_.hooks.after) self->sh_.hooks.after(*req);
            } catch (...) {
                req->response.status = 500;
                req->response.body.clear();
            }
            asio::post(self->stream_.get_executor(), [self, req] { self->write(std::move(req->response)); });
        });
    }

    void finish_request() {
        if (sh_.in_flight.fetch_sub(1) == 1) {
            std::lock_guard lk(sh_.mu);
            sh_.idle_cv.notify_all();
        }
    }

    void write(Response&& r) {
        auto res = std::make_shared<http::response<http::string_body>>();
        res->version(version_);
        res->result(static_cast<http::status>(r.status));
        if (!r.content_type.empty()) res->set(http::field::content_type, r.content_type);
        for (auto& [k, v] : r.headers) res->insert(k, v);
        res->body() = std::move(r.body);
        bool keep = keep_alive_ && !sh_.stopping;
        res->keep_alive(keep);
        res->prepare_payload();
        http::async_write(stream_, *res, [self = shared_from_this(), res, keep](beast::error_code ec, std::size_t) {
            self->finish_request();
            if (ec || !keep) {
                self->close();
                return;
            }
            self->read();
        });
    }

    void write_error(unsigned status) {
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), 11);
        res->set(http::field::content_type, "text/plain; charset=utf-8");
        res->body() = std::string(http::obsolete_reason(static_cast<http::status>(status)));
        res->keep_alive(false);
        res->prepare_payload();
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code, std::size_t) { self->close(); });
    }

    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.socket().close(ec);
    }

    beast::tcp_stream stream_;
    Shared& sh_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string remote_ip_;
    bool keep_alive_ = true;
    unsigned version_ = 11;
};

class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(asio::io_context& ioc, tcp::endpoint ep, Shared& sh) : ioc_(ioc), acceptor_(ioc), sh_(sh) {
        acceptor_.open(ep.protocol());
        acceptor_.set_option(asio::socket_base::reuse_address(true));
        acceptor_.bind(ep);
        acceptor_.listen(asio::socket_base::max_listen_connections);
    }
    unsigned short port() const { return acceptor_.local_endpoint().port(); }
    void accept() {
        acceptor_.async_accept(asio::make_strand(ioc_), [self = shared_from_this()](beast::error_code ec, tcp::socket s) {
            if (ec) {
                if (ec == asio::error::operation_aborted || !self->acceptor_.is_open()) return;
            } else {
                s.set_option(tcp::no_delay(true));
                std::make_shared<Connection>(std::move(s), self->sh_)->start();
            }
            self->accept();
        });
    }
    void stop() {
        beast::error_code ec;
        acceptor_.close(ec);
    }

private:
    asio::io_context& ioc_;
    tcp::acceptor acceptor_;
    Shared& sh_;
};

tcp::endpoint parse_address(const std::string& address) {
    auto colon = address.rfind(':');
    std::string host = colon == std::string::npos ? "0.0.0.0" : address.substr(0, colon);
    std::string port = colon == std::string::npos ? address : address.substr(colon + 1);
    if (host.empty()) host = "0.0.0.0";
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return {asio::ip::make_address(host), static_cast<unsigned short>(std::stoi(port))};
}

}  // namespace

int serve(const common::ServerConfig& cfg, const Router& router, SessionStore& sessions, const ServerHooks& hooks) {
    asio::io_context ioc(cfg.io_threads);
    // The network threads keep running until stopped below, also while nothing is pending
    // on them: an answer that a worker finishes after the signal must still be written.
    auto keep_running = asio::make_work_guard(ioc);
    WorkerPool workers(static_cast<std::size_t>(cfg.workers));
    Shared sh{cfg, router, sessions, hooks, workers, {0}, {false}, {}, {}};
    auto listener = std::make_shared<Listener>(ioc, parse_address(cfg.address), sh);
    listener->accept();
    if (hooks.on_listen) hooks.on_listen(listener->port());

    std::thread stopper;
    asio::signal_set signals(ioc, SIGINT, SIGTERM);
    signals.async_wait([&](beast::error_code ec, int) {
        if (ec) return;
        sh.stopping = true;
        listener->stop();
        // Let requests in flight finish (bounded), then stop the network threads.
        stopper = std::thread([&] {
            {
                std::unique_lock lk(sh.mu);
                sh.idle_cv.wait_for(lk, std::chrono::seconds(cfg.shutdown_grace_seconds),
                                    [&] { return sh.in_flight.load() == 0; });
            }
            ioc.stop();
        });
    });

    std::vector<std::thread> threads;
    for (int i = 1; i < cfg.io_threads; ++i) threads.emplace_back([&] { ioc.run(); });
    ioc.run();
    for (auto& t : threads) t.join();
    if (stopper.joinable()) stopper.join();
    workers.join();
    return 0;
}

}  // namespace frame
