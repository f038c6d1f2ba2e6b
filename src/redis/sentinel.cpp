/*
 * Keeps the address of a Redis primary that was learned from Sentinels, until a client reports
 * that it failed. Callers set wanted_ and may queue a callback; a background thread waits for that
 * flag, asks the Sentinels in turn until one names an address, stores it and runs the queued
 * callbacks. mu_ guards the state shared by callers and that thread, and is not held during
 * network calls or callbacks. Once forget() has cleared the address, the next find() leads to a
 * new round.
 */
#include "redis/sentinel.hpp"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <charconv>
#include <map>

#include "common/log.hpp"

namespace rds {

// Splits at the last colon, so "[::1]:26379" gives host "::1" and port 26379, and the unbracketed
// "::1:6379" that ask_one() can build still splits correctly.
std::optional<Address> parse_address(std::string_view text) {
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) return std::nullopt;
    std::string_view host = text.substr(0, colon), port = text.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    int p = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
    // The end check refuses trailing characters: "6379x" parses as 6379 but stops before the x.
    if (ec != std::errc() || end != port.data() + port.size() || p < 1 || p > 65535) return std::nullopt;
    return Address{std::string(host), p};
}

namespace {

// Entries that do not parse are left out; if none remain, ask() fails without contacting anyone.
std::vector<Address> sentinels_of(const common::RedisConfig& cfg) {
    std::vector<Address> out;
    for (const auto& s : cfg.sentinels)
        if (auto a = parse_address(s)) out.push_back(*a);
    return out;
}

// One Sentinel's answer to SENTINEL get-master-addr-by-name: the address, or why not.
Primary ask_one(const Address& sentinel, const std::string& name, int timeout_ms) {
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    redisContext* c = redisConnectWithTimeout(sentinel.host.c_str(), sentinel.port, tv);
    if (!c) return {std::nullopt, sentinel.text() + ": cannot allocate a connection"};
    // Frees the context on every return below; c->errstr lives inside it, so messages are copied
    // out first.
    std::unique_ptr<redisContext, void (*)(redisContext*)> guard(c, redisFree);
    if (c->err) return {std::nullopt, sentinel.text() + ": " + c->errstr};
    redisSetTimeout(c, tv);
    const char* argv[] = {"SENTINEL", "get-master-addr-by-name", name.c_str()};
    size_t lens[] = {8, 23, name.size()};
    auto* r = static_cast<redisReply*>(redisCommandArgv(c, 3, argv, lens));
    if (!r) return {std::nullopt, sentinel.text() + ": " + (c->err ? c->errstr : "no answer")};
    std::unique_ptr<redisReply, void (*)(void*)> reply(r, freeReplyObject);
    if (r->type == REDIS_REPLY_ERROR) return {std::nullopt, sentinel.text() + ": " + std::string(r->str, r->len)};
    // Sentinel answers nil for a name it does not monitor, which ends here too. The count is
    // tested before the elements are touched.
    if (r->type != REDIS_REPLY_ARRAY || r->elements != 2 || r->element[0]->type != REDIS_REPLY_STRING ||
        r->element[1]->type != REDIS_REPLY_STRING)
        return {std::nullopt, sentinel.text() + ": knows no primary named " + name};
    std::string host(r->element[0]->str, r->element[0]->len);
    auto a = parse_address(host + ":" + std::string(r->element[1]->str, r->element[1]->len));
    if (!a) return {std::nullopt, sentinel.text() + ": an address that is not host:port"};
    return {a, ""};
}

}  // namespace

// The map holds weak pointers, so a locator lives only as long as its users, and an expired entry
// is replaced. The time-out is not part of the key: the first caller's applies to all who share
// the locator.
std::shared_ptr<PrimaryLocator> PrimaryLocator::For(const common::RedisConfig& cfg) {
    if (cfg.sentinels.empty()) return nullptr;
    static std::mutex mu;
    static std::map<std::string, std::weak_ptr<PrimaryLocator>> all;
    std::string key = cfg.master_name;
    for (const auto& s : cfg.sentinels) key += "\n" + s;
    std::lock_guard lk(mu);
    if (auto l = all[key].lock()) return l;
    auto l = std::make_shared<PrimaryLocator>(cfg);
    all[key] = l;
    return l;
}

// thread_ is declared last, so run() starts when the other members are ready. The clamp turns 0
// into 1 ms and 5000 into 1000 ms.
PrimaryLocator::PrimaryLocator(const common::RedisConfig& cfg)
    : sentinels_(sentinels_of(cfg)),
      name_(cfg.master_name),
      timeout_ms_(std::clamp(cfg.timeout_ms, 1, 1000)),
      thread_([this] { run(); }) {}

PrimaryLocator::~PrimaryLocator() {
    {
        std::lock_guard lk(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    // A round in progress is finished first, so this can block for several time-outs.
    thread_.join();
}

void PrimaryLocator::find(Done done) {
    std::unique_lock lk(mu_);
    if (primary_) {
        Primary p{primary_, ""};
        // Unlocked first because done may call back into the locator, and mu_ is not recursive.
        lk.unlock();
        done(p);
        return;
    }
    waiting_.push_back(std::move(done));
    wanted_ = true;
    cv_.notify_all();
}

Primary PrimaryLocator::find() {
    struct Wait {
        std::mutex mu;
        std::condition_variable cv;
        std::optional<Primary> got;
    };
    // Shared with the callback, which can still run after this call has timed out and returned.
    auto w = std::make_shared<Wait>();
    find([w](const Primary& p) {
        std::lock_guard lk(w->mu);
        w->got = p;
        w->cv.notify_all();
    });
    // One round over the Sentinels, after the pause between questions.
    auto bound = kAskInterval + std::chrono::milliseconds(timeout_ms_) * 2 * static_cast<int>(sentinels_.size());
    // With three Sentinels and 1000 ms, bound is 100 + 1000 * 2 * 3 = 6100 ms.
    std::unique_lock lk(w->mu);
    if (!w->cv.wait_for(lk, bound, [&] { return w->got.has_value(); }))
        return {std::nullopt, "redis: no answer from the Sentinels within " +
                                  std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(bound).count()) +
                                  " ms"};
    return *w->got;
}

void PrimaryLocator::refresh() {
    std::lock_guard lk(mu_);
    if (primary_) return;
    wanted_ = true;
    cv_.notify_all();
}

void PrimaryLocator::forget(const Address& seen, std::string_view why) {
    std::lock_guard lk(mu_);
    // A late report about an older address must not erase a newer one. When several connections
    // break together, the first report clears the address and the others stop here, so first_
    // advances once.
    if (primary_ != seen) return;
    primary_.reset();
    // A Sentinel that still names a failed primary may not have heard of the fail-over yet:
    // the next question starts with another one.
    if (!sentinels_.empty()) first_ = (first_ + 1) % sentinels_.size();
    // Until the Sentinels name another primary they name this one again, and it fails again:
    // once every 10 s is enough to say so.
    auto now = std::chrono::steady_clock::now();
    if (warned_ == seen && now - warned_at_ < std::chrono::seconds(10)) return;
    warned_ = seen;
    warned_at_ = now;
    common::server_log().warn("redis: primary {} of {} failed ({}); asking the Sentinels again", seen.text(), name_, why);
}

std::optional<Address> PrimaryLocator::known() const {
    std::lock_guard lk(mu_);
    return primary_;
}

Primary PrimaryLocator::ask() {
    std::size_t first;
    {
        std::lock_guard lk(mu_);
        first = first_;
    }
    std::string errors;
    for (std::size_t i = 0; i < sentinels_.size(); ++i) {
        // Wraps around: starting at 2 of three Sentinels, the order is 2, 0, 1.
        std::size_t at = (first + i) % sentinels_.size();
        Primary p = ask_one(sentinels_[at], name_, timeout_ms_);
        if (p.address) {
            std::lock_guard lk(mu_);
            first_ = at;
            return p;
        }
        errors += (errors.empty() ? "" : "; ") + p.error;
    }
    return {std::nullopt, "redis: no Sentinel names a primary for " + name_ + " (" + errors + ")"};
}

void PrimaryLocator::run() {
    std::optional<Address> announced;
    std::string complained;  // the last failure logged: the same one is not logged every round
    std::unique_lock lk(mu_);
    for (;;) {
        cv_.wait(lk, [&] { return stop_ || wanted_; });
        if (stop_) return;
        // While the primary stays unknown (a fail-over under way), the Sentinels are asked at
        // most every kAskInterval, however many callers want it.
        auto next = last_ask_ + kAskInterval;
        if (std::chrono::steady_clock::now() < next) {
            // Only stop_ ends the pause early; new requests wait it out and share the coming
            // round.
            cv_.wait_until(lk, next, [&] { return stop_; });
            if (stop_) return;
        }
        // Cleared before unlocking, so a request made during ask() stays recorded.
        wanted_ = false;
        lk.unlock();
        Primary p = ask();
        lk.lock();
        last_ask_ = std::chrono::steady_clock::now();
        if (p.address) {
            primary_ = p.address;
            if (announced != p.address)
                common::server_log().info("redis: the Sentinels name {} as the primary of {}", p.address->text(), name_);
            announced = p.address;
        } else if (p.error != complained) {
            common::server_log().warn("{}", p.error);
        }
        // Emptied on success, so the same error is logged again if it returns after a recovery.
        complained = p.address ? std::string() : p.error;
        // Taken after ask(), so callers who queued during the round get its answer too.
        auto done = std::move(waiting_);
        waiting_.clear();
        lk.unlock();
        for (auto& d : done) d(p);
        lk.lock();
    }
}

}  // namespace rds
