#pragma once
// Diagnostics. println writes one plain line to standard output through one thread-safe
// printer (a single write per line, no formatting work). The server log (dated lines)
// is spdlog's logger returned by server_log(); it writes to <logger.path>/server.log.
// Neither ever receives a token, session id, session key, code or secret.
//
// Both escape control characters in what they print (a line feed as \n, ESC as \x1b; see
// escape_line in common/escape.hpp), so text that came with a request can never start a
// line of its own or drive a terminal.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

namespace common {

void println(std::string_view line);
// One line on standard error, escaped as println escapes, written at once.
void print_error_line(std::string_view line);
// The same, after the date and time: "YYYY/MM/DD hh:mm:ss <line>".
void print_dated_error_line(std::string_view line);

// Lines printed together, for code that prints a line per row of a list: each line as
// println prints it, in the order added, written when flushed (or destroyed) with one
// write(2) when standard output is a file, else one per run of whole lines of at most
// PIPE_BUF bytes, so that lines stay whole between threads; on a thread that gathers its
// lines they join its batch instead.
class PrintedLines {
public:
    PrintedLines() = default;
    PrintedLines(const PrintedLines&) = delete;
    PrintedLines& operator=(const PrintedLines&) = delete;
    ~PrintedLines() { flush(); }
    void add(std::string_view line);
    void flush();

private:
    std::string buf_;                 // the lines, each with its line feed
    std::vector<std::size_t> ends_;  // where each line ends in buf_
};
// Writes all of text to the file descriptor in as few write(2) calls as it takes (a line on
// stderr, for one, stays whole); errors are ignored.
void write_fully(int fd, std::string_view text);
// A phone number as printed lines show it: the first three and the last four characters
// around "****" (138****0001); a text of 7 characters or fewer shows as "****", the empty
// text as itself.
std::string mask_phone(std::string_view phone);

// Lines printed on a thread that gathers them (a network thread, which answers many requests
// in a row) are kept and written together: the first line of a batch calls schedule, which
// must arrange for flush() to run soon (after what the thread has at hand). Lines of one
// thread keep their order. Flush once more before the thread's work ends.
class LineBatch {
public:
    explicit LineBatch(std::function<void(LineBatch&)> schedule) : schedule_(std::move(schedule)) {}
    void add(std::string_view line);
    // Runs then once the lines gathered so far are written: at once when none are waiting,
    // else right after flush() has written them.
    void after_flush(std::function<void()> then);
    void flush();

private:
    std::mutex mu_;
    std::string buf_;
    bool pending_ = false;
    std::vector<std::function<void()>> waiting_;  // to run after the next flush
    std::function<void(LineBatch&)> schedule_;
};
// The calling thread's lines go to batch from now on (nullptr: written at once again).
void gather_lines_on_this_thread(LineBatch* batch);
// Runs then once the lines the calling thread has gathered so far are written (at once when
// it gathers none or none are waiting): an answer goes out after the lines printed for it,
// and the answers of one turn of a network thread share one write of their lines.
void after_gathered_lines(std::function<void()> then);
// Set up the server log; safe to call once at start-up. Without it, server_log() logs to stderr.
void init_server_log(const std::string& folder, const std::string& level);
spdlog::logger& server_log();

}  // namespace common
