#pragma once
// Waiting in tests: for a condition, never for a fixed time.
#include <chrono>
#include <functional>
#include <thread>

namespace harness {

// Asks cond every `step` until it holds or `deadline` has passed (once more at the deadline);
// whether it held. The deadline only bounds a wait for something that does not come: a test
// goes on as soon as the condition holds. The answer is the test's to check (a wait that ran
// out is a failure to say, not a fixed pause).
[[nodiscard]] inline bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds deadline,
                       std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(step);
    }
    return cond();
}

// Asks cond every `step` for `period`; whether it held every time (false as soon as it does
// not). For what must last, e.g. a server that keeps waiting for the requests in flight: the
// period is the property checked, and the condition is checked all through it.
[[nodiscard]] inline bool holds_for(const std::function<bool()>& cond, std::chrono::milliseconds period,
                                    std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
    const auto end = std::chrono::steady_clock::now() + period;
    while (std::chrono::steady_clock::now() < end) {
        if (!cond()) return false;
        std::this_thread::sleep_for(step);
    }
    return cond();
}

}  // namespace harness
