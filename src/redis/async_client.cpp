#include "redis/async_client.hpp"

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <chrono>
#include <deque>
#include <mutex>

#include <boost/asio.hpp>

#include "common/log.hpp"
#include "common/metrics.hpp"
#include "redis/hiredis_reply.hpp"
#include "redis/sentinel.hpp"

namespace rds {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

struct Batch {
    Commands unanswered, cmds;
    AsyncClient::Done done;
    std::vector<Reply> replies;
    std::size_t received = 0;
    std::string error;
    Clock::time_point started = Clock::now();
    bool finished = false;
    bool lost = false;     // a reply did not come: the connection broke under the batch
    bool refused = false;  // a write was refused with READONLY: the server is a replica now
    bool retried = false;  // the batch has been sent once more on a new connection

    void finish() {
        if (finished) return;
        finished = true;
        if (!error.empty()) {
            common::metrics::count_redis_error();
            replies.clear();
        }
        auto d = std::move(done);
        if (d) d(error, std::move(replies));
    }
};

// One reply slot of a batch (the privdata of a hiredis callback).
struct Slot {
    std::shared_ptr<Batch> batch;
    std::size_t index;
};

// Asio watches the connection's socket for hiredis: hiredis says when it wants to read or
// write, the io_context says when it can, on the client's strand.
struct Watch : std::enable_shared_from_this<Watch> {
    asio::posix::stream_descriptor sd;
    redisAsyncContext* ac;
    bool want_read = false, want_write = false, read_armed = false, write_armed = false, flush_posted = false;

    Watch(const asio::any_io_executor& ex, redisAsyncContext* c) : sd(ex, c->c.fd), ac(c) {}

    using Wait = asio::posix::stream_descriptor::wait_type;

    // Waits until the socket is ready for what hiredis wants (to read, or to write), then
    // lets hiredis do it.
    void arm(Wait what) {
        bool& armed = what == Wait::wait_read ? read_armed : write_armed;
        if (armed || !ac) return;
        armed = true;
        sd.async_wait(what, [self = shared_from_this(), what](boost::system::error_code ec) {
            (what == Wait::wait_read ? self->read_armed : self->write_armed) = false;
            if (!ec) self->handle(what);
        });
    }
    // Lets hiredis read or write now if it still wants to, and waits for the socket again
    // while it wants more.
    void handle(Wait what) {
        const bool& wanted = what == Wait::wait_read ? want_read : want_write;
        if (!ac || !wanted) return;
        if (what == Wait::wait_read) redisAsyncHandleRead(ac);  // may free the context (cleanup clears ac)
        else redisAsyncHandleWrite(ac);
        if (ac && wanted) arm(what);
    }

    // Commands are written together: the first one asks for a write at the end of what the
    // thread has to do now, so that every command issued until then (the session reads and
    // renewals of the requests that arrived together) goes out in one write. Only when the
    // socket cannot take it all does the rest wait for the socket to become writable.
    void flush_soon() {
        if (flush_posted || write_armed || !ac) return;
        flush_posted = true;
        asio::post(sd.get_executor(), [self = shared_from_this()] {
            self->flush_posted = false;
            if (!self->write_armed) self->handle(Wait::wait_write);
        });
    }

    // The hooks hiredis calls; privdata is a heap-held shared_ptr<Watch>.
    static Watch& of(void* p) { return **static_cast<std::shared_ptr<Watch>*>(p); }
    static void add_read(void* p) {
        auto& w = of(p);
        w.want_read = true;
        w.arm(Wait::wait_read);
    }
    static void del_read(void* p) { of(p).want_read = false; }
    static void add_write(void* p) {
        auto& w = of(p);
        w.want_write = true;
        w.flush_soon();
    }
    static void del_write(void* p) { of(p).want_write = false; }
    static void cleanup(void* p) {
        auto* holder = static_cast<std::shared_ptr<Watch>*>(p);
        auto& w = **holder;
        w.ac = nullptr;
        w.want_read = w.want_write = false;
        boost::system::error_code ec;
        w.sd.release();  // hiredis closes the socket itself
        delete holder;
    }
};

}  // namespace

struct AsyncClient::Impl : std::enable_shared_from_this<Impl> {
    enum class State { Down, Locating, Connecting, Ready };

    asio::any_io_executor strand;  // a strand, or the io_context itself when one thread runs it
    common::RedisConfig cfg;
    std::shared_ptr<PrimaryLocator> locator;  // with Sentinels; else the primary is cfg's host and port
    asio::steady_timer timer;
    bool timer_armed = false;
    redisAsyncContext* ac = nullptr;
    Address target;                          // where ac is connected
    redisAsyncContext* leaving = nullptr;    // a connection to a former primary, closing after its replies
    unsigned attempt = 0;                    // counts connection attempts: an answer for an older one is stale
    // The locator answers on a thread of its own: once the client is closed (and its
    // io_context about to go), nothing is posted any more.
    std::mutex life_mu;
    bool closed = false;
    State state = State::Down;
    std::deque<std::shared_ptr<Batch>> waiting;  // for a connection that is not ready yet
    std::deque<std::shared_ptr<Batch>> sent;     // on the connection, oldest first

    Impl(asio::io_context& ioc, const common::RedisConfig& c, bool one_thread)
        : strand(one_thread ? asio::any_io_executor(ioc.get_executor()) : asio::any_io_executor(asio::make_strand(ioc))),
          cfg(c),
          locator(PrimaryLocator::For(c)),
          timer(strand) {}

    std::chrono::milliseconds timeout() const { return std::chrono::milliseconds(cfg.timeout_ms > 0 ? cfg.timeout_ms : 2000); }

    void submit(std::shared_ptr<Batch> b) {
        if (state == State::Ready) {
            transmit(b);
        } else {
            waiting.push_back(std::move(b));
            if (state == State::Down) connect();
        }
        arm_timer();
    }

    void transmit(const std::shared_ptr<Batch>& b) {
        // Nobody waits for these replies; only a READONLY among them matters (see on_unanswered).
        for (std::size_t i = 0; i < b->unanswered.size(); ++i)
            command(b->unanswered.wire(i), locator ? &Impl::on_unanswered : nullptr, nullptr);
        for (std::size_t i = 0; i < b->cmds.size(); ++i) {
            auto* slot = new Slot{b, i};
            if (!command(b->cmds.wire(i), &Impl::on_reply, slot)) {
                delete slot;
                b->error = "redis: connection closing";
                b->finish();
                return;
            }
        }
        if (b->cmds.empty()) {
            b->finish();
            return;
        }
        b->replies.resize(b->cmds.size());
        sent.push_back(b);
    }

    // Commands come encoded: hiredis' own encoder costs more than the rest of a session read.
    bool command(std::string_view wire, redisCallbackFn* fn, void* priv) {
        if (!ac) return false;
        return redisAsyncFormattedCommand(ac, fn, priv, wire.data(), wire.size()) == REDIS_OK;
    }

    static void on_reply(redisAsyncContext* c, void* reply, void* priv) {
        std::unique_ptr<Slot> slot(static_cast<Slot*>(priv));
        auto batch = slot->batch;
        auto& b = *batch;
        auto* self = static_cast<Impl*>(c->data);
        if (self && is_readonly(static_cast<redisReply*>(reply))) self->leave(c);
        if (b.finished) return;
        if (!reply) b.lost = true;
        else if (is_readonly(static_cast<redisReply*>(reply))) b.refused = true;
        else b.replies[slot->index] = convert_reply(static_cast<redisReply*>(reply));
        if (++b.received < b.cmds.size()) return;
        // A connection that broke under the batch (Redis restarted, the connection closed
        // while idle) costs no request: the batch goes once more on a new connection. Every
        // command the server sends here is safe to repeat (reads, renewals, SETEX). So does a
        // batch whose server turned out to be a replica (nothing of it was written). Not when
        // the connection was dropped for not answering in time.
        if ((b.lost || b.refused) && b.error.empty() && !b.retried && self) {
            b.retried = true;
            b.lost = b.refused = false;
            b.received = 0;
            b.replies.clear();
            asio::post(self->strand, [weak = self->weak_from_this(), batch] {
                if (auto me = weak.lock()) me->submit(batch);
            });
            return;
        }
        if (b.lost && b.error.empty()) b.error = "redis: connection lost";
        if (b.refused && b.error.empty()) b.error = "redis: the primary has become a replica";
        b.finish();
        // Replies come in order: the batches answered so far leave the queue now rather than
        // at the next deadline check, so their memory is given back at once.
        if (self)
            while (!self->sent.empty() && self->sent.front()->finished) self->sent.pop_front();
    }

    static void on_unanswered(redisAsyncContext* c, void* reply, void*) {
        auto* self = static_cast<Impl*>(c->data);
        if (self && is_readonly(static_cast<redisReply*>(reply))) self->leave(c);
    }

    // The server of c answered READONLY: it is a replica now. The locator forgets it; the
    // connection closes once the replies still due on it are in (those batches go once more
    // to the new primary), and the next batch opens a connection to the primary the Sentinels
    // name now.
    void leave(redisAsyncContext* c) {
        if (c != ac) return;  // left already
        common::server_log().warn("redis: {} answered READONLY; it is no longer the primary", target.text());
        if (locator) locator->forget(target, "it answered READONLY");
        if (leaving) {
            redisAsyncContext* old = leaving;
            leaving = nullptr;
            redisAsyncFree(old);
        }
        leaving = ac;
        ac = nullptr;
        state = State::Down;
        redisAsyncDisconnect(leaving);
    }

    // Finds the primary (with Sentinels, through the locator: at once when it is known, else
    // when they have answered), then connects to it.
    void connect() {
        if (!locator) {
            open({cfg.host, cfg.port});
            return;
        }
        state = State::Locating;
        unsigned mine = ++attempt;
        locator->find([weak = weak_from_this(), mine](const Primary& p) {
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard lk(self->life_mu);
            if (self->closed) return;
            asio::post(self->strand, [self, mine, p] {
                if (self->state != State::Locating || self->attempt != mine) return;
                if (p.address) self->open(*p.address);
                else self->down(p.error);
            });
        });
    }

    void open(const Address& to) {
        state = State::Connecting;
        target = to;
        ac = redisAsyncConnect(to.host.c_str(), to.port);
        if (!ac || ac->err) {
            std::string why = ac ? ac->errstr : "cannot allocate a connection";
            if (ac) redisAsyncFree(ac);
            ac = nullptr;
            if (locator) locator->forget(to, why);
            down("redis: " + why);
            return;
        }
        ac->data = this;
        auto* holder = new std::shared_ptr<Watch>(std::make_shared<Watch>(strand, ac));
        ac->ev.data = holder;
        ac->ev.addRead = &Watch::add_read;
        ac->ev.delRead = &Watch::del_read;
        ac->ev.addWrite = &Watch::add_write;
        ac->ev.delWrite = &Watch::del_write;
        ac->ev.cleanup = &Watch::cleanup;
        redisAsyncSetConnectCallback(ac, &Impl::on_connect);
        redisAsyncSetDisconnectCallback(ac, &Impl::on_disconnect);
        // The hand-shake travels first; user commands wait until it has been answered.
        auto hs = std::make_shared<Batch>();
        hs->retried = true;  // a hand-shake that fails is not repeated on another connection
        if (!cfg.password.empty()) hs->cmds.add({"AUTH", cfg.password});
        if (cfg.db != 0) hs->cmds.add({"SELECT", std::to_string(cfg.db)});
        // A Sentinel may not have heard of a fail-over yet: the server it named must say it is
        // the primary.
        if (locator) hs->cmds.add({"ROLE"});
        if (hs->cmds.empty()) hs->cmds.add({"PING"});
        std::weak_ptr<Impl> weak = weak_from_this();
        redisAsyncContext* mine = ac;
        hs->done = [weak, mine](const std::string& error, std::vector<Reply> replies) {
            auto self = weak.lock();
            if (!self || self->ac != mine) return;
            std::string why = error;
            for (const auto& r : replies)
                if (why.empty() && r.is_error()) why = "redis: " + r.str;
            if (why.empty() && self->locator) {
                const Reply& role = replies.back();
                if (role.type != Reply::Type::Array || role.elements.empty() || role.elements[0].str != "master")
                    why = "redis: " + self->target.text() + " is not the primary of " + self->cfg.master_name;
            }
            if (!why.empty()) {
                // Not usable (a wrong password, a database that does not exist): drop it
                // outside hiredis' own callback.
                asio::post(self->strand, [self, mine, why] {
                    if (self->ac == mine) self->drop(why);
                });
                return;
            }
            self->state = State::Ready;
            auto queued = std::move(self->waiting);
            self->waiting.clear();
            for (auto& b : queued) self->transmit(b);
        };
        transmit(hs);
    }

    // The connection is gone (or never came): every batch not sent fails; the next one opens
    // a new connection.
    void down(const std::string& why) {
        state = State::Down;
        auto queued = std::move(waiting);
        waiting.clear();
        for (auto& b : queued) {
            b->error = why;
            b->finish();
        }
    }

    static void on_connect(const redisAsyncContext* c, int status) {
        if (status == REDIS_OK) return;
        auto* self = static_cast<Impl*>(c->data);
        std::string why = std::string("redis: ") + (c->errstr[0] ? c->errstr : "cannot connect");
        if (self->ac != c) return;
        self->ac = nullptr;  // hiredis frees it after this call
        if (self->locator) self->locator->forget(self->target, why);
        self->down(why);
    }

    static void on_disconnect(const redisAsyncContext* c, int status) {
        auto* self = static_cast<Impl*>(c->data);
        if (self->leaving == c) {  // a former primary's connection, closed on purpose
            self->leaving = nullptr;
            return;
        }
        if (self->ac != c) return;
        self->ac = nullptr;
        std::string why = std::string("redis: ") + (status == REDIS_OK ? "connection closed" : c->errstr);
        if (self->locator) self->locator->forget(self->target, why);
        self->down(why);
    }

    // Drops the connection: hiredis fails every batch sent on it, with why. A primary that
    // failed (suspect) is asked for again.
    void drop(const std::string& why, bool suspect = true) {
        for (auto& b : sent)
            if (!b->finished && b->error.empty()) b->error = why;
        if (leaving) {
            redisAsyncContext* c = leaving;
            leaving = nullptr;
            redisAsyncFree(c);
        }
        if (ac) {
            redisAsyncContext* c = ac;
            ac = nullptr;
            c->data = this;
            if (locator && suspect) locator->forget(target, why);
            redisAsyncFree(c);
        }
        down(why);
    }

    // Batches that waited longer than the time-out fail, and the connection they waited on
    // goes with them.
    void arm_timer() {
        if (timer_armed) return;
        timer_armed = true;
        timer.expires_after(timeout() / 4 + std::chrono::milliseconds(1));
        timer.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
            auto self = weak.lock();
            if (!self) return;
            self->timer_armed = false;
            if (ec) return;
            self->check_deadlines();
        });
    }

    void check_deadlines() {
        while (!sent.empty() && sent.front()->finished) sent.pop_front();
        auto now = Clock::now();
        auto overdue = [&](const std::deque<std::shared_ptr<Batch>>& q) {
            return !q.empty() && now - q.front()->started > timeout();
        };
        if (overdue(sent) || overdue(waiting)) {
            common::server_log().warn("redis: no answer within {} ms; the connection is dropped", timeout().count());
            drop("redis: no answer within " + std::to_string(timeout().count()) + " ms");
            while (!sent.empty() && sent.front()->finished) sent.pop_front();
        }
        if (!sent.empty() || !waiting.empty()) arm_timer();
    }
};

AsyncClient::AsyncClient(asio::io_context& ioc, const common::RedisConfig& cfg, bool one_thread)
    : impl_(std::make_shared<Impl>(ioc, cfg, one_thread)) {}

AsyncClient::~AsyncClient() {
    // The io_context has stopped: nothing runs on the strand any more.
    {
        std::lock_guard lk(impl_->life_mu);
        impl_->closed = true;
    }
    impl_->timer.cancel();
    impl_->drop("redis: client closed", false);
}

void AsyncClient::send(Commands unanswered, Commands cmds, Done done) {
    auto b = std::make_shared<Batch>();
    b->unanswered = std::move(unanswered);
    b->cmds = std::move(cmds);
    b->done = std::move(done);
    asio::dispatch(impl_->strand, [impl = impl_, b = std::move(b)]() mutable { impl->submit(std::move(b)); });
}

}  // namespace rds
