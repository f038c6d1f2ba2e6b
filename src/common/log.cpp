/*
 * Collects lines from any thread in one in-memory queue and lets a single thread write them, so
 * that a slow reader does not hold up the callers. println, PrintedLines and the spdlog sink all
 * end in Writer::push; run() swaps the text out under mu_, writes it unlocked, then publishes the
 * sequence number reached. That number releases wait_written and the callbacks of after_written,
 * which watch() releases instead when a round stalls. init_server_log has to finish before other
 * threads log, since it sets g_log without a lock; until then error lines are written directly and
 * server_log() returns a fallback.
 */
#include "common/log.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include "common/datetime.hpp"
#include "common/escape.hpp"
#include "common/metrics.hpp"

namespace common {

namespace {

using Clock = std::chrono::steady_clock;
// Both the age at which a round counts as stalled and the pause between the watchdog's looks. A
// round that starts just after one look is still too young at the next, so its callbacks may go
// close to 200 ms in.
constexpr auto kStalled = std::chrono::milliseconds(100);

// Appends a line as the system prints it: escaped when it needs it, then a line feed.
void append_line(std::string& buf, std::string_view line) {
    append_escaped(buf, line);
    // Added after the escaping, which would turn this line feed into \n as well.
    buf.push_back('\n');
}

enum Sink { kStdout, kStderr, kServerLog, kSinks };

// The one queue of lines and its writer. Lines are appended to the queue's text per sink
// (so the writer writes each sink's lines in one write(2)), and each entry advances a
// sequence number; the writer swaps the whole queue out, writes it and publishes the
// number it reached. Callers wait for a number (an answer for its lines) without blocking.
class Writer {
public:
    Writer() {
        thread_ = std::thread([this] { run(); });
        thread_.detach();
        watchdog_ = std::thread([this] { watch(); });
        watchdog_.detach();
    }

    void configure(const LoggerConfig& cfg) {
        std::lock_guard lk(mu_);
        cap_ = cfg.queue_bytes;
        row_lines_ = cfg.row_lines;
        // Marks the coming opening as the first: run() clears the flag in that round and logs no
        // "reopened" line for it.
        first_open_ = true;
        // Widened before multiplying: 4096 MB is 4294967296 bytes, more than 32 bits hold. Zero
        // turns rotation off in write_log.
        max_bytes_ = static_cast<std::uint64_t>(cfg.max_size_mb) * 1024 * 1024;
        max_files_ = cfg.max_files;
        log_path_ = cfg.path + "/server.log";
        reopen_ = true;
        cv_.notify_one();
    }
    bool row_lines() const { return row_lines_; }

    // Queues text (whole lines, `lines` of them) for a sink; dropped and counted when the
    // queue is full.
    void push(Sink sink, std::string_view text, std::size_t lines) {
        std::lock_guard lk(mu_);
        // bytes_ still includes the batch being written, so the cap bounds both together: with a
        // cap of 100, 60 bytes being written and a text of 50, the sum of 110 is over and the text
        // is dropped whole.
        if (bytes_ + text.size() > cap_) {
            dropped_ += lines;
            unreported_ += lines;
            return;
        }
        buf_[sink].append(text);
        bytes_ += text.size();
        // Counts entries, not lines: 20 rows pushed together advance it by 1, but if refused would
        // add 20 to dropped_.
        ++queued_;
        // A busy writer needs no wake-up: it compares queued_ with written_ under mu_ before it
        // sleeps again.
        if (idle_) cv_.notify_one();
    }

    void after_written(std::function<void()> then) {
        {
            std::unique_lock lk(mu_);
            const bool stalled = writing_ && Clock::now() - write_started_ > kStalled;
            if (written_ < queued_ && !stalled) {
                waiting_.emplace_back(queued_, Clock::now(), std::move(then));
                return;
            }
        }
        // Called with mu_ released, since then may log and push locks the same non-recursive
        // mutex.
        then();
    }

    void request_reopen() {
        std::lock_guard lk(mu_);
        reopen_ = true;
        cv_.notify_one();
    }

    bool wait_written(Clock::time_point deadline) {
        std::unique_lock lk(mu_);
        // Fixed at the call, so lines pushed during the wait do not prolong it.
        const std::uint64_t target = queued_;
        return done_cv_.wait_until(lk, deadline, [&] { return written_ >= target; });
    }

    std::uint64_t dropped() {
        std::lock_guard lk(mu_);
        return dropped_;
    }

private:
    struct Waiting {
        std::uint64_t seq;
        Clock::time_point since;
        std::function<void()> then;
        Waiting(std::uint64_t s, Clock::time_point t, std::function<void()> f) : seq(s), since(t), then(std::move(f)) {}
    };

    void run() {
        std::string out[kSinks];
        for (;;) {
            std::uint64_t upto = 0;
            bool reopen = false, announce = false;
            {
                std::unique_lock lk(mu_);
                idle_ = true;
                cv_.wait(lk, [&] { return queued_ > written_ || reopen_; });
                idle_ = false;
                for (int s = 0; s < kSinks; ++s) {
                    out[s].clear();
                    out[s].swap(buf_[s]);
                }
                upto = queued_;
                reopen = std::exchange(reopen_, false);
                announce = reopen && !std::exchange(first_open_, false);
                // The round counts as writing until the lock is taken again below, so time spent
                // opening or rotating the log counts towards a stall too.
                writing_ = true;
                write_started_ = Clock::now();
            }
            if (reopen) open_log();
            write_fully(STDOUT_FILENO, out[kStdout]);
            write_fully(STDERR_FILENO, out[kStderr]);
            write_log(out[kServerLog]);
            std::vector<Waiting> ready;
            std::uint64_t report = 0;
            {
                std::lock_guard lk(mu_);
                // The room is given back only now. Pushes made meanwhile have added their own
                // sizes, so the batch is subtracted rather than the total reset.
                for (int s = 0; s < kSinks; ++s) bytes_ -= out[s].size();
                written_ = upto;
                writing_ = false;
                // Entries still waiting move to the front: with upto 5, the numbers 4, 7 and 5
                // leave 7 waiting and make 4 and 5 ready. partition does not keep the order, so
                // callbacks may run in another order than they were queued.
                auto split = std::partition(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.seq > upto; });
                std::move(split, waiting_.end(), std::back_inserter(ready));
                waiting_.erase(split, waiting_.end());
                // Held back until nothing is queued behind this batch, when the report is most
                // likely to find room itself.
                if (queued_ == written_ && unreported_ > 0) report = std::exchange(unreported_, 0);
                done_cv_.notify_all();
            }
            // Run between rounds and without mu_: a callback may log, but a slow one delays all
            // output, and one that waits for the queue would wait for this very thread.
            for (auto& w : ready) w.then();
            if (report) server_log().warn("{} log lines dropped: standard output or the server log did not take them in time", report);
            if (announce) server_log().info("server log reopened (SIGHUP)");
            // Large buffers are not kept between rounds.
            for (auto& o : out)
                if (o.capacity() > 1024 * 1024) std::string().swap(o);
        }
    }

    // While the writer is stalled, answers waiting for their lines go without them.
    void watch() {
        for (;;) {
            std::this_thread::sleep_for(kStalled);
            std::vector<Waiting> late;
            {
                std::lock_guard lk(mu_);
                // write_started_ counts only while writing_ is set. Entries are taken under mu_,
                // so a callback is run either here or by run(), not by both.
                if (waiting_.empty() || !writing_ || Clock::now() - write_started_ <= kStalled) continue;
                late.swap(waiting_);
            }
            for (auto& w : late) w.then();
        }
    }

    void open_log() {
        std::string path;
        {
            std::lock_guard lk(mu_);
            path = log_path_;
        }
        if (path.empty()) return;
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
        // On failure the descriptor in use stays, so lines go on into the file opened before, even
        // if it was renamed; with none, write_log falls back to standard error.
        if (fd < 0) {
            std::string line;
            append_line(line, "cannot open the server log " + path + ": " + std::strerror(errno));
            write_fully(STDERR_FILENO, line);
            return;
        }
        if (log_fd_ >= 0) ::close(log_fd_);
        log_fd_ = fd;
        struct stat st{};
        // Starts from the size on disk, so that text from an earlier run counts towards the
        // rotation limit.
        log_size_ = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }

    // server.log -> server.log.1 -> ... -> server.log.<max_files>; the oldest goes.
    void rotate() {
        std::string path;
        int files;
        {
            std::lock_guard lk(mu_);
            path = log_path_;
            files = max_files_;
        }
        std::error_code ec;
        // Works from the highest number down, so that no rename overwrites a file still to be
        // moved: with files = 3, .3 is removed, .2 becomes .3, .1 becomes .2 and server.log
        // becomes .1. Errors are ignored, as some numbers may not exist yet.
        std::filesystem::remove(path + "." + std::to_string(files), ec);
        for (int i = files - 1; i >= 1; --i)
            std::filesystem::rename(path + "." + std::to_string(i), path + "." + std::to_string(i + 1), ec);
        std::filesystem::rename(path, path + ".1", ec);
        open_log();
    }

    void write_log(const std::string& text) {
        if (text.empty()) return;
        if (log_fd_ < 0) return write_fully(STDERR_FILENO, text);
        std::uint64_t max;
        {
            std::lock_guard lk(mu_);
            max = max_bytes_;
        }
        // Checked before the write, so a batch is not split between files: limit 1048576, size
        // 1048000 and a batch of 1000 make 1049000 and rotate first. An empty file is not rotated,
        // even for a batch above the limit.
        if (max > 0 && log_size_ > 0 && log_size_ + text.size() > max) rotate();
        write_fully(log_fd_, text);
        log_size_ += text.size();
    }

    std::mutex mu_;
    std::condition_variable cv_, done_cv_;
    std::string buf_[kSinks];
    std::size_t bytes_ = 0, cap_ = LoggerConfig{}.queue_bytes;
    std::uint64_t queued_ = 0, written_ = 0, dropped_ = 0, unreported_ = 0;
    bool idle_ = false, writing_ = false, reopen_ = false, first_open_ = false;
    std::atomic<bool> row_lines_{true};
    Clock::time_point write_started_;
    std::vector<Waiting> waiting_;
    std::string log_path_;
    std::uint64_t max_bytes_ = 0;
    int max_files_ = LoggerConfig{}.max_files;
    // the writer thread's own
    int log_fd_ = -1;
    std::uint64_t log_size_ = 0;
    std::thread thread_, watchdog_;
};

// Made on first use and never destroyed: its threads run until the process ends.
Writer& writer() {
    static Writer* w = new Writer;
    return *w;
}

std::atomic<bool> g_stderr_queued{false};

// The server log's lines with the message's control characters escaped.
class EscapingFormatter : public spdlog::formatter {
public:
    // inner_ reads the member pattern_, the parameter having been moved from, so pattern_ must
    // stay declared first.
    explicit EscapingFormatter(std::string pattern) : pattern_(std::move(pattern)), inner_(pattern_) {}
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        std::string_view payload(msg.payload.data(), msg.payload.size());
        if (!line_needs_escape(payload)) {
            inner_.format(msg, dest);
            return;
        }
        std::string escaped = escape_line(payload);
        spdlog::details::log_msg copy = msg;
        // The copy only points at escaped, which has to live until the inner format call returns.
        copy.payload = spdlog::string_view_t(escaped.data(), escaped.size());
        inner_.format(copy, dest);
    }
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<EscapingFormatter>(pattern_); }

private:
    std::string pattern_;
    spdlog::pattern_formatter inner_;
};

// The server log's sink: formatted lines into the queue.
class QueueSink final : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        writer().push(kServerLog, std::string_view(formatted.data(), formatted.size()), 1);
    }
    void flush_() override { writer().wait_written(Clock::now() + std::chrono::seconds(2)); }
};

void push_line(Sink sink, std::string_view line) {
    thread_local std::string buf;
    buf.clear();
    append_line(buf, line);
    writer().push(sink, buf, 1);
}

}  // namespace

void write_fully(int fd, std::string_view text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            // Interrupted before anything was written, so the same piece is tried again; another
            // error gives up the rest. A short write only advances: 60 of 100 bytes taken leave 40
            // for the next call.
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::string mask_phone(std::string_view phone) {
    if (phone.empty()) return {};
    // With 7 characters, the first three and last four would show the whole number; 12345678
    // becomes 123****5678.
    if (phone.size() <= 7) return "****";
    return std::string(phone.substr(0, 3)) + "****" + std::string(phone.substr(phone.size() - 4));
}

void after_gathered_lines(std::function<void()> then) { writer().after_written(std::move(then)); }

void print_error_line(std::string_view line) {
    if (g_stderr_queued) return push_line(kStderr, line);
    std::string buf;
    append_line(buf, line);
    write_fully(STDERR_FILENO, buf);
}

void print_dated_error_line(std::string_view line) {
    const auto now = Timestamp::now();
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%04d/%02d/%02d %02d:%02d:%02d ", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    print_error_line(std::string(prefix).append(line));
}

void println(std::string_view line) { push_line(kStdout, line); }

PrintedLines::PrintedLines() : on_(writer().row_lines()) {}

void PrintedLines::add(std::string_view line) {
    if (!on_) return;
    append_line(buf_, line);
    ++lines_;
}

void PrintedLines::flush() {
    // One push keeps other threads' lines from coming in between. Clearing afterwards leaves the
    // destructor nothing to push after an explicit flush.
    if (lines_ > 0) writer().push(kStdout, buf_, lines_);
    buf_.clear();
    lines_ = 0;
}

namespace {
std::shared_ptr<spdlog::logger> g_log;
}

void init_server_log(const LoggerConfig& cfg) {
    // SIGHUP: reopen server.log, on a thread of its own that waits for it.
    sigset_t hup;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    // By default SIGHUP ends the process; blocked, it stays pending until sigwait takes it. The
    // thread below inherits the mask, so this comes first.
    pthread_sigmask(SIG_BLOCK, &hup, nullptr);
    std::thread([hup] {
        for (;;) {
            int sig = 0;
            if (sigwait(&hup, &sig) == 0) writer().request_reopen();
        }
    }).detach();

    writer().configure(cfg);
    g_log = std::make_shared<spdlog::logger>("server", std::make_shared<QueueSink>());
    g_log->set_level(spdlog::level::from_str(cfg.level));
    g_log->set_formatter(std::make_unique<EscapingFormatter>("%Y-%m-%d %H:%M:%S.%e [%l] %v"));
    // flush_ waits up to 2 s for the writer, so automatic flushing would block logging threads,
    // and the writer itself when it logs its own reports.
    g_log->flush_on(spdlog::level::off);  // the writer writes each line as soon as it can
    g_stderr_queued = true;
    metrics::add_collector([](std::string& out) {
        metrics::single(out, "talent_log_lines_dropped_total", "counter",
                        "Lines of standard output, standard error and the server log dropped because the log queue was full.",
                        log_lines_dropped());
    });
}

spdlog::logger& server_log() {
    if (!g_log) {
        static std::shared_ptr<spdlog::logger> fallback = spdlog::stderr_color_mt("server-fallback");
        return *fallback;
    }
    return *g_log;
}

std::string current_exception_text() {
    try {
        // Rethrows to sort the exception by type; with none being handled, this ends in
        // std::terminate.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        if (!type) return "unknown exception";
        int status = 0;
        // The demangled name comes from malloc, hence free as the deleter. A thrown int has the
        // raw name i, which gives "exception of type int".
        std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                    std::free);
        return "exception of type " + std::string(status == 0 && name ? name.get() : type->name());
    }
}

// Callbacks of after_gathered_lines may still be pending on return, as run() signals this wait
// before it calls them.
void flush_logs(int timeout_ms) { writer().wait_written(Clock::now() + std::chrono::milliseconds(timeout_ms)); }

std::uint64_t log_lines_dropped() { return writer().dropped(); }

}  // namespace common
