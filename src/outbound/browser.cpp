/*
 * Runs a headless browser as a child process and talks to it over two pipes in JSON messages that
 * each end with a NUL byte. Launch prepares the pipes and the process, then starts one reader
 * thread, which stores answers for Call and events for WaitEvent under mu_ and wakes both through
 * cv_. Writers share a separate lock, so a slow write does not hold up the reader. Close stops the
 * process group, joins the reader and then removes the temporary folder. OpenAndReadAttribute
 * builds on these to load a page and poll for one attribute, with a single deadline covering all
 * its steps.
 */
#include "outbound/browser.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/json.hpp"
#include "common/log.hpp"

namespace outbound::browser {

namespace json = boost::json;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kMaxMessage = 64 * 1024 * 1024;  // larger answers end the connection
constexpr std::size_t kMaxEvents = 512;                 // events kept for waiters

// Once per process: a write to a browser that has gone must fail with EPIPE instead of
// killing the server, and the browser's orphans must come back to the server to be reaped.
void prepare_process() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        // Ignores the signal only where the default action is still set, so a handler the server
        // has installed stays in place.
        if (sigaction(SIGPIPE, nullptr, &sa) == 0 && sa.sa_handler == SIG_DFL) {
            sa.sa_handler = SIG_IGN;
            sigaction(SIGPIPE, &sa, nullptr);
        }
        // A helper whose own parent exits is then handed to this process, which lets the waitpid
        // on the group in Close collect it.
        prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    });
}

// Leaves -1 behind, so closing the same variable twice does nothing the second time; the cleanup
// paths rely on that.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Milliseconds left, cut to 0..60000 for poll. With 90 s left it gives 60000 and the caller must
// loop; with 0.4 ms left it gives 0, which write_all takes as expired.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > 60000 ? 60000 : static_cast<int>(left);
}

std::string errno_text(int e) { return std::strerror(e); }

// The browser's command line: no first-run work, no background traffic of its own.
std::vector<std::string> command_line(const LaunchOptions& o, const std::string& dir) {
    // The path must stay first, as argv[0]; the flag for root is therefore inserted at position 1.
    std::vector<std::string> a = {o.path,
                                  "--headless",
                                  "--disable-gpu",
                                  "--disable-dev-shm-usage",
                                  "--no-first-run",
                                  "--no-default-browser-check",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--disable-extensions",
                                  "--disable-background-timer-throttling",
                                  "--disable-renderer-backgrounding",
                                  "--disable-backgrounding-occluded-windows",
                                  "--mute-audio",
                                  "--remote-debugging-pipe",
                                  "--user-data-dir=" + dir};
    // The sandbox cannot run as root; elsewhere it stays on.
    if (::geteuid() == 0) a.insert(a.begin() + 1, "--no-sandbox");
    return a;
}

}  // namespace

common::Expected<std::unique_ptr<Browser>> Browser::Launch(const LaunchOptions& opts) {
    auto failed = [](std::string why) { return common::Error{common::ErrorKind::internal, "browser start failed: " + why}; };
    prepare_process();
    std::unique_ptr<Browser> b(new Browser());

    std::error_code ec;
    auto tmp = std::filesystem::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    std::string tmpl = (tmp / "talent-browser-XXXXXX").string();
    // mkdtemp replaces the X's inside tmpl itself, so tmpl holds the real folder name afterwards.
    if (!::mkdtemp(tmpl.data())) {
        return failed("cannot make its folder (" + errno_text(errno) + ")");
    }
    b->dir_ = tmpl;

    // Starting at -1 lets the failure path close all four, whichever of the two pipe2 calls
    // failed.
    int cmd[2] = {-1, -1}, out[2] = {-1, -1};
    if (::pipe2(cmd, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        // Saved first, because the clean-up calls below may overwrite errno.
        const int e = errno;
        for (int* fd : {&cmd[0], &cmd[1], &out[0], &out[1]}) close_fd(*fd);
        std::filesystem::remove_all(b->dir_, ec);
        return failed(errno_text(e));
    }
    // The child's ends move above the standard descriptors before they become its 3 and 4.
    int child_in = ::fcntl(cmd[0], F_DUPFD_CLOEXEC, 10);
    // Numbers of 10 and up keep the two dup2 steps apart. If child_out were 3, copying child_in
    // onto 3 would destroy it before it could be copied to 4.
    int child_out = ::fcntl(out[1], F_DUPFD_CLOEXEC, 10);
    close_fd(cmd[0]);
    close_fd(out[1]);
    b->to_browser_ = cmd[1];
    b->from_browser_ = out[0];
    // Close writes to this descriptor to wake the reader, which otherwise sleeps in poll without a
    // time limit.
    b->stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // When no log file is named or it cannot be opened, log_fd is -1 and the browser's output goes
    // to /dev/null.
    int log_fd = opts.log_file.empty() ? -1 : ::open(opts.log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (log_fd >= 0) {
        posix_spawn_file_actions_adddup2(&fa, log_fd, 1);
        posix_spawn_file_actions_adddup2(&fa, log_fd, 2);
    } else {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
    }
    // With --remote-debugging-pipe the browser reads commands from descriptor 3 and writes answers
    // to 4. The dup2 copies survive the exec, while the originals close because they are
    // close-on-exec.
    posix_spawn_file_actions_adddup2(&fa, child_in, 3);
    posix_spawn_file_actions_adddup2(&fa, child_out, 4);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The child would otherwise inherit the signal mask of the thread that calls Launch.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);  // SIGPIPE ignored here is not ignored there
    // Group 0 makes the child the leader of a new group whose id equals its pid; the kills and
    // waits on -pid_ in Abort and Close depend on this.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    auto args = command_line(opts, b->dir_);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, so args must not change or go away before
    // posix_spawn returns. The same holds for env and envp.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child gets just these four variables and nothing from the server's environment. HOME and
    // TMPDIR point into the folder that Close deletes.
    std::vector<std::string> env = {"HOME=" + b->dir_, "TMPDIR=" + b->dir_, "PATH=/usr/local/bin:/usr/bin:/bin",
                                    "LANG=C.UTF-8"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, which is why the failure text
    // is made from rc.
    int rc = posix_spawn(&pid, opts.path.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // The parent must give up its copies of the child's ends. With the write end still open here,
    // the reader would never see end of file after the browser exits.
    close_fd(child_in);
    close_fd(child_out);
    close_fd(log_fd);
    if (rc != 0) {
        close_fd(b->to_browser_);
        close_fd(b->from_browser_);
        close_fd(b->stop_fd_);
        std::filesystem::remove_all(b->dir_, ec);
        b->dir_.clear();
        // The return below destroys b, and this flag makes the destructor's Close return at once.
        b->closed_ = true;
        return failed(errno_text(rc));
    }
    b->pid_ = pid;
    ::fcntl(b->to_browser_, F_SETFL, ::fcntl(b->to_browser_, F_GETFL) | O_NONBLOCK);
    // Started last, when the descriptors it uses are set. The raw pointer stays valid because
    // Close, which the destructor calls, joins the thread.
    b->reader_ = std::thread([raw = b.get()] { raw->read_loop(); });
    return b;
}

Browser::~Browser() { Close(); }

void Browser::read_loop() {
    std::string buf;
    std::vector<char> chunk(256 * 1024);
    for (;;) {
        pollfd fds[2] = {{from_browser_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Checked before the data, so a stop request ends the loop even while the browser is still
        // sending.
        if (fds[1].revents) break;
        if (!fds[0].revents) continue;
        ssize_t got = ::read(from_browser_, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        if (got == 0) break;
        // The bytes already in buf were searched and hold no NUL, so the search starts at the new
        // ones; a long message in many chunks is not rescanned each time.
        std::size_t scan = buf.size();
        buf.append(chunk.data(), static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (;;) {
            const void* nul = std::memchr(buf.data() + scan, '\0', buf.size() - scan);
            if (!nul) break;
            std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nul) - buf.data());
            on_message(std::string_view(buf).substr(start, end - start));
            // With "ab\0cd" in buf, end is 2, "ab" is delivered, and start and scan become 3; the
            // erase below then leaves "cd" for the next chunk to complete.
            start = scan = end + 1;
        }
        buf.erase(0, start);
        // Complete messages are already cut out here, so the limit applies to the unfinished rest.
        if (buf.size() > kMaxMessage) break;  // not a protocol this driver speaks
    }
    std::lock_guard lk(mu_);
    // Set under mu_, so a waiter cannot test eof_ just before the change and then sleep through
    // the notification.
    eof_ = true;
    cv_.notify_all();
}

// Runs on the reader thread and parses before taking mu_, so a large message does not hold up
// callers. Text that is not a JSON object is dropped.
void Browser::on_message(std::string_view text) {
    boost::system::error_code ec;
    json::value v = json::parse(text, ec);
    if (ec || !v.is_object()) return;
    json::object& o = v.get_object();
    std::lock_guard lk(mu_);
    if (const auto* id = o.if_contains("id"); id && id->is_int64()) {
        std::int64_t key = id->get_int64();
        // An answer is kept only while its Call is waiting. One that comes after the time-out is
        // dropped, which keeps replies_ from filling with entries nobody collects.
        if (waiting_.count(key)) {
            replies_[key] = std::move(o);
            cv_.notify_all();
        }
        return;
    }
    if (o.contains("method")) {
        // Each event keeps its number when older ones are dropped, so a mark held by a waiter
        // stays meaningful. A waiter that falls more than kMaxEvents behind misses the oldest.
        events_.emplace_back(next_event_++, std::move(o));
        if (events_.size() > kMaxEvents) events_.pop_front();
        cv_.notify_all();
    }
}

bool Browser::write_all(const std::string& msg, Clock::time_point deadline) {
    // Held for the whole message: a pipe may accept only part of it per write, and another
    // thread's bytes must not land in between.
    std::lock_guard lk(write_mu_);
    if (to_browser_ < 0) return false;
    const char* p = msg.data();
    std::size_t left = msg.size();
    while (left > 0) {
        ssize_t n = ::write(to_browser_, p, left);
        if (n > 0) {
            p += n;
            left -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The pipe is full. Launch made this end non-blocking so that the wait happens in poll,
        // where the deadline can limit it.
        if (n < 0 && errno == EAGAIN) {
            int ms = remaining_ms(deadline);
            if (ms == 0) return false;
            pollfd f{to_browser_, POLLOUT, 0};
            ::poll(&f, 1, ms);
            continue;
        }
        return false;  // EPIPE: the browser has gone
    }
    return true;
}

// Sends one command and blocks until its answer, the end of the browser or the deadline. Failures
// of the connection come back as transport, an error reported by the browser as refused, and an
// answer without a result object as an empty object.
CallResult Browser::Call(std::string_view method, json::object params, std::string_view session,
                         Clock::time_point deadline) {
    using common::ErrorKind;
    std::int64_t id;
    {
        std::lock_guard lk(mu_);
        if (eof_) return common::Error{ErrorKind::transport, "browser has gone"};
        id = ++next_id_;
        // Registered before the write, because the reader may receive the answer before this
        // thread takes mu_ again; on_message would drop an unknown id.
        waiting_.insert(id);
    }
    json::object msg;
    msg["id"] = id;
    msg["method"] = method;
    msg["params"] = std::move(params);
    // Without a session the command goes to the browser itself rather than to a page.
    if (!session.empty()) msg["sessionId"] = session;
    std::string text = json::serialize(msg);
    text.push_back('\0');
    bool sent = write_all(text, deadline);

    std::unique_lock lk(mu_);
    if (sent) cv_.wait_until(lk, deadline, [&] { return replies_.count(id) > 0 || eof_; });
    // Looked up even when the browser has gone, so an answer that arrived just before the end
    // still counts.
    auto it = replies_.find(id);
    waiting_.erase(id);
    if (it == replies_.end())
        return common::Error{ErrorKind::transport,
                             !sent ? "cannot write to the browser" : (eof_ ? "browser has gone" : "no answer in time")};
    json::object reply = std::move(it->second);
    replies_.erase(it);
    lk.unlock();
    if (const auto* err = reply.if_contains("error")) {
        const auto* m = err->is_object() ? err->get_object().if_contains("message") : nullptr;
        return common::Error{ErrorKind::refused, m && m->is_string() ? std::string(m->get_string()) : "protocol error"};
    }
    if (auto* res = reply.if_contains("result"); res && res->is_object()) return std::move(res->get_object());
    return json::object();
}

std::uint64_t Browser::EventMark() {
    std::lock_guard lk(mu_);
    return next_event_;
}

// Looks at events numbered mark or higher and moves mark past each one examined, matching or not.
// With mark 5 and a match at 6, mark ends at 7. The result is a copy, so other waiters can still
// find the event. match runs with mu_ held and must not call Browser methods that lock it.
std::optional<json::object> Browser::WaitEvent(std::uint64_t& mark, const std::function<bool(const json::object&)>& match,
                                               Clock::time_point deadline) {
    std::unique_lock lk(mu_);
    for (;;) {
        for (const auto& [seq, ev] : events_) {
            if (seq < mark) continue;
            mark = seq + 1;
            if (match(ev)) return ev;
        }
        // Tested after the stored events, so one that arrived before the browser ended is still
        // found.
        if (eof_) return std::nullopt;
        if (cv_.wait_until(lk, deadline) == std::cv_status::timeout && Clock::now() >= deadline) {
            // one last look at what arrived with the time-out
            for (const auto& [seq, ev] : events_) {
                if (seq < mark) continue;
                mark = seq + 1;
                if (match(ev)) return ev;
            }
            return std::nullopt;
        }
    }
}

bool Browser::gone() {
    std::lock_guard lk(mu_);
    return eof_;
}

// Only kills; reaping, joining and removing the folder remain for Close. Once the pipe closes,
// read_loop ends and pending calls return.
void Browser::Abort() {
    // Not yet reaped (Close has not run), so the group id is still this browser's.
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

void Browser::Close(std::chrono::milliseconds grace) {
    // A second caller waits here until the first has finished, then finds closed_ set and returns.
    std::lock_guard close_lk(close_mu_);
    if (closed_) return;
    closed_ = true;
    if (pid_ > 0) {
        auto deadline = Clock::now() + grace;
        if (!gone()) {
            // Goes straight to write_all without an entry in waiting_, since nobody waits for the
            // answer; the exit itself is watched below.
            std::string msg = R"({"id":0,"method":"Browser.close","params":{}})";
            msg.push_back('\0');
            write_all(msg, deadline);
        }
        // Wait for the browser to exit without reaping it: its id stays its own, so the
        // group kill below cannot reach a process that took the id over.
        for (;;) {
            siginfo_t info{};
            // With WNOHANG, waitid also returns 0 when the child is still running, and si_pid then
            // stays 0; comparing it with pid_ tells the two cases apart.
            if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid_)
                break;
            if (Clock::now() >= deadline) break;
            std::this_thread::sleep_for(20ms);
        }
        ::kill(-pid_, SIGKILL);
        {
            // Waits for a write in progress to finish; later writers find -1 and return false
            // instead of using a closed descriptor.
            std::lock_guard lk(write_mu_);
            close_fd(to_browser_);
        }
        // Every process of the group that is (or became) our child.
        for (;;) {
            int status = 0;
            pid_t r = ::waitpid(-pid_, &status, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) break;  // ECHILD: none left
        }
    }
    if (reader_.joinable()) {
        std::uint64_t one = 1;
        if (stop_fd_ >= 0) (void)!::write(stop_fd_, &one, sizeof one);
        // The join must come before the closes below, as the reader still polls those descriptors
        // until it ends.
        reader_.join();
    }
    close_fd(to_browser_);
    close_fd(from_browser_);
    close_fd(stop_fd_);
    {
        std::lock_guard lk(mu_);
        eof_ = true;
        cv_.notify_all();
    }
    if (!dir_.empty()) {
        std::error_code ec;
        // Done after the processes are reaped, because a running browser could still create files
        // in the folder.
        std::filesystem::remove_all(dir_, ec);
        if (ec) common::server_log().warn("browser: cannot remove {}: {}", dir_, ec.message());
    }
}

namespace {

// A missing key and a value that is not a string both give the empty string, so callers test for
// empty alone.
std::string text_of(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// The pointer leads into o and is valid only while o lives unchanged.
const json::object* object_of(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    return v && v->is_object() ? &v->get_object() : nullptr;
}

// Looks for the element once: null when absent, else [has attribute, text].
std::string probe_expression(const std::string& selector, const std::string& attribute) {
    // JSON quoting makes each value a JavaScript string literal, so a selector such as a[rel="x"]
    // cannot end the string early.
    std::string sel, att;
    common::append_json_text(sel, selector);
    common::append_json_text(att, attribute);
    return "(() => { const e = document.querySelector(" + sel + "); if (!e) return null; const v = e.getAttribute(" + att +
           "); return v === null ? [false, ''] : [true, v]; })()";
}

}  // namespace

// Gives the attribute's text, or an empty optional when the element exists without that attribute.
// An element still absent near the deadline is an error.
PageRead OpenAndReadAttribute(Browser& b, const std::string& url, const std::string& selector,
                              const std::string& attribute, Clock::time_point deadline) {
    using common::ErrorKind;
    auto fail = [](ErrorKind kind, std::string why) { return common::Error{kind, std::move(why)}; };
    auto browser_failure = [](const common::Error& e) { return common::Error{e.kind, "browser failure: " + e.message}; };
    auto target = b.Call("Target.createTarget", {{"url", "about:blank"}}, "", deadline);
    if (!target) return browser_failure(target.error());
    std::string target_id = text_of(*target, "targetId");
    // With flatten, messages for the page carry a sessionId field on the shared connection, which
    // is what Call writes and the event filter below compares.
    auto attached = b.Call("Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}}, "", deadline);
    if (!attached) return browser_failure(attached.error());
    std::string session = text_of(*attached, "sessionId");
    if (auto r = b.Call("Page.enable", {}, session, deadline); !r) return browser_failure(r.error());
    // Must precede the navigation, since the load event awaited below is reported only once this
    // is on.
    if (auto r = b.Call("Page.setLifecycleEventsEnabled", {{"enabled", true}}, session, deadline); !r)
        return browser_failure(r.error());

    // Taken before navigating: a fast page can report "load" before the answer to Page.navigate
    // has been handled, and a later mark would skip that event.
    std::uint64_t mark = b.EventMark();
    auto nav = b.Call("Page.navigate", {{"url", url}}, session, deadline);
    if (!nav) return browser_failure(nav.error());
    // A failed load, such as an unknown host, still gets a normal answer, with the reason in
    // errorText.
    if (auto err = text_of(*nav, "errorText"); !err.empty()) return fail(ErrorKind::refused, "page load error " + err);
    std::string frame_id = text_of(*nav, "frameId");
    std::string loader_id = text_of(*nav, "loaderId");

    // A new document has loaded when its frame reports "load" for this navigation's loader;
    // a navigation within the same document has no loader and is complete at once.
    if (!loader_id.empty()) {
        auto loaded = b.WaitEvent(
            mark,
            [&](const json::object& ev) {
                if (text_of(ev, "sessionId") != session) return false;
                const auto* p = object_of(ev, "params");
                if (!p) return false;
                std::string method = text_of(ev, "method");
                if (method == "Page.lifecycleEvent")
                    return text_of(*p, "name") == "load" && text_of(*p, "loaderId") == loader_id &&
                           text_of(*p, "frameId") == frame_id;
                return method == "Page.navigatedWithinDocument" && text_of(*p, "frameId") == frame_id;
            },
            deadline);
        if (!loaded) return fail(ErrorKind::transport, b.gone() ? "browser failure: browser has gone" : "page load timeout");
    }

    const std::string expr = probe_expression(selector, attribute);
    for (;;) {
        auto r = b.Call("Runtime.evaluate", {{"expression", expr}, {"returnByValue", true}}, session, deadline);
        if (r && !r->contains("exceptionDetails")) {
            const auto* res = object_of(*r, "result");
            const auto* value = res ? res->if_contains("value") : nullptr;
            // The probe gives null while the element is absent, which fails this test and leads to
            // another try. [true, "x"] returns "x", and [false, ""] returns the empty optional.
            if (value && value->is_array() && value->get_array().size() == 2) {
                const auto& pair = value->get_array();
                if (!(pair[0].is_bool() && pair[0].get_bool())) return std::optional<std::string>();
                return std::optional<std::string>(pair[1].is_string() ? std::string(pair[1].get_string()) : "");
            }
        } else if (b.gone()) {
            return fail(ErrorKind::transport, "browser failure: browser has gone");
        }
        // not there yet, or the page's context was replaced meanwhile: look again
        if (Clock::now() + 100ms >= deadline) return fail(ErrorKind::transport, "element not found");
        std::this_thread::sleep_for(100ms);
    }
}

}  // namespace outbound::browser
