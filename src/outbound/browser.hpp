#pragma once
// A headless Chromium driven over the DevTools protocol on a pair of pipes
// (--remote-debugging-pipe): the browser reads commands on its fd 3 and writes answers and
// events on its fd 4, each message one JSON text ended by a NUL byte.
//
// Every browser runs in a process group of its own, with a fresh user-data folder that is
// also its HOME and TMPDIR, and its standard output and error appended to a log file. One
// reader thread per browser takes the messages apart: answers go to the call that waits on
// their id, events into a bounded log. Close() asks the browser to close, waits a bounded
// time, then kills the whole group, reaps every process of it (the server is a child
// subreaper, so the browser's orphans come back to it) and removes the folder. A browser
// whose server dies sees its command pipe close and exits by itself.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include <boost/json.hpp>

#include "common/expected.hpp"

namespace outbound::browser {

using Clock = std::chrono::steady_clock;

struct LaunchOptions {
    std::string path;      // the browser binary (not a wrapper script)
    std::string log_file;  // the browser's standard output and error, appended; "" for none
};

// A command's result, or its failure: refused (the protocol's error message) or transport
// (why no answer came: "browser has gone", "cannot write to the browser", "no answer in time").
using CallResult = common::Expected<boost::json::object>;

class Browser {
public:
    // Starts a browser; a failure of kind internal ("browser start failed: ...") when it
    // cannot be started.
    static common::Expected<std::unique_ptr<Browser>> Launch(const LaunchOptions& opts);
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // One command; session is the target session ("" for the browser itself). Waits for the
    // answer until the deadline; a late answer is dropped.
    CallResult Call(std::string_view method, boost::json::object params, std::string_view session,
                    Clock::time_point deadline);

    // Sequence number of the next event; events from a mark on can be waited for.
    std::uint64_t EventMark();
    // The first event at or after mark (mark moves past it) for which match is true;
    // nullopt at the deadline or when the browser has gone.
    std::optional<boost::json::object> WaitEvent(std::uint64_t& mark,
                                                 const std::function<bool(const boost::json::object&)>& match,
                                                 Clock::time_point deadline);

    // Kills the browser's whole process group at once, from any thread, while its owner may be
    // waiting on it (its calls then end as the browser has gone); Close() still reaps it. Must
    // not overlap Close() (the owner's registry sees to that).
    void Abort();

    // Closes the browser (see the top of this file). Idempotent; also run by the destructor.
    void Close(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

    pid_t pid() const { return pid_; }
    const std::string& user_data_dir() const { return dir_; }
    // The browser has closed its end of the pipe (it exited or is exiting).
    bool gone();

private:
    Browser() = default;
    void read_loop();
    void on_message(std::string_view text);
    bool write_all(const std::string& msg, Clock::time_point deadline);

    pid_t pid_ = -1;
    int to_browser_ = -1;    // our write end (the browser's fd 3)
    int from_browser_ = -1;  // our read end (the browser's fd 4)
    int stop_fd_ = -1;       // eventfd that stops the reader
    std::string dir_;
    std::thread reader_;
    bool closed_ = false;
    std::mutex close_mu_;

    std::mutex write_mu_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool eof_ = false;
    std::int64_t next_id_ = 0;
    std::set<std::int64_t> waiting_;
    std::unordered_map<std::int64_t, boost::json::object> replies_;
    std::deque<std::pair<std::uint64_t, boost::json::object>> events_;
    std::uint64_t next_event_ = 0;
};

// What reading an attribute from a page gave: its text, or nullopt when the element has no
// such attribute.
using PageRead = common::Expected<std::optional<std::string>>;

// Opens url in a new page of the browser, waits until its main frame has loaded, then
// polls (every 100 ms) for the first element matching selector and reads its attribute.
// Failures (their messages): "page load error <browser's error text>" (refused), "page load
// timeout" and "element not found" (transport), "browser failure: <reason>" (the kind of the
// command that failed). All within the deadline.
PageRead OpenAndReadAttribute(Browser& b, const std::string& url, const std::string& selector,
                              const std::string& attribute, Clock::time_point deadline);

}  // namespace outbound::browser
