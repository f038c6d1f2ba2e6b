#include "redis/redis.hpp"

#include "common/log.hpp"
#include "common/metrics.hpp"
#include "common/recurring.hpp"
#include "common/text.hpp"
#include "redis/hiredis_reply.hpp"
#include "redis/sentinel.hpp"

#include <hiredis/hiredis.h>
#include <poll.h>

#include <algorithm>
#include <iterator>
#include <charconv>
#include <cstring>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace rds {

namespace {

struct Pool {
    common::RedisConfig cfg;
    std::shared_ptr<PrimaryLocator> locator;  // with Sentinels; else the primary is cfg's host and port
    std::mutex mu;
    std::condition_variable cv;
    std::vector<redisContext*> idle;
    int open = 0;
    bool closed = false;
};

Pool* g_pool = nullptr;

Address address_of(const redisContext* c) { return {c->tcp.host ? c->tcp.host : "", c->tcp.port}; }

// A new connection to the primary (with Sentinels: the one they name, checked with ROLE).
redisContext* connect(const Pool& p) {
    const common::RedisConfig& cfg = p.cfg;
    Address to{cfg.host, cfg.port};
    if (p.locator) {
        Primary found = p.locator->find();
        if (!found.address) throw Error(found.error);
        to = *found.address;
    }
    timeval tv{cfg.timeout_ms / 1000, (cfg.timeout_ms % 1000) * 1000};
    redisContext* c = redisConnectWithTimeout(to.host.c_str(), to.port, tv);
    if (!c) throw Error("redis: cannot allocate a connection");
    if (c->err) {
        std::string msg = std::string("redis: ") + c->errstr;
        redisFree(c);
        if (p.locator) p.locator->forget(to, msg);
        throw Error(msg);
    }
    redisSetTimeout(c, tv);
    auto check = [&](redisReply* r) {
        bool ok = r && r->type != REDIS_REPLY_ERROR;
        std::string msg = r && r->type == REDIS_REPLY_ERROR ? r->str : "connection failed";
        if (r) freeReplyObject(r);
        if (!ok) {
            redisFree(c);
            throw Error("redis: " + msg);
        }
    };
    if (!cfg.password.empty()) {
        const char* argv[] = {"AUTH", cfg.password.c_str()};
        size_t lens[] = {4, cfg.password.size()};
        check(static_cast<redisReply*>(redisCommandArgv(c, 2, argv, lens)));
    }
    if (cfg.db != 0) {
        std::string db = std::to_string(cfg.db);
        const char* argv[] = {"SELECT", db.c_str()};
        size_t lens[] = {6, db.size()};
        check(static_cast<redisReply*>(redisCommandArgv(c, 2, argv, lens)));
    }
    if (p.locator) {
        // A Sentinel may not have heard of a fail-over yet: the server it named must say it
        // is the primary.
        const char* argv[] = {"ROLE"};
        size_t lens[] = {4};
        auto* r = static_cast<redisReply*>(redisCommandArgv(c, 1, argv, lens));
        bool primary = r && r->type == REDIS_REPLY_ARRAY && r->elements > 0 &&
                       r->element[0]->type == REDIS_REPLY_STRING && std::string_view(r->element[0]->str) == "master";
        if (r) freeReplyObject(r);
        if (!primary) {
            redisFree(c);
            p.locator->forget(to, "it is not the primary");
            throw Error("redis: " + to.text() + " is not the primary of " + cfg.master_name);
        }
    }
    return c;
}

// Redis never sends on a connection unasked: an idle connection that has something to read
// was closed by the server (a restart, its client time-out) and would fail on first use.
bool closed_by_peer(redisContext* c) {
    pollfd p{c->fd, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
}

// Takes a connection from the pool (opening one when below the pool size), waiting a
// bounded time when all are busy. Idle connections that the server has closed are dropped
// on the way.
redisContext* acquire() {
    if (!g_pool) throw Error("redis: not initialised");
    Pool& p = *g_pool;
    std::unique_lock lk(p.mu);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p.cfg.timeout_ms + 1000);
    for (;;) {
        if (p.closed) throw Error("redis: pool closed");
        if (!p.idle.empty()) {
            redisContext* c = p.idle.back();
            p.idle.pop_back();
            if (closed_by_peer(c)) {
                redisFree(c);
                --p.open;
                continue;
            }
            return c;
        }
        if (p.open < p.cfg.pool_size) {
            ++p.open;
            lk.unlock();
            try {
                return connect(p);
            } catch (...) {
                lk.lock();
                --p.open;
                p.cv.notify_one();
                throw;
            }
        }
        if (p.cv.wait_until(lk, deadline) == std::cv_status::timeout && p.idle.empty() && p.open >= p.cfg.pool_size)
            throw Error("redis: no free connection");
    }
}

// A broken connection (or one whose server became a replica) tells the locator that the
// primary failed: the next connection asks the Sentinels again.
void release(redisContext* c, bool broken, std::string_view why = "connection broken") {
    Pool& p = *g_pool;
    if (broken && p.locator) p.locator->forget(address_of(c), why);
    std::lock_guard lk(p.mu);
    if (broken || p.closed) {
        redisFree(c);
        --p.open;
        // What broke one connection (most often a restart) has broken the idle ones too.
        if (broken) {
            for (auto* idle : p.idle) redisFree(idle);
            p.open -= static_cast<int>(p.idle.size());
            p.idle.clear();
        }
    } else {
        p.idle.push_back(c);
    }
    p.cv.notify_one();
}

std::size_t decimal_digits(std::size_t n) {
    std::size_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}
}  // namespace

template <class Args>
void Commands::encode(const Args& args) {
    // The exact size first, then one pass that writes into it.
    std::size_t size = 3 + decimal_digits(args.size());
    for (const auto& a : args) size += 5 + decimal_digits(a.size()) + a.size();
    std::size_t at = text_.size();
    if (at + size > UINT32_MAX) throw Error("redis: commands too long");
    text_.resize(at + size);
    char* p = text_.data() + at;
    auto count = [&p](char mark, std::size_t n) {
        *p++ = mark;
        p = std::to_chars(p, p + 20, n).ptr;
        *p++ = '\r';
        *p++ = '\n';
    };
    count('*', args.size());
    for (const auto& a : args) {
        count('$', a.size());
        if (a.size()) std::memcpy(p, a.data(), a.size());
        p += a.size();
        *p++ = '\r';
        *p++ = '\n';
    }
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
}

void Commands::add(std::initializer_list<std::string_view> args) { encode(args); }
void Commands::add(const std::vector<std::string_view>& args) { encode(args); }
void Commands::add(const std::vector<std::string>& args) { encode(args); }

void Commands::append(const Commands& other) {
    auto base = static_cast<std::uint32_t>(text_.size());
    text_.append(other.text_);
    for (auto e : other.ends_) ends_.push_back(base + e);
}

void Commands::clear() {
    text_.clear();
    ends_.clear();
}

std::string_view Commands::wire(std::size_t i) const {
    std::size_t from = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(from, ends_[i] - from);
}

std::string_view Commands::name(std::size_t i) const {
    // "*<n>\r\n$<len>\r\n<name>\r\n...": the first bulk string.
    std::string_view w = wire(i);
    auto dollar = w.find('$');
    auto eol = w.find("\r\n", dollar);
    if (dollar == std::string_view::npos || eol == std::string_view::npos) return {};
    std::size_t len = 0;
    std::from_chars(w.data() + dollar + 1, w.data() + eol, len);
    return w.substr(eol + 2, len);
}

Reply convert_reply(const redisReply* r) {
    Reply out;
    switch (r->type) {
        case REDIS_REPLY_STRING:
            out.type = Reply::Type::String;
            out.str.assign(r->str, r->len);
            break;
        case REDIS_REPLY_STATUS:
            out.type = Reply::Type::Status;
            out.str.assign(r->str, r->len);
            break;
        case REDIS_REPLY_ERROR:
            out.type = Reply::Type::Error;
            out.str.assign(r->str, r->len);
            break;
        case REDIS_REPLY_INTEGER:
            out.type = Reply::Type::Integer;
            out.integer = r->integer;
            break;
        case REDIS_REPLY_ARRAY:
            out.type = Reply::Type::Array;
            for (size_t i = 0; i < r->elements; ++i) out.elements.push_back(convert_reply(r->element[i]));
            break;
        default: out.type = Reply::Type::Nil;
    }
    return out;
}

bool is_readonly(const redisReply* r) {
    return r && r->type == REDIS_REPLY_ERROR && r->len >= 8 && std::memcmp(r->str, "READONLY", 8) == 0;
}

void init(const common::RedisConfig& cfg) {
    if (g_pool) return;
    g_pool = new Pool;
    g_pool->cfg = cfg;
    // With Sentinels the primary is asked for at once, so that the first request finds it.
    g_pool->locator = PrimaryLocator::For(cfg);
    if (g_pool->locator) g_pool->locator->refresh();
}

void shutdown() {
    if (!g_pool) return;
    std::lock_guard lk(g_pool->mu);
    g_pool->closed = true;
    for (auto* c : g_pool->idle) redisFree(c);
    g_pool->open -= static_cast<int>(g_pool->idle.size());
    g_pool->idle.clear();
}

namespace {
thread_local Commands t_deferred;
}  // namespace

void defer(const Commands& cmds) { t_deferred.append(cmds); }

namespace {

// A pooled connection failed during the exchange: the commands may or may not have reached
// Redis.
struct Broken : Error {
    using Error::Error;
};

// The server answered READONLY: it has become a replica (a fail-over), and no write of the
// exchange was done, so the commands may all be sent again to the new primary.
struct Demoted : Error {
    using Error::Error;
};

void append(redisContext* c, std::string_view wire) {
    if (redisAppendFormattedCommand(c, wire.data(), wire.size()) != REDIS_OK) {
        release(c, true);
        throw Broken("redis: command failed");
    }
}

std::vector<Reply> run_pipeline(const Commands& deferred, const Commands& cmds) {
    redisContext* c = acquire();
    std::vector<Reply> out;
    out.reserve(cmds.size());
    for (std::size_t i = 0; i < deferred.size(); ++i) append(c, deferred.wire(i));
    for (std::size_t i = 0; i < cmds.size(); ++i) append(c, cmds.wire(i));
    bool readonly = false;
    for (size_t i = 0; i < deferred.size() + cmds.size(); ++i) {
        void* raw = nullptr;
        if (redisGetReply(c, &raw) != REDIS_OK || !raw) {
            std::string msg = c->err ? c->errstr : "no reply";
            if (raw) freeReplyObject(raw);
            release(c, true);
            throw Broken("redis: " + msg);
        }
        readonly = readonly || is_readonly(static_cast<redisReply*>(raw));
        if (i >= deferred.size()) out.push_back(convert_reply(static_cast<redisReply*>(raw)));
        freeReplyObject(raw);
    }
    if (readonly) {
        release(c, true, "it answered READONLY");
        throw Demoted("redis: the primary has become a replica");
    }
    release(c, false);
    return out;
}

// Commands that leave Redis as they found it, or in the same state however often they run:
// sending one again after a connection broke under it does no harm.
bool repeatable(std::string_view name) {
    static constexpr std::string_view kRepeatable[] = {"GET",      "MGET",   "EXISTS",  "TTL",   "PTTL",
                                                       "PING",     "STRLEN", "TYPE",    "SCARD", "SISMEMBER",
                                                       "SMEMBERS", "EXPIRE", "PEXPIRE", "SETEX", "PSETEX"};
    return std::any_of(std::begin(kRepeatable), std::end(kRepeatable),
                       [name](std::string_view r) { return common::iequals_ascii(r, name); });
}

bool all_repeatable(const Commands& cmds) {
    for (std::size_t i = 0; i < cmds.size(); ++i)
        if (!repeatable(cmds.name(i))) return false;
    return true;
}

}  // namespace

std::vector<Reply> run(const Commands& cmds) {
    // Commands deferred on this thread go first; their replies are read and dropped.
    Commands deferred;
    std::swap(deferred, t_deferred);
    try {
        try {
            return run_pipeline(deferred, cmds);
        } catch (const Demoted&) {
            // Nothing was written: everything goes once more, to the primary the Sentinels
            // name now.
            common::metrics::count_redis_error();
            return run_pipeline(deferred, cmds);
        } catch (const Broken&) {
            // The connection broke under the commands (it died while idle and the check
            // before use could not tell, or Redis went away just now). It and the idle ones
            // are gone; commands that can safely run twice get one more try on a new one.
            if (!all_repeatable(deferred) || !all_repeatable(cmds)) throw;
            common::metrics::count_redis_error();
            return run_pipeline(deferred, cmds);
        }
    } catch (const Error&) {
        common::metrics::count_redis_error();
        throw;
    }
}

std::vector<Reply> pipeline(const std::vector<std::vector<std::string_view>>& cmds) {
    Commands encoded;
    for (const auto& args : cmds) encoded.add(args);
    return run(encoded);
}

void flush_deferred() noexcept {
    if (t_deferred.empty()) return;
    try {
        run({});
    } catch (...) {
        // Nobody waits for their replies: a failure is told when it starts or changes, then at
        // most once a minute while it lasts.
        static common::RecurringFailure failures;
        const std::string what = common::current_exception_text();
        if (failures.failed(what).log) common::server_log().warn("redis: deferred writes not sent: {}", what);
    }
}

Reply command(std::initializer_list<std::string_view> args) { return std::move(run(Commands(args)).front()); }

Reply command(const std::vector<std::string>& args) {
    Commands cmd;
    cmd.add(args);
    return std::move(run(cmd).front());
}

namespace {
Reply checked(Reply r) {
    if (r.is_error()) throw Error("redis: " + r.str);
    return r;
}
}  // namespace

std::optional<std::string> get(std::string_view key) {
    Reply r = checked(command({"GET", key}));
    if (r.type != Reply::Type::String) return std::nullopt;
    return std::move(r.str);
}

void set(std::string_view key, std::string_view value) { checked(command({"SET", key, value})); }

void setex(std::string_view key, long long seconds, std::string_view value) {
    std::string s = std::to_string(seconds);
    checked(command({"SETEX", key, s, value}));
}

long long incr(std::string_view key) { return checked(command({"INCR", key})).integer; }
long long sadd(std::string_view key, std::string_view member) { return checked(command({"SADD", key, member})).integer; }
void expire(std::string_view key, long long seconds) {
    std::string s = std::to_string(seconds);
    checked(command({"EXPIRE", key, s}));
}
long long del(std::string_view key) { return checked(command({"DEL", key})).integer; }

}  // namespace rds
