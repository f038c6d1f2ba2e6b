/*
 * Rations browser processes through numbered slots and closes each browser when it expires, is
 * replaced or is given back. A starter calls Reserve, then Attach, then Keep or Release. The count
 * in use is entries_.size() plus closing_, both guarded by mu_. Abort runs under mu_, but Close,
 * which may wait out its grace time, runs with the lock released. The condition variable serves
 * both the closer thread, which sleeps until the nearest expiry, and Stop, which waits for the
 * count to reach zero.
 */
#include "outbound/browser_registry.hpp"

#include <atomic>
#include <vector>

#include "common/config.hpp"
#include "common/log.hpp"

namespace outbound::browser {

Registry::Registry(RegistryOptions opts) : opts_(opts) {
    // A limit of 0 or -3 becomes 1, so Reserve can grant at least one slot.
    if (opts_.max_open < 1) opts_.max_open = 1;
    closer_ = std::thread([this] { closer_loop(); });
}

Registry::~Registry() { Stop(); }

// The caller must have added this browser to closing_ and must not hold mu_. A null b is accepted,
// as when Release gives back a slot without a browser, and still lowers the count. The browser is
// destroyed before its slot stops counting.
void Registry::close_counted(std::unique_ptr<Browser> b) {
    if (b) b->Close(opts_.close_grace);
    b.reset();
    std::lock_guard lk(mu_);
    --closing_;
    cv_.notify_all();
}

std::optional<std::uint64_t> Registry::Reserve(const std::string& owner, const std::string& tag) {
    std::vector<std::unique_ptr<Browser>> replaced;
    std::optional<std::uint64_t> slot;
    {
        std::lock_guard lk(mu_);
        if (stopping_) return std::nullopt;
        // The owner's earlier slot is freed now, whatever state its browser is in.
        for (auto it = entries_.begin(); it != entries_.end();) {
            Entry& e = it->second;
            if (e.owner != owner || e.state == State::given_up) {
                ++it;
                continue;
            }
            if (e.state == State::open) {
                // Holding mu_ keeps this kill from overlapping a Close, because the registry
                // closes a browser only after taking it out of entries_ under the same lock.
                e.browser->Abort();
                replaced.push_back(std::move(e.browser));
            } else if (e.starting) {
                e.starting->Abort();  // its starter sees it gone, and finds its slot freed
            }
            it = entries_.erase(it);
        }
        // Browsers in replaced are not counted here. With max_open 1 and the owner's browser open,
        // the loop leaves 0 + 0 < 1, so the owner can replace its own browser at the limit, while
        // another owner would be refused.
        if (static_cast<int>(entries_.size()) + closing_ < opts_.max_open) {
            slot = ++next_slot_;
            Entry e;
            e.owner = owner;
            e.tag = tag;
            entries_.emplace(*slot, std::move(e));
        }
    }
    // Killed already: closing them only reaps them and removes their folders.
    for (auto& b : replaced) b->Close(opts_.close_grace);
    return slot;
}

bool Registry::Attach(std::uint64_t slot, Browser* starting) {
    std::lock_guard lk(mu_);
    auto it = entries_.find(slot);
    if (it == entries_.end() || it->second.state != State::starting || stopping_) return false;
    it->second.starting = starting;
    return true;
}

bool Registry::Keep(std::uint64_t slot, std::unique_ptr<Browser> b) {
    bool counted = false;
    {
        std::lock_guard lk(mu_);
        auto it = entries_.find(slot);
        if (it != entries_.end() && it->second.state == State::starting && !stopping_) {
            Entry& e = it->second;
            e.state = State::open;
            e.starting = nullptr;
            e.browser = std::move(b);
            // A CloseTag that arrived during the start left close_soon set, so the browser expires
            // now. The notify below makes the closer work out its sleep again; otherwise it could
            // sleep past this expiry.
            e.expires = e.close_soon ? Clock::now() : Clock::now() + opts_.lifetime;
            cv_.notify_all();
            return true;
        }
        if (it != entries_.end()) {  // given up by Stop, which waits for it
            entries_.erase(it);
            ++closing_;
            counted = true;
        }
    }
    if (counted) close_counted(std::move(b));
    else if (b) b->Close(opts_.close_grace);
    return false;
}

bool Registry::Release(std::uint64_t slot, std::unique_ptr<Browser> b) {
    bool counted = false, held = false;
    {
        std::lock_guard lk(mu_);
        auto it = entries_.find(slot);
        if (it != entries_.end()) {
            held = it->second.state != State::given_up;
            // Erasing the entry and raising closing_ under one lock keeps the total level, so no
            // Reserve can slip in before the browser is really closed.
            entries_.erase(it);
            ++closing_;
            counted = true;
        }
    }
    if (counted) close_counted(std::move(b));
    else if (b) b->Close(opts_.close_grace);  // freed for the owner's newer slot: killed already
    return held;
}

void Registry::CloseTag(const std::string& tag) {
    std::lock_guard lk(mu_);
    for (auto& [slot, e] : entries_) {
        if (e.tag != tag) continue;
        e.close_soon = true;
        if (e.state == State::open) e.expires = Clock::now();
    }
    cv_.notify_all();
}

int Registry::InUse() {
    std::lock_guard lk(mu_);
    return static_cast<int>(entries_.size()) + closing_;
}

void Registry::closer_loop() {
    std::unique_lock lk(mu_);
    while (!stopping_) {
        auto now = Clock::now();
        std::optional<Clock::time_point> next;
        std::vector<std::unique_ptr<Browser>> due;
        for (auto it = entries_.begin(); it != entries_.end();) {
            Entry& e = it->second;
            if (e.state == State::open && e.expires <= now) {
                due.push_back(std::move(e.browser));
                ++closing_;
                it = entries_.erase(it);
                continue;
            }
            if (e.state == State::open && (!next || e.expires < *next)) next = e.expires;
            ++it;
        }
        // The due browsers are closed without the lock, so entries_ may have changed by the time
        // it is taken again; the loop therefore scans afresh instead of using next.
        if (!due.empty()) {
            lk.unlock();
            for (auto& b : due) close_counted(std::move(b));
            lk.lock();
            continue;
        }
        if (next) cv_.wait_until(lk, *next);
        else cv_.wait(lk);
    }
}

void Registry::Stop() {
    std::vector<std::unique_ptr<Browser>> open;
    {
        std::lock_guard lk(mu_);
        if (!stopping_) {
            stopping_ = true;
            for (auto it = entries_.begin(); it != entries_.end();) {
                if (it->second.state == State::open) {
                    open.push_back(std::move(it->second.browser));
                    ++closing_;
                    it = entries_.erase(it);
                } else {
                    it->second.state = State::given_up;
                    if (it->second.starting) it->second.starting->Abort();
                    ++it;
                }
            }
        }
        cv_.notify_all();
    }
    // Joined without mu_, which the closer needs to finish closing what it already took.
    if (closer_.joinable()) closer_.join();
    // Close them side by side: each may wait out its grace time.
    std::vector<std::thread> closers;
    for (auto& b : open) closers.emplace_back([this, p = b.release()] { close_counted(std::unique_ptr<Browser>(p)); });
    for (auto& t : closers) t.join();
    std::unique_lock lk(mu_);
    // Starters still at work give their slots back through Keep or Release, whose close_counted
    // wakes this wait. After 15 seconds it stops waiting even if some remain.
    cv_.wait_for(lk, std::chrono::seconds(15), [&] { return entries_.empty() && closing_ == 0; });
}

LaunchOptions configured_launch() {
    const auto& c = common::config();
    LaunchOptions o;
    o.path = c.browser.path;
    o.log_file = c.logger.path + "/browser.log";
    return o;
}

namespace {
std::atomic<Registry*> g_registry{nullptr};
}

Registry& registry() {
    static Registry r([] {
        const auto& c = common::config().browser;
        RegistryOptions o;
        o.max_open = c.max_open;
        // The setting is in seconds, and zero or less means 300, giving 300000 ms. The cast comes
        // first so that the product is computed in 64 bits.
        o.lifetime = std::chrono::milliseconds(static_cast<std::int64_t>(c.lifetime > 0 ? c.lifetime : 300) * 1000);
        return o;
    }());
    g_registry.store(&r);
    return r;
}

void stop_registry() {
    // Reads the pointer instead of calling registry(), which would create a registry and its
    // thread just to stop them.
    if (Registry* r = g_registry.load()) r->Stop();
}

}  // namespace outbound::browser
