#pragma once
// Where the Redis primary is. Without Sentinels it is the configured host and port. With
// them ([redis.default] sentinels and master_name) it is the address the Sentinels name for
// master_name: asked at start, and asked again whenever a client reports that the primary it
// was told about failed (its connection broke, it answered READONLY, or ROLE says it is a
// replica now), so that both clients follow a fail-over without a restart.
//
// One locator per Sentinel set and name serves the whole process (the pooled client and the
// network threads' client): a question to the Sentinels runs on the locator's own thread,
// one at a time, at most every kAskInterval while the primary stays unknown, and every caller
// waiting at that moment gets its answer.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/config.hpp"

namespace rds {

struct Address {
    std::string host;
    int port = 0;
    bool operator==(const Address&) const = default;
    std::string text() const { return host + ":" + std::to_string(port); }
};

// The primary, or why none is known.
struct Primary {
    std::optional<Address> address;
    std::string error;  // "" when an address was found
};

// Splits "host:port" ("[::1]:26379" for IPv6); nullopt when it is not of that form.
std::optional<Address> parse_address(std::string_view text);

class PrimaryLocator {
public:
    using Done = std::function<void(const Primary&)>;

    // The locator of cfg's Sentinels and master name, shared by every caller with the same
    // ones; nullptr when cfg names no Sentinels (the primary is cfg's host and port).
    static std::shared_ptr<PrimaryLocator> For(const common::RedisConfig& cfg);

    explicit PrimaryLocator(const common::RedisConfig& cfg);
    ~PrimaryLocator();
    PrimaryLocator(const PrimaryLocator&) = delete;
    PrimaryLocator& operator=(const PrimaryLocator&) = delete;

    // The primary last found, at once; else the Sentinels are asked and done runs on the
    // locator's thread with their answer.
    void find(Done done);
    // The same, waiting (up to the configured time-out and the Sentinels' answer) for it.
    Primary find();
    // Starts a question to the Sentinels unless the primary is known (at start).
    void refresh();
    // The primary at `seen` failed: the next find() asks the Sentinels again (unless another
    // address has been found since).
    void forget(const Address& seen, std::string_view why);
    // The primary last found, if any; without asking.
    std::optional<Address> known() const;

    static constexpr std::chrono::milliseconds kAskInterval{100};

private:
    Primary ask();  // one round over the Sentinels (blocking)
    void run();

    const std::vector<Address> sentinels_;
    const std::string name_;
    const int timeout_ms_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::optional<Address> primary_;
    std::deque<Done> waiting_;
    bool wanted_ = false;  // a question is due (someone waits, or a refresh)
    bool stop_ = false;
    std::size_t first_ = 0;  // the Sentinel asked first: the last one that answered
    std::chrono::steady_clock::time_point last_ask_{};
    std::optional<Address> warned_;  // the failed primary last logged, and when
    std::chrono::steady_clock::time_point warned_at_{};
    std::thread thread_;
};

}  // namespace rds
