#pragma once
// The browsers this process keeps open beyond a request: at most one per owner and at most
// max_open in all. A slot is taken by the request, before its browser is started, and counts
// until that browser has been closed and reaped (or, for a browser replaced by its owner's
// newer one, until it has been killed), so the limit holds for processes, not just for
// entries. A new slot of an owner frees the owner's earlier one at once: an open browser is
// killed, one still starting is killed where it stands (its starter sees it gone and gives
// up). Each open browser closes at the end of its lifetime, or soon after CloseTag names its
// tag, whichever comes first; a closer thread of the registry does that, outside any request.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "outbound/browser.hpp"

namespace outbound::browser {

struct RegistryOptions {
    int max_open = 8;
    std::chrono::milliseconds lifetime{300000};
    std::chrono::milliseconds close_grace{2000};
};

class Registry {
public:
    explicit Registry(RegistryOptions opts);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // A slot for a new browser of owner, tagged with tag. The owner's earlier slot is freed at
    // once: its open browser is killed, or its starting one (see Attach) is killed and its
    // starter's Keep or Release finds the slot gone. nullopt when max_open slots are in use or
    // the registry has stopped.
    std::optional<std::uint64_t> Reserve(const std::string& owner, const std::string& tag);
    // Names the browser started for a slot, so that a newer slot of the owner can kill it while
    // it starts. The browser must live until Keep or Release of the slot. false when the slot
    // was freed meanwhile (the caller then gives up and releases it).
    bool Attach(std::uint64_t slot, Browser* starting);
    // Keeps the started browser of a slot open for its lifetime. false when the slot was freed
    // meanwhile (a later Reserve of the owner, or Stop): the browser is then closed here.
    bool Keep(std::uint64_t slot, std::unique_ptr<Browser> b);
    // Gives a slot back; its browser, if any, is closed first. false when the slot had been
    // freed already for the owner's newer one.
    bool Release(std::uint64_t slot, std::unique_ptr<Browser> b = nullptr);
    // The browser tagged tag closes soon (at once when open, right after Keep when starting).
    void CloseTag(const std::string& tag);
    // Closes every browser and refuses new slots; waits (bounded) for starters to give theirs back.
    void Stop();

    // Slots in use, starting, open or closing.
    int InUse();

private:
    enum class State { starting, open, given_up };
    struct Entry {
        std::string owner, tag;
        State state = State::starting;
        bool close_soon = false;
        std::unique_ptr<Browser> browser;
        Browser* starting = nullptr;  // attached while it starts
        Clock::time_point expires{};
    };
    void close_counted(std::unique_ptr<Browser> b);  // closes a browser whose slot is in closing_
    void closer_loop();

    RegistryOptions opts_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<std::uint64_t, Entry> entries_;
    int closing_ = 0;
    std::uint64_t next_slot_ = 0;
    bool stopping_ = false;
    std::thread closer_;
};

// The process's registry, set up from [browser] of the configuration on first use.
Registry& registry();
// Stops the process's registry if it was ever used (at server shutdown).
void stop_registry();
// Options of the configured browser binary (log file in the server log folder).
LaunchOptions configured_launch();

}  // namespace outbound::browser
