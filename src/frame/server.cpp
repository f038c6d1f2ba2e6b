#include <csignal>
#include "frame/server.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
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
#include "common/metrics.hpp"
#include "frame/access_log.hpp"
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
    std::atomic<int> connections{0};
    std::atomic<bool> stopping{false};
    std::mutex mu;
    std::condition_variable idle_cv;
};

// The host part of the peer address as "host:port" would show it ("[::1]" for IPv6).
std::string host_of(const tcp::endpoint& ep) {
    if (ep.address().is_v6()) return "[" + ep.address().to_string() + "]";
    return ep.address().to_string();
}

// Methods whose requests carry no content of their own: their bodies get the small limit.
bool small_body_method(http::verb v) {
    return v == http::verb::get || v == http::verb::head || v == http::verb::options || v == http::verb::delete_;
}

// 503 for a request that no worker can take in time; the client may try again in a second.
Response unavailable() {
    Response r;
    r.status = 503;
    r.content_type = "text/plain; charset=utf-8";
    r.body = "Service Unavailable";
    r.headers.emplace_back("Retry-After", "1");
    return r;
}

// One client connection. Its life: wait for the first byte of a request (idle time-out),
// read the request line and headers and then the body (read time-out from the first
// byte; size limits checked before the body is read), run the request on a worker, write
// the answer (write time-out), and over again while the client keeps the connection.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket s, Shared& sh) : stream_(std::move(s)), sh_(sh) { sh_.connections.fetch_add(1); }
    ~Connection() { sh_.connections.fetch_sub(1); }

    void start() {
        boost::system::error_code ec;
        auto ep = stream_.socket().remote_endpoint(ec);
        if (!ec) remote_ip_ = host_of(ep);
        read();
    }

private:
    // Waits for the next request.
    void read() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(sh_.cfg.max_header_bytes));
        parser_->body_limit(std::max(sh_.cfg.max_body_bytes, sh_.cfg.max_small_body_bytes));
        if (buffer_.size() > 0) {  // the client already sent the next request
            read_header();
            return;
        }
        stream_.expires_after(std::chrono::seconds(sh_.cfg.idle_timeout_seconds));
        stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec) {
                self->close();
                return;
            }
            self->buffer_.commit(n);
            self->read_header();
        });
    }

    void read_header() {
        stream_.expires_after(std::chrono::seconds(sh_.cfg.read_timeout_seconds));
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
    }

    void on_header(beast::error_code ec) {
        if (ec) {
            on_read(ec);
            return;
        }
        // The limit of the method, checked against a declared length before any of the
        // body is read (a chunked body stops at the limit as it arrives).
        std::uint64_t limit =
            small_body_method(parser_->get().method()) ? sh_.cfg.max_small_body_bytes : sh_.cfg.max_body_bytes;
        if (auto len = parser_->content_length(); len && *len > limit) {
            write_error(413);
            return;
        }
        parser_->body_limit(limit);
        if (parser_->is_done()) {
            on_read({});
            return;
        }
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    // The request line alone was longer than the header limit: the parser has not got to
    // the request's target.
    bool request_line_too_long() const { return parser_->get().target().empty(); }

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
            else if (ec == http::error::header_limit) status = request_line_too_long() ? 414 : 431;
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
        current_ = req;
        started_ = std::chrono::steady_clock::now();
        common::metrics::add_in_flight(1);
        sh_.in_flight.fetch_add(1);
        const auto queued_at = std::chrono::steady_clock::now();
        bool queued = sh_.workers.post([self = shared_from_this(), req, queued_at] {
            const auto& cfg = self->sh_.cfg;
            if (std::chrono::steady_clock::now() - queued_at > std::chrono::milliseconds(cfg.queue_timeout_ms)) {
                // Waited too long: the client has likely given up; the handler does not run.
                req->response = unavailable();
            } else {
                try {
                    req->bind_session(&self->sh_.sessions, cfg.session_id_name);
                    if (self->sh_.hooks.before) self->sh_.hooks.before(*req);
                    self->sh_.router.dispatch(*req);
                    if (self->sh_.hooks.after) self->sh_.hooks.after(*req);
                } catch (...) {
                    req->response.status = 500;
                    req->response.body.clear();
                }
            }
            asio::post(self->stream_.get_executor(), [self, req] { self->write(std::move(req->response)); });
        });
        if (!queued) write(unavailable());
    }

    // The answer to the current request has been written (or failed to be): count it and
    // write its access line.
    void finish_request(int status, std::size_t bytes) {
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        if (current_) {
            common::metrics::record_request(current_->route.empty() ? common::metrics::kUnmatchedRoute : current_->route,
                                            status, secs);
            log_access(remote_ip_, current_->method, current_->path, status, bytes, secs * 1000);
            current_.reset();
        }
        common::metrics::add_in_flight(-1);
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
        stream_.expires_after(std::chrono::seconds(sh_.cfg.write_timeout_seconds));
        http::async_write(stream_, *res, [self = shared_from_this(), res, keep](beast::error_code ec, std::size_t) {
            self->finish_request(static_cast<int>(res->result_int()), res->body().size());
            if (ec || !keep) {
                self->close();
                return;
            }
            self->read();
        });
    }

    void write_error(unsigned status) {
        // Refused before any handler: counted and logged with what was read of the request.
        std::string method = "-", path = "-";
        if (parser_ && parser_->is_header_done()) {
            method = std::string(parser_->get().method_string());
            path = std::string(parser_->get().target());
        }
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), 11);
        res->set(http::field::content_type, "text/plain; charset=utf-8");
        res->body() = std::string(http::obsolete_reason(static_cast<http::status>(status)));
        res->keep_alive(false);
        res->prepare_payload();
        common::metrics::record_request(common::metrics::kUnmatchedRoute, static_cast<int>(status), 0);
        log_access(remote_ip_, method, path, static_cast<int>(status), res->body().size(), 0);
        stream_.expires_after(std::chrono::seconds(sh_.cfg.write_timeout_seconds));
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
            if (ec) self->close();
            else self->linger_close();
        });
    }

    // Closes after an early answer while the client may still be sending its request: the
    // rest is read and dropped for a moment, so that closing with unread data (which resets
    // the connection) cannot destroy the answer before the client has read it.
    void linger_close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (ec) {
            close();
            return;
        }
        stream_.expires_after(kLinger);
        drain();
    }

    void drain() {
        if (!drain_buf_) drain_buf_ = std::make_unique<std::array<char, 16384>>();
        stream_.async_read_some(asio::buffer(*drain_buf_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->drained_ += n;
            if (ec || self->drained_ > kLingerBytes) {
                self->close();
                return;
            }
            self->drain();
        });
    }

    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.socket().close(ec);
    }

    static constexpr std::chrono::seconds kLinger{2};
    static constexpr std::size_t kLingerBytes = 4 * 1024 * 1024;

    beast::tcp_stream stream_;
    Shared& sh_;
    beast::flat_buffer buffer_;
    std::unique_ptr<std::array<char, 16384>> drain_buf_;
    std::size_t drained_ = 0;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string remote_ip_;
    std::shared_ptr<Request> current_;
    std::chrono::steady_clock::time_point started_;
    bool keep_alive_ = true;
    unsigned version_ = 11;
};

// Accepts connections up to the cap of open connections: beyond it a new connection is
// closed at once. A failing accept (no file descriptor left, for one) is tried again after
// a pause instead of at once, so that it cannot spin the CPU.
class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(asio::io_context& ioc, tcp::endpoint ep, Shared& sh) : ioc_(ioc), acceptor_(ioc), retry_(ioc), sh_(sh) {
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
                self->retry_.expires_after(kAcceptRetry);
                self->retry_.async_wait([self](beast::error_code wait_ec) {
                    if (!wait_ec && self->acceptor_.is_open()) self->accept();
                });
                return;
            }
            if (self->sh_.connections.load() >= self->sh_.cfg.max_connections) {
                beast::error_code ignored;
                s.close(ignored);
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
        retry_.cancel();
    }

private:
    static constexpr std::chrono::milliseconds kAcceptRetry{50};
    asio::io_context& ioc_;
    tcp::acceptor acceptor_;
    asio::steady_timer retry_;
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
    WorkerPool workers(static_cast<std::size_t>(cfg.workers), static_cast<std::size_t>(cfg.max_queued_requests));
    Shared sh{cfg, router, sessions, hooks, workers, {0}, {0}, {false}, {}, {}};
    auto listener = std::make_shared<Listener>(ioc, parse_address(cfg.address), sh);
    listener->accept();
    if (hooks.on_listen) hooks.on_listen(listener->port());
    std::shared_ptr<AdminListener> admin;
    if (!hooks.admin.address.empty()) {
        try {
            admin = AdminListener::Start(ioc, hooks.admin, sh.stopping);
        } catch (const std::exception& e) {
            throw std::runtime_error("admin listener on " + hooks.admin.address + ": " + e.what());
        }
        if (hooks.on_admin_listen) hooks.on_admin_listen(admin->port());
    }

    std::thread stopper;
    std::atomic<bool> drained{true};
    asio::signal_set signals(ioc, SIGINT, SIGTERM);
    signals.async_wait([&](beast::error_code ec, int) {
        if (ec) return;
        sh.stopping = true;
        listener->stop();
        // Answer every request in flight (within the grace time); stop the network threads
        // as soon as the last answer is written.
        stopper = std::thread([&] {
            {
                std::unique_lock lk(sh.mu);
                drained = sh.idle_cv.wait_for(lk, std::chrono::seconds(cfg.shutdown_grace_seconds),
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
    // Shutting down from here on: a repeated SIGTERM or SIGINT (an operator, a supervisor)
    // must not kill the process while it writes its last log lines and closes its pools.
    signals.clear();
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    if (admin) admin->Close();
    if (!drained) {
        // Handlers still running after the grace time may block for long (a lock in the
        // database): their requests are given up, and the process ends without them.
        common::server_log().warn("{} requests still running after {} s of grace; exiting without them",
                                  sh.in_flight.load(), cfg.shutdown_grace_seconds);
        common::server_log().flush();
        std::fflush(stdout);
        std::_Exit(0);
    }
    workers.join();
    return 0;
}

}  // namespace frame
