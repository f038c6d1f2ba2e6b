#pragma once
// A failing condition told in the log without flooding it: its line is due when the failure
// starts or changes, then at most once a minute while it lasts; its end is told once.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace common {

class RecurringFailure {
public:
    struct Due {
        bool log;               // write the line now
        std::uint64_t unlogged; // failures since the last line that were not written
    };
    // The condition failed, `what` telling its kind (a text, an error code).
    Due failed(std::string_view what) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lk(mu_);
        Due d{!failing_ || what != last_ || now - logged_ >= std::chrono::minutes(1), unlogged_};
        if (d.log) {
            logged_ = now;
            unlogged_ = 0;
        } else {
            ++unlogged_;
        }
        failing_ = true;
        last_ = what;
        return d;
    }
    // The condition holds again: true once, when it had been failing.
    bool recovered() {
        std::lock_guard lk(mu_);
        const bool was = failing_;
        failing_ = false;
        unlogged_ = 0;
        last_.clear();
        return was;
    }

private:
    std::mutex mu_;
    bool failing_ = false;
    std::string last_;
    std::chrono::steady_clock::time_point logged_;
    std::uint64_t unlogged_ = 0;
};

}  // namespace common
