#include "common/log.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include "common/datetime.hpp"
#include "common/escape.hpp"

namespace common {

namespace {

// The server log's lines with the message's control characters escaped.
class EscapingFormatter : public spdlog::formatter {
public:
    explicit EscapingFormatter(std::string pattern) : pattern_(std::move(pattern)), inner_(pattern_) {}
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        std::string_view payload(msg.payload.data(), msg.payload.size());
        if (!line_needs_escape(payload)) {
            inner_.format(msg, dest);
            return;
        }
        std::string escaped = escape_line(payload);
        spdlog::details::log_msg copy = msg;
        copy.payload = spdlog::string_view_t(escaped.data(), escaped.size());
        inner_.format(copy, dest);
    }
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<EscapingFormatter>(pattern_); }

private:
    std::string pattern_;
    spdlog::pattern_formatter inner_;
};

thread_local LineBatch* t_batch = nullptr;

void write_all(const std::string& buf) { write_fully(STDOUT_FILENO, buf); }

// Appends a line as the system prints it: escaped when it needs it, then a line feed.
void append_line(std::string& buf, std::string_view line) {
    if (line_needs_escape(line)) buf.append(escape_line(line));
    else buf.append(line);
    buf.push_back('\n');
}

}  // namespace

void write_fully(int fd, std::string_view text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::string mask_phone(std::string_view phone) {
    if (phone.empty()) return {};
    if (phone.size() <= 7) return "****";
    return std::string(phone.substr(0, 3)) + "****" + std::string(phone.substr(phone.size() - 4));
}

void LineBatch::add(std::string_view line) {
    bool first = false;
    {
        std::lock_guard lk(mu_);
        append_line(buf_, line);
        first = !pending_;
        pending_ = true;
        if (buf_.size() > 64 * 1024) {
            write_all(buf_);
            buf_.clear();
        }
    }
    if (first) schedule_(*this);
}

void LineBatch::after_flush(std::function<void()> then) {
    {
        std::lock_guard lk(mu_);
        if (pending_) {
            waiting_.push_back(std::move(then));
            return;
        }
    }
    then();
}

void LineBatch::flush() {
    std::vector<std::function<void()>> ready;
    {
        // Written under the lock (only the owning thread adds lines, so it is never contended
        // for long): the buffer keeps its capacity for the next lines.
        std::lock_guard lk(mu_);
        if (!buf_.empty()) write_all(buf_);
        buf_.clear();
        pending_ = false;
        ready.swap(waiting_);
    }
    for (auto& then : ready) then();
    // The list keeps its capacity for the next turn.
    ready.clear();
    std::lock_guard lk(mu_);
    if (waiting_.empty()) waiting_.swap(ready);
}

void gather_lines_on_this_thread(LineBatch* batch) { t_batch = batch; }

void after_gathered_lines(std::function<void()> then) {
    if (t_batch) t_batch->after_flush(std::move(then));
    else then();
}

void print_error_line(std::string_view line) {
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

void println(std::string_view line) {
    if (t_batch) {
        t_batch->add(line);
        return;
    }
    // One write(2) per line keeps lines whole between threads without a lock.
    thread_local std::string buf;
    buf.clear();
    append_line(buf, line);
    write_all(buf);
}

void PrintedLines::add(std::string_view line) {
    if (t_batch) {
        t_batch->add(line);
        return;
    }
    append_line(buf_, line);
    ends_.push_back(buf_.size());
}

namespace {
// Whether standard output is a regular file, where one write(2) of many lines keeps them
// whole (writes to a file do not interleave); a pipe keeps only writes of PIPE_BUF bytes whole.
bool stdout_is_file() {
    static const bool file = [] {
        struct stat st{};
        return ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
    }();
    return file;
}
}  // namespace

void PrintedLines::flush() {
    if (ends_.empty()) return;
    if (stdout_is_file()) {
        write_fully(STDOUT_FILENO, buf_);
        buf_.clear();
        ends_.clear();
        return;
    }
    std::size_t start = 0, i = 0;
    while (i < ends_.size()) {
        // as many whole lines as fit in PIPE_BUF, at least one
        std::size_t end = ends_[i++];
        while (i < ends_.size() && ends_[i] - start <= PIPE_BUF) end = ends_[i++];
        write_fully(STDOUT_FILENO, std::string_view(buf_).substr(start, end - start));
        start = end;
    }
    buf_.clear();
    ends_.clear();
}

namespace {
std::shared_ptr<spdlog::logger> g_log;
}

void init_server_log(const std::string& folder, const std::string& level) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    try {
        g_log = std::make_shared<spdlog::logger>(
            "server", std::make_shared<spdlog::sinks::basic_file_sink_mt>(folder + "/server.log"));
    } catch (const std::exception&) {
        g_log = spdlog::stderr_color_mt("server");
    }
    g_log->set_level(spdlog::level::from_str(level));
    g_log->set_formatter(std::make_unique<EscapingFormatter>("%Y-%m-%d %H:%M:%S.%e [%l] %v"));
    g_log->flush_on(spdlog::level::info);
}

spdlog::logger& server_log() {
    if (!g_log) {
        static std::shared_ptr<spdlog::logger> fallback = spdlog::stderr_color_mt("server-fallback");
        return *fallback;
    }
    return *g_log;
}

}  // namespace common
