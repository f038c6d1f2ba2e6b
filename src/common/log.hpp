#pragma once
// Diagnostics. println writes one plain line to standard output; the server log (dated
// lines) is spdlog's logger returned by server_log(), writing to <logger.path>/server.log.
// Neither ever receives a token, session id, session key, code or secret.
//
// Both escape control characters in what they print (a line feed as \n, ESC as \x1b; see
// escape_line in common/escape.hpp), so text that came with a request can never start a
// line of its own or drive a terminal.
//
// Logging never blocks a request: the lines of standard output, of the server log and,
// once the server log is set up, of standard error go into one bounded queue (the
// logger.queue_bytes), written by one thread. While the queue is full (a reader of standard
// output that stopped reading, a paused terminal) further lines are dropped and counted
// (talent_log_lines_dropped_total in /metrics); once the writer catches up, one line of the
// server log says how many went. SIGHUP makes the writer reopen server.log (logrotate's
// convention: the old file was moved away); with logger.max_size_mb it rotates the file
// itself.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

#include "common/config.hpp"

namespace common {

void println(std::string_view line);
// One line on standard error, escaped as println escapes.
void print_error_line(std::string_view line);
// The same, after the date and time: "YYYY/MM/DD hh:mm:ss <line>".
void print_dated_error_line(std::string_view line);

// The lines a list prints for its rows, printed together (one entry of the queue) when
// flushed or destroyed. With logger.row_lines = false they are not printed.
class PrintedLines {
public:
    PrintedLines();
    PrintedLines(const PrintedLines&) = delete;
    PrintedLines& operator=(const PrintedLines&) = delete;
    ~PrintedLines() { flush(); }
    // Whether these lines are printed at all ([logger] row_lines): a caller skips making them
    // when not.
    bool on() const { return on_; }
    void add(std::string_view line);
    void flush();

private:
    std::string buf_;  // the lines, each with its line feed
    std::size_t lines_ = 0;
    bool on_;
};
// Writes all of text to the file descriptor in as few write(2) calls as it takes; errors
// are ignored. Blocks while the reader does not read: not for the request path.
void write_fully(int fd, std::string_view text);
// A phone number as printed lines show it: the first three and the last four characters
// around "****" (138****0001); a text of 7 characters or fewer shows as "****", the empty
// text as itself.
std::string mask_phone(std::string_view phone);

// Runs then once the lines queued so far (by any thread) are written, so that an answer goes
// out after the lines printed for it: at once when none are waiting, else from the writer's
// thread (then must be safe to run there). While the writer is stalled (one write taking
// longer than 100 ms) then runs at once, or within about 100 ms for lines queued before
// the stall showed: the answer does not wait for a stalled reader.
void after_gathered_lines(std::function<void()> then);
// Sets up the server log from the configuration and starts the writer's handling of SIGHUP
// (blocked from here on in the calling thread and the threads it starts: call before
// starting threads). Without it, server_log() logs to standard error.
void init_server_log(const LoggerConfig& cfg);
spdlog::logger& server_log();
// What the exception being handled says, for the log line of a catch block (catch (...)
// included): what() of a std::exception, else "exception of type <its type's name>". Call
// only inside a catch block.
std::string current_exception_text();
// Waits (up to timeout_ms) until every queued line is written; for the end of the process.
void flush_logs(int timeout_ms = 2000);
// Lines dropped so far because the queue was full.
std::uint64_t log_lines_dropped();

}  // namespace common
