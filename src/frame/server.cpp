#include "frame/server.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <pthread.h>
#include <signal.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "common/log.hpp"
#include "frame/net.hpp"
#include "common/metrics.hpp"
#include "frame/access_log.hpp"
#include "frame/client_address.hpp"
#include "frame/proxy_protocol.hpp"
#include "frame/worker_pool.hpp"
#include "redis/async_client.hpp"

namespace frame {

namespace {

class Connection;

// Bytes of answers handed to the socket and not yet taken by their clients (slow readers hold
// them), all connections together; against [server] max_pending_answer_bytes.
std::atomic<std::uint64_t> g_pending_answer_bytes{0};
// Connections closed while the budget was full, for holding an answer their client did not take.
std::atomic<std::uint64_t> g_slow_readers_closed{0};

// An answer held this large after its writing is given back rather than kept for the next.
constexpr std::size_t kKeptAnswerCapacity = 64 * 1024;

struct Shared {
    const common::ServerConfig& cfg;
    const Router& router;
    SessionStore& sessions;
    const ServerHooks& hooks;
    WorkerPool& workers;
    rds::AsyncClient& redis;  // the network threads' own Redis connection
    const ClientAddressPolicy& clients;
    std::atomic<int> in_flight{0};
    std::atomic<int> connections{0};
    std::atomic<bool> draining{false};  // a stop signal came: /readyz answers 503, serving goes on
    std::atomic<bool> stopping{false};  // no longer accepting; answers close their connections
    std::mutex mu;
    std::condition_variable idle_cv;
    // The open connections, so that the idle ones can be closed when the server stops.
    std::mutex conns_mu;
    std::unordered_set<Connection*> conns;
    // When the holders of answers were last looked over for the full budget (steady clock ticks).
    std::atomic<std::int64_t> last_shed{0};
};

// Methods whose requests carry no content of their own: their bodies get the small limit.
bool small_body_method(http::verb v) {
    return v == http::verb::get || v == http::verb::head || v == http::verb::options || v == http::verb::delete_;
}

// The status that refuses a request for its transfer codings, 0 when they can be read.
// Chunked is the only coding this server reads, and a request's body length is known only
// when chunked is the last coding (RFC 9112, 6.3): without it at the end (or with it twice)
// the request is a bad one (400); with a coding before it that the server does not decode,
// one it has not implemented (501). Beast's parser would take such a request as having no
// body, or take its Content-Length, and run it: a request that a proxy in front may frame
// differently.
unsigned transfer_coding_refusal(const http::request<http::string_body>& msg) {
    auto fields = msg.equal_range(http::field::transfer_encoding);
    if (fields.first == fields.second) return 0;
    std::vector<std::string_view> codings;
    for (auto it = fields.first; it != fields.second; ++it) {
        std::string_view list = it->value();
        while (true) {
            auto comma = list.find(',');
            std::string_view item = list.substr(0, comma);
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
            if (!item.empty()) codings.push_back(item);  // empty list elements do not count
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
    }
    auto chunked = [](std::string_view c) { return beast::iequals(c, "chunked"); };
    if (codings.empty() || !chunked(codings.back())) return 400;
    for (std::size_t i = 0; i + 1 < codings.size(); ++i)
        if (chunked(codings[i])) return 400;
    return codings.size() == 1 ? 0 : 501;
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
    Connection(tcp::socket s, Shared& sh) : stream_(std::move(s)), deadline_timer_(stream_.get_executor()), sh_(sh) {
        sh_.connections.fetch_add(1);
        std::lock_guard lk(sh_.conns_mu);
        sh_.conns.insert(this);
    }
    ~Connection() {
        {
            std::lock_guard lk(sh_.conns_mu);
            sh_.conns.erase(this);
        }
        sh_.connections.fetch_sub(1);
    }

    void start() {
        boost::system::error_code ec;
        auto ep = stream_.remote_endpoint(ec);
        if (ec) {  // gone already
            close();
            return;
        }
        client_ip_ = unmapped(ep.address());
        remote_ip_ = address_text(client_ip_);
        if (!sh_.clients.proxy_required) {
            read();
            return;
        }
        if (!sh_.clients.trusted.contains(client_ip_)) {
            proxy::count_rejection(proxy::Reject::UntrustedPeer, remote_ip_);
            close();
            return;
        }
        set_deadline(std::chrono::seconds(sh_.cfg.read_timeout_seconds));
        read_proxy_header();
    }

    // The server stops: a connection waiting for its next request is closed (on its own
    // executor); one busy with a request closes once its answer is written.
    static void close_idle(Shared& sh) {
        std::vector<std::shared_ptr<Connection>> open;
        {
            std::lock_guard lk(sh.conns_mu);
            for (Connection* c : sh.conns)
                if (auto p = c->weak_from_this().lock()) open.push_back(std::move(p));
        }
        for (auto& c : open)
            asio::dispatch(c->stream_.get_executor(), [c] {
                if (c->idle_) c->close();
            });
    }

    // The answers that slow readers hold fill the budget and a request was refused for room:
    // the connections holding the most go first. Taken by size, largest first, until what the
    // rest hold fits the budget; of those, the ones whose answer has waited
    // full_write_timeout_seconds are closed now, the younger ones at a later look (a smaller
    // answer is never dropped to make room that a larger one will make). The rest keep their
    // whole write time-out. Looked over once per 100 ms at most, however many are refused.
    static void close_largest_holders(Shared& sh) {
        const auto now = Clock::now().time_since_epoch().count();
        auto last = sh.last_shed.load(std::memory_order_relaxed);
        const auto every = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(100)).count();
        if (now - last < every || !sh.last_shed.compare_exchange_strong(last, now)) return;
        const auto waited =
            std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(sh.cfg.full_write_timeout_seconds)).count();
        struct Holder {
            std::uint64_t held;
            Clock::rep since;
            std::shared_ptr<Connection> c;
        };
        std::vector<Holder> holders;
        {
            std::lock_guard lk(sh.conns_mu);
            for (Connection* c : sh.conns) {
                const auto held = c->holding_.load(std::memory_order_relaxed);
                if (held == 0) continue;
                if (auto p = c->weak_from_this().lock())
                    holders.push_back({held, c->writing_since_.load(std::memory_order_relaxed), std::move(p)});
            }
        }
        std::sort(holders.begin(), holders.end(), [](const Holder& a, const Holder& b) { return a.held > b.held; });
        std::uint64_t pending = g_pending_answer_bytes.load(std::memory_order_relaxed);
        for (auto& h : holders) {
            if (pending < sh.cfg.max_pending_answer_bytes) break;
            pending -= std::min(pending, h.held);
            if (now - h.since < waited) continue;
            auto ex = h.c->stream_.get_executor();
            asio::dispatch(ex, [c = std::move(h.c)] {
                if (c->closed_ || c->holding_.load(std::memory_order_relaxed) == 0) return;  // taken meanwhile
                g_slow_readers_closed.fetch_add(1, std::memory_order_relaxed);
                c->close();
            });
        }
    }

private:
    // The PROXY header, before any byte of HTTP, whole within the read time-out from the
    // connection's start. Its source address is the connection's client from then on (LOCAL
    // and UNKNOWN keep the peer); the bytes after it stay in the buffer, the first request's.
    // Anything else closes the connection unanswered, counted and logged.
    void read_proxy_header() {
        auto data = buffer_.cdata();
        auto p = proxy::parse({static_cast<const char*>(data.data()), data.size()});
        if (p.state == proxy::Parsed::State::Done) {
            buffer_.consume(p.length);
            if (p.source) {
                client_ip_ = unmapped(*p.source);
                remote_ip_ = address_text(client_ip_);
            }
            read();
            return;
        }
        if (p.state == proxy::Parsed::State::Rejected) {
            proxy::count_rejection(p.reason, remote_ip_);
            close();
            return;
        }
        stream_.async_read_some(buffer_.prepare(1024), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec) {
                // A peer that closed before sending anything asked for nothing.
                bool timed_out = Clock::now() >= self->deadline_;
                if (timed_out || self->buffer_.size() > 0)
                    proxy::count_rejection(timed_out ? proxy::Reject::Timeout : proxy::Reject::Incomplete,
                                           self->remote_ip_);
                self->close();
                return;
            }
            self->buffer_.commit(n);
            self->read_proxy_header();
        });
    }

    // The client of a request: the connection's, or the one its X-Forwarded-For names when
    // the server reads that header and the connection's client is a trusted proxy.
    std::string client_of(const http::request<http::string_body>& msg) const {
        const auto& policy = sh_.clients;
        if (policy.forwarded_header.empty() || !policy.trusted.contains(client_ip_)) return remote_ip_;
        std::vector<std::string_view> values;
        auto fields = msg.equal_range(policy.forwarded_header);
        for (auto it = fields.first; it != fields.second; ++it) values.push_back(it->value());
        auto client = forwarded_client(policy.trusted, client_ip_, values);
        return client == client_ip_ ? remote_ip_ : address_text(client);
    }

    // Waits for the next request.
    void read() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(sh_.cfg.max_header_bytes));
        parser_->body_limit(std::max(sh_.cfg.max_body_bytes, sh_.cfg.max_small_body_bytes));
        if (buffer_.size() > 0) {  // the client already sent the next request
            read_header();
            return;
        }
        if (sh_.stopping) {  // no further request once the server stops
            close();
            return;
        }
        set_deadline(std::chrono::seconds(sh_.cfg.idle_timeout_seconds));
        idle_ = true;
        stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->idle_ = false;
            if (ec) {
                self->close();
                return;
            }
            self->buffer_.commit(n);
            self->read_header();
        });
    }

    void read_header() {
        set_deadline(std::chrono::seconds(sh_.cfg.read_timeout_seconds));
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
    }

    void on_header(beast::error_code ec) {
        if (ec) {
            on_read(ec);
            return;
        }
        if (unsigned refusal = transfer_coding_refusal(parser_->get())) {
            write_error(refusal);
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
        clear_deadline();
        auto req = std::make_shared<Request>();
        auto& msg = parser_->get();
        keep_alive_ = msg.keep_alive();
        version_ = msg.version();
        head_request_ = msg.method() == http::verb::head;
        req->method = std::string(msg.method_string());
        req->target = std::string(msg.target());
        auto q = req->target.find('?');
        req->path = req->target.substr(0, q);
        if (q != std::string::npos) req->query = req->target.substr(q + 1);
        req->headers.reserve(16);
        for (const auto& f : msg) req->headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        req->body = std::move(msg.body());
        req->set_client_address(client_of(msg));
        current_ = req;
        started_ = std::chrono::steady_clock::now();
        common::metrics::add_in_flight(1);
        sh_.in_flight.fetch_add(1);
        req->bind_session(&sh_.sessions, sh_.cfg.session_id_name);
        auto plan = std::make_shared<RoutePlan>(sh_.router.plan(*req));

        // The Redis work of the route's middleware, on this thread without blocking it: the
        // writes travel first on the same connection, their replies unread; the session is
        // read ahead when the request names one, and the request goes on once the reply is in
        // (by then the writes have been done as well). Without a session to read, the request
        // goes on once the writes are done, whether they succeeded or not.
        bool read_session = plan->loads_session && !req->session().id().empty();
        if (plan->redis_writes.empty() && !read_session) {
            proceed(req, plan);
            return;
        }
        // The replies come on the Redis client's executor: the request goes on on its own
        // (at once when that is the same, as with one network thread).
        if (!read_session) {
            sh_.redis.send({}, std::move(plan->redis_writes),
                           [self = shared_from_this(), req, plan](const std::string&, std::vector<rds::Reply>) {
                               asio::dispatch(self->stream_.get_executor(), [self, req, plan] { self->proceed(req, plan); });
                           });
            return;
        }
        rds::Commands reads;
        sh_.sessions.add_load(reads, req->session().id());
        sh_.redis.send(std::move(plan->redis_writes), std::move(reads),
                       [self = shared_from_this(), req, plan](const std::string& error, std::vector<rds::Reply> replies) {
                           asio::dispatch(self->stream_.get_executor(),
                                          [self, req, plan, error, replies = std::move(replies)]() mutable {
                                              self->on_session(*req, error, replies);
                                              self->proceed(req, plan);
                                          });
                       });
    }

    // The session read ahead has been answered: the request's session is what it found, and
    // a session found is renewed (unawaited).
    void on_session(Request& req, const std::string& error, std::vector<rds::Reply>& replies) {
        if (!error.empty()) {
            req.session().preload_failed(error);
            return;
        }
        if (!req.session().preload(std::move(replies.front()))) return;
        rds::Commands renew;
        sh_.sessions.add_renew(renew, req.session().id());
        sh_.redis.send(std::move(renew), {}, nullptr);
    }

    // Runs the request where it was parsed when nothing of it blocks, else on a worker (also
    // when its session object is too large to be parsed here).
    void proceed(const std::shared_ptr<Request>& req, const std::shared_ptr<RoutePlan>& plan) {
        // Slow readers hold as many answers as memory may: a new request waits for room.
        if (sh_.cfg.max_pending_answer_bytes > 0 &&
            g_pending_answer_bytes.load(std::memory_order_relaxed) >= sh_.cfg.max_pending_answer_bytes) {
            close_largest_holders(sh_);
            write(unavailable());
            return;
        }
        if (plan->where_parsed && !req->session().deferred()) {
            run(*req, *plan);
            write(std::move(req->response));
            return;
        }
        const auto queued_at = std::chrono::steady_clock::now();
        bool queued = sh_.workers.post([self = shared_from_this(), req, plan, queued_at] {
            const auto& cfg = self->sh_.cfg;
            if (std::chrono::steady_clock::now() - queued_at > std::chrono::milliseconds(cfg.queue_timeout_ms)) {
                // Waited too long: the client has likely given up; the handler does not run.
                req->response = unavailable();
            } else {
                self->run(*req, *plan);
            }
            asio::post(self->stream_.get_executor(), [self, req] { self->write(std::move(req->response)); });
        });
        if (!queued) write(unavailable());
    }

    void run(Request& req, const RoutePlan& plan) {
        try {
            if (sh_.hooks.before && !sh_.hooks.before(req)) return;
            sh_.router.run(req, plan);
            if (sh_.hooks.after) sh_.hooks.after(req);
        } catch (...) {
            common::server_log().error("{} {}: answer failed: {}", req.method, req.path, common::current_exception_text());
            req.response.status = 500;
            req.response.body.clear();
        }
    }

    // The answer to the current request has been written (or failed to be): count it and
    // write its access line.
    void finish_request(int status, std::size_t bytes) {
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        if (current_) {
            common::metrics::record_request(current_->route.empty() ? common::metrics::kUnmatchedRoute : current_->route,
                                            status, secs);
            log_access(current_->client_address(), current_->method, current_->path, status, bytes, secs * 1000);
            current_.reset();
        }
        common::metrics::add_in_flight(-1);
        if (sh_.in_flight.fetch_sub(1) == 1) {
            std::lock_guard lk(sh_.mu);
            sh_.idle_cv.notify_all();
        }
    }

    // The answer is written as it goes on the wire: the status line and header fields in one
    // text, the body after it, in one gathered write. It goes out after the lines printed
    // before it are written (but never waits for a stalled log reader).
    void write(Response&& r) {
        bool keep = keep_alive_ && !sh_.stopping;
        int status = r.status;
        std::string& head = head_;
        head.clear();
        head.append(version_ == 10 ? "HTTP/1.0 " : "HTTP/1.1 ");
        head.append(std::to_string(status)).push_back(' ');
        head.append(http::obsolete_reason(static_cast<http::status>(status)));
        head.append("\r\n");
        if (!r.content_type.empty()) append_field(head, "Content-Type", r.content_type);
        for (const auto& [k, v] : r.headers) append_field(head, k, v);
        head.append("Content-Length: ").append(std::to_string(r.body.size())).append("\r\n");
        if (!keep) head.append("Connection: close\r\n");
        else if (version_ == 10) head.append("Connection: keep-alive\r\n");
        head.append("\r\n");
        body_ = std::move(r.body);
        set_deadline(std::chrono::seconds(sh_.cfg.write_timeout_seconds));
        common::after_gathered_lines([self = shared_from_this(), keep, status] {
            // Run by the log writer's thread when the lines were still waiting.
            asio::dispatch(self->stream_.get_executor(), [self, keep, status] { self->send_answer(keep, status); });
        });
    }

    void send_answer(bool keep, int status) {
        // The answer to HEAD announces its body's length without sending it.
        std::array<asio::const_buffer, 2> bufs{asio::buffer(head_), asio::buffer(body_.data(), head_request_ ? 0 : body_.size())};
        const std::uint64_t held = head_.size() + (head_request_ ? 0 : body_.size());
        g_pending_answer_bytes.fetch_add(held, std::memory_order_relaxed);
        writing_since_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        holding_.store(held, std::memory_order_relaxed);
        asio::async_write(stream_, bufs, [self = shared_from_this(), keep, status, held](beast::error_code ec, std::size_t) {
            self->holding_.store(0, std::memory_order_relaxed);
            g_pending_answer_bytes.fetch_sub(held, std::memory_order_relaxed);
            self->finish_request(status, self->body_.size());
            // A kept-alive connection does not keep a large answer's memory while it idles.
            if (self->body_.capacity() > kKeptAnswerCapacity) std::string().swap(self->body_);
            if (ec || !keep) {
                self->close();
                return;
            }
            self->read();
        });
    }

    // One header field; a line break in a name or value (never written by this server's own
    // code) is dropped rather than allowed to start another field.
    static void append_field(std::string& out, std::string_view name, std::string_view value) {
        auto clean = [&out](std::string_view s) {
            // memchr looks through the text many bytes at a time: the usual field, with no line
            // break, costs two quick scans.
            if (!std::memchr(s.data(), '\r', s.size()) && !std::memchr(s.data(), '\n', s.size())) {
                out.append(s);
                return;
            }
            for (char c : s)
                if (c != '\r' && c != '\n') out.push_back(c);
        };
        clean(name);
        out.append(": ");
        clean(value);
        out.append("\r\n");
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
        set_deadline(std::chrono::seconds(sh_.cfg.write_timeout_seconds));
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
        stream_.shutdown(tcp::socket::shutdown_send, ec);
        if (ec) {
            close();
            return;
        }
        set_deadline(kLinger);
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
        stream_.shutdown(tcp::socket::shutdown_both, ec);
        stream_.close(ec);
        closed_ = true;
        deadline_ = Clock::time_point::max();
        deadline_timer_.cancel();
    }

    // Time-outs: one deadline for whatever the connection waits for now (the next request,
    // the rest of a request, the writing of an answer). Moving it later is an assignment:
    // the timer wakes at the time it was armed for and is armed again for the later
    // deadline, so that requests in a row on a connection cost no timer operation of their
    // own; only a deadline earlier than the armed time arms the timer anew. At the deadline
    // the socket is closed and the operation waiting on it ends with an error.
    using Clock = std::chrono::steady_clock;
    void set_deadline(Clock::duration d) {
        if (closed_) return;
        deadline_ = Clock::now() + d;
        if (!timer_armed_ || deadline_ < armed_for_) arm_deadline();
    }
    void clear_deadline() { deadline_ = Clock::time_point::max(); }
    void arm_deadline() {
        timer_armed_ = true;
        armed_for_ = deadline_;
        unsigned gen = ++timer_gen_;
        deadline_timer_.expires_at(deadline_);  // a wait armed before ends as cancelled
        deadline_timer_.async_wait([self = shared_from_this(), gen](beast::error_code) {
            if (gen != self->timer_gen_) return;  // armed anew since
            self->timer_armed_ = false;
            if (self->closed_ || self->deadline_ == Clock::time_point::max()) return;  // armed again when needed
            if (Clock::now() >= self->deadline_) {
                beast::error_code ec;
                self->stream_.close(ec);
                return;
            }
            self->arm_deadline();
        });
    }

    static constexpr std::chrono::seconds kLinger{2};
    static constexpr std::size_t kLingerBytes = 4 * 1024 * 1024;

    tcp::socket stream_;
    asio::steady_timer deadline_timer_;
    Clock::time_point deadline_ = Clock::time_point::max();
    Clock::time_point armed_for_;
    unsigned timer_gen_ = 0;
    bool timer_armed_ = false;
    bool closed_ = false;
    Shared& sh_;
    beast::flat_buffer buffer_;
    std::unique_ptr<std::array<char, 16384>> drain_buf_;
    std::size_t drained_ = 0;
    std::optional<http::request_parser<http::string_body>> parser_;
    ip::address client_ip_;  // the connection's client: its peer, or the one its PROXY header named
    std::string remote_ip_;  // the same as text (address_text)
    std::shared_ptr<Request> current_;
    std::chrono::steady_clock::time_point started_;
    std::string head_, body_;  // the answer being written
    bool keep_alive_ = true;
    bool head_request_ = false;
    bool idle_ = false;  // waiting for the first byte of the next request
    // The answer being written and not yet taken (its bytes, 0 when none) and since when;
    // read by close_largest_holders from other threads.
    std::atomic<std::uint64_t> holding_{0};
    std::atomic<Clock::rep> writing_since_{0};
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
        // With one network thread the connection's handlers cannot run at the same time: they
        // need no strand of their own.
        asio::any_io_executor ex = sh_.cfg.io_threads > 1 ? asio::any_io_executor(asio::make_strand(ioc_))
                                                          : asio::any_io_executor(ioc_.get_executor());
        acceptor_.async_accept(ex, [self = shared_from_this()](beast::error_code ec, tcp::socket s) {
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
                if (self->sh_.cfg.send_buffer_bytes > 0) {
                    beast::error_code ignored;
                    s.set_option(asio::socket_base::send_buffer_size(self->sh_.cfg.send_buffer_bytes), ignored);
                }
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

// SIGINT and SIGTERM, blocked in every thread, are taken by a thread of their own with
// sigwait: the first one starts the shutdown on the network threads, later ones are taken
// and dropped. Nothing ever runs their default action, so a signal repeated while the
// process closes down (an operator, a supervisor) cannot kill it half-way.
class StopSignals {
public:
    StopSignals(std::function<void()> on_first, asio::io_context& ioc) {
        block_stop_signals();
        waiter_ = std::thread([this, on_first = std::move(on_first), &ioc] {
            sigset_t set = stop_set();
            bool first = true;
            for (;;) {
                int sig = 0;
                if (sigwait(&set, &sig) != 0) continue;
                if (done_) return;
                if (first) asio::post(ioc, on_first);
                first = false;
            }
        });
    }
    ~StopSignals() {
        done_ = true;
        pthread_kill(waiter_.native_handle(), SIGTERM);
        waiter_.join();
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    static sigset_t stop_set() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        return set;
    }
    std::atomic<bool> done_{false};
    std::thread waiter_;
};

}  // namespace

void block_stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int serve(const common::ServerConfig& cfg, const Router& router, SessionStore& sessions, const ServerHooks& hooks) {
    block_stop_signals();  // before this function starts any thread
    const auto clients = ClientAddressPolicy::from_config(cfg);  // throws on a value that cannot work
    if (clients.proxy_required) proxy::register_metrics();
    static const bool pending_metric = [] {
        common::metrics::add_collector([](std::string& out) {
            common::metrics::single(out, "talent_http_pending_answer_bytes", "gauge",
                                    "Bytes of answers written and not yet taken by their clients.",
                                    g_pending_answer_bytes.load(std::memory_order_relaxed));
            common::metrics::single(out, "talent_http_slow_readers_closed_total", "counter",
                                    "Connections closed while the answer budget was full, for an answer their "
                                    "client did not take.",
                                    g_slow_readers_closed.load(std::memory_order_relaxed));
        });
        return true;
    }();
    (void)pending_metric;
    asio::io_context ioc(cfg.io_threads);
    // The network threads keep running until stopped below, also while nothing is pending
    // on them: an answer that a worker finishes after the signal must still be written.
    auto keep_running = asio::make_work_guard(ioc);
    WorkerPool workers(static_cast<std::size_t>(cfg.workers), static_cast<std::size_t>(cfg.max_queued_requests));
    rds::AsyncClient redis(ioc, sessions.redis(), cfg.io_threads <= 1);
    Shared sh{cfg, router, sessions, hooks, workers, redis, clients, {0}, {0}, {false}, {false}, {}, {}, {}, {}, {0}};
    // The admin listener opens first: a server whose admin address cannot be bound never
    // opens its public port, so nothing (a balancer, a test) takes it for a started server.
    std::shared_ptr<AdminListener> admin;
    if (!hooks.admin.address.empty()) {
        try {
            admin = AdminListener::Start(ioc, hooks.admin, sh.draining);
        } catch (const std::exception& e) {
            throw std::runtime_error("admin listener on " + hooks.admin.address + ": " + e.what());
        }
    }
    auto listener = std::make_shared<Listener>(ioc, parse_address(cfg.address), sh);
    listener->accept();
    if (hooks.on_listen) hooks.on_listen(listener->port());
    if (admin && hooks.on_admin_listen) hooks.on_admin_listen(admin->port());

    // Stopping, in two steps. First the drain: /readyz answers 503 while everything is served
    // as before for drain_grace_ms, long enough for a load balancer's health checks to take
    // the instance out of rotation. Then the stop: no more accepting, idle kept-alive
    // connections closed, every request in flight answered (within shutdown_grace_seconds),
    // and the network threads stopped as soon as the last answer is written.
    std::thread stopper;
    std::atomic<bool> drained{true};
    asio::steady_timer drain_timer(ioc);
    auto stop = [&] {
        sh.stopping = true;
        listener->stop();
        Connection::close_idle(sh);
        stopper = std::thread([&] {
            {
                std::unique_lock lk(sh.mu);
                drained = sh.idle_cv.wait_for(lk, std::chrono::seconds(cfg.shutdown_grace_seconds),
                                              [&] { return sh.in_flight.load() == 0; });
            }
            ioc.stop();
        });
    };
    StopSignals signals([&] {
        sh.draining = true;
        if (cfg.drain_grace_ms <= 0) {
            stop();
            return;
        }
        common::server_log().info("stop signal: /readyz answers 503; serving {} ms more before closing down",
                                  cfg.drain_grace_ms);
        drain_timer.expires_after(std::chrono::milliseconds(cfg.drain_grace_ms));
        drain_timer.async_wait([&](beast::error_code) { stop(); });
    }, ioc);

    // Lines go to the log writer's queue; an answer goes out once the lines printed before
    // it are written (common::after_gathered_lines).
    std::vector<std::thread> threads;
    for (int i = 1; i < cfg.io_threads; ++i) threads.emplace_back([&ioc] { ioc.run(); });
    ioc.run();
    for (auto& t : threads) t.join();
    if (stopper.joinable()) stopper.join();
    if (admin) admin->Close();
    if (!drained) {
        // Handlers still running after the grace time may block for long (a lock in the
        // database): their requests are given up, and the process ends without them.
        common::server_log().warn("{} requests still running after {} s of grace; exiting without them",
                                  sh.in_flight.load(), cfg.shutdown_grace_seconds);
        common::flush_logs();
        std::fflush(stdout);
        std::_Exit(0);
    }
    workers.join();
    return 0;
}

}  // namespace frame
