#include "frame/admin.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "common/log.hpp"
#include "frame/net.hpp"

namespace frame {

namespace {

constexpr auto kReadTimeout = std::chrono::seconds(30);

// One run of a readiness check on a thread of its own, so that a check that hangs (a
// database that accepts connections but never answers) never holds up an answer.
struct CheckRun {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    common::Expected<> result;
};

// A check's current run: a /readyz that comes while the previous run is still going joins
// it instead of starting another, so a hanging dependency costs one thread, not one per probe.
struct CheckSlot {
    ReadinessCheck check;
    std::mutex mu;
    std::shared_ptr<CheckRun> running;

    std::shared_ptr<CheckRun> start() {
        std::lock_guard lk(mu);
        if (running) {
            std::lock_guard rl(running->mu);
            if (!running->done) return running;
        }
        auto run = std::make_shared<CheckRun>();
        running = run;
        std::thread([run, fn = check.run] {
            common::Expected<> r;
            try {
                r = fn();
            } catch (...) {
                const std::string what = common::current_exception_text();
                common::server_log().error("readiness check failed: {}", what);
                r = common::Error{common::ErrorKind::internal, what.empty() ? "failed" : what};
            }
            std::lock_guard lk(run->mu);
            run->result = std::move(r);
            run->done = true;
            run->cv.notify_all();
        }).detach();
        return run;
    }
};

// Descriptors held back for the admin listener: when the process has none left (the public
// side took them all), one of these is given up to accept an admin connection, and taken
// again once an admin connection closes. So /readyz and /metrics answer while the public side
// is full.
class DescriptorReserve {
public:
    static constexpr std::size_t kSize = 16;
    DescriptorReserve() { refill(); }
    ~DescriptorReserve() {
        for (int fd : fds_) ::close(fd);
    }
    DescriptorReserve(const DescriptorReserve&) = delete;
    DescriptorReserve& operator=(const DescriptorReserve&) = delete;
    bool give_one() {
        std::lock_guard lk(mu_);
        if (fds_.empty()) return false;
        ::close(fds_.back());
        fds_.pop_back();
        return true;
    }
    void refill() {
        std::lock_guard lk(mu_);
        while (fds_.size() < kSize) {
            int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            fds_.push_back(fd);
        }
    }

private:
    std::mutex mu_;
    std::vector<int> fds_;
};

// Shared by the listener, its connections and the threads that wait on readiness checks.
struct AdminShared {
    DescriptorReserve reserve;
    AdminEndpoints endpoints;
    const std::atomic<bool>& stopping;
    std::vector<std::unique_ptr<CheckSlot>> slots;

    // Threads that finish after Close() must not post to the io_context any more.
    std::mutex live_mu;
    bool live = true;

    AdminShared(const AdminEndpoints& e, const std::atomic<bool>& s) : endpoints(e), stopping(s) {
        for (const auto& c : e.readiness) {
            auto slot = std::make_unique<CheckSlot>();
            slot->check = c;
            slots.push_back(std::move(slot));
        }
    }

    // Runs every check at once; each must answer within the budget.
    std::pair<bool, std::string> readiness() {
        auto deadline = std::chrono::steady_clock::now() + endpoints.readiness_budget;
        std::vector<std::shared_ptr<CheckRun>> runs;
        for (auto& s : slots) runs.push_back(s->start());
        bool ready = true;
        std::string body;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            auto& run = *runs[i];
            std::unique_lock lk(run.mu);
            bool done = run.cv.wait_until(lk, deadline, [&] { return run.done; });
            if (done && run.result) continue;
            ready = false;
            body += slots[i]->check.name + ": " +
                    (done ? run.result.error().message
                          : "no answer within " + std::to_string(endpoints.readiness_budget.count()) + " ms") +
                    "\n";
        }
        if (ready) body = "ok\n";
        if (endpoints.detail) body += endpoints.detail();
        return {ready, std::move(body)};
    }
};

class AdminConnection : public std::enable_shared_from_this<AdminConnection> {
public:
    AdminConnection(tcp::socket s, std::shared_ptr<AdminShared> sh) : stream_(std::move(s)), sh_(std::move(sh)) {}
    ~AdminConnection() {
        beast::error_code ec;
        stream_.socket().close(ec);
        sh_->reserve.refill();  // the descriptor it may have borrowed goes back to the reserve
    }

    void start() { read(); }
    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.socket().close(ec);
    }

private:
    void read() {
        parser_.emplace();
        parser_->header_limit(8 * 1024);
        parser_->body_limit(0);
        stream_.expires_after(kReadTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        if (ec) {
            if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
                ec == asio::error::eof || ec == asio::error::connection_reset) {
                close();
                return;
            }
            keep_alive_ = false;
            answer(400, "bad request\n", "text/plain; charset=utf-8");
            return;
        }
        stream_.expires_never();
        auto& msg = parser_->get();
        keep_alive_ = msg.keep_alive();
        version_ = msg.version();
        std::string_view target = msg.target();
        std::string_view path = target.substr(0, target.find('?'));
        bool get = msg.method() == http::verb::get || msg.method() == http::verb::head;
        head_ = msg.method() == http::verb::head;
        if (path != "/healthz" && path != "/readyz" && path != "/metrics") {
            answer(404, "404 page not found\n", "text/plain; charset=utf-8");
            return;
        }
        if (!get) {
            answer(405, "method not allowed\n", "text/plain; charset=utf-8");
            return;
        }
        if (path == "/healthz") {
            answer(200, "ok\n", "text/plain; charset=utf-8");
        } else if (path == "/metrics") {
            answer(200, sh_->endpoints.metrics ? sh_->endpoints.metrics() : std::string(),
                   "text/plain; version=0.0.4; charset=utf-8");
        } else if (sh_->stopping) {
            answer(503, "shutting down\n", "text/plain; charset=utf-8");
        } else {
            // The checks block: wait for them on a thread of their own, then answer on the
            // connection's own executor.
            std::thread([self = shared_from_this()] {
                auto [ready, body] = self->sh_->readiness();
                std::lock_guard lk(self->sh_->live_mu);
                if (!self->sh_->live) return;
                asio::post(self->stream_.get_executor(), [self, ready, body = std::move(body)]() mutable {
                    self->answer(ready ? 200 : 503, std::move(body), "text/plain; charset=utf-8");
                });
            }).detach();
        }
    }

    void answer(unsigned status, std::string body, const char* content_type) {
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), version_);
        res->set(http::field::content_type, content_type);
        res->set(http::field::cache_control, "no-store");
        res->body() = std::move(body);
        res->keep_alive(keep_alive_);
        res->prepare_payload();
        if (head_) res->body().clear();
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
            if (ec || !self->keep_alive_) {
                self->close();
                return;
            }
            self->read();
        });
    }

    beast::tcp_stream stream_;
    std::shared_ptr<AdminShared> sh_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    bool keep_alive_ = true;
    bool head_ = false;
    unsigned version_ = 11;
};

class Listener final : public AdminListener, public std::enable_shared_from_this<Listener> {
public:
    Listener(asio::io_context& ioc, const AdminEndpoints& e, const std::atomic<bool>& stopping)
        : ioc_(ioc), acceptor_(ioc), retry_(ioc), sh_(std::make_shared<AdminShared>(e, stopping)) {
        auto ep = parse_address(e.address);
        acceptor_.open(ep.protocol());
        acceptor_.set_option(asio::socket_base::reuse_address(true));
        acceptor_.bind(ep);
        acceptor_.listen(asio::socket_base::max_listen_connections);
    }

    unsigned short port() const override { return acceptor_.local_endpoint().port(); }

    void accept() {
        acceptor_.async_accept(asio::make_strand(ioc_), [self = shared_from_this()](beast::error_code ec, tcp::socket s) {
            if (ec) {
                if (ec == asio::error::operation_aborted || !self->acceptor_.is_open()) return;
                // No descriptor left: one of the reserve makes room for this connection; with
                // none left there either, try again in a moment rather than spin.
                const bool no_descriptor = ec == asio::error::no_descriptors ||
                                           ec == boost::system::errc::too_many_files_open_in_system;
                if (!(no_descriptor && self->sh_->reserve.give_one())) {
                    self->retry_.expires_after(std::chrono::milliseconds(50));
                    self->retry_.async_wait([self](beast::error_code wait_ec) {
                        if (!wait_ec && self->acceptor_.is_open()) self->accept();
                    });
                    return;
                }
            } else {
                std::make_shared<AdminConnection>(std::move(s), self->sh_)->start();
            }
            self->accept();
        });
    }

    void Close() override {
        {
            std::lock_guard lk(sh_->live_mu);
            sh_->live = false;
        }
        asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
            beast::error_code ec;
            self->acceptor_.close(ec);
            self->retry_.cancel();
        });
    }

private:
    asio::io_context& ioc_;
    tcp::acceptor acceptor_;
    asio::steady_timer retry_;
    std::shared_ptr<AdminShared> sh_;
};

}  // namespace

std::shared_ptr<AdminListener> AdminListener::Start(asio::io_context& ioc, const AdminEndpoints& endpoints,
                                                    const std::atomic<bool>& stopping) {
    auto l = std::make_shared<Listener>(ioc, endpoints, stopping);
    l->accept();
    return l;
}

}  // namespace frame
