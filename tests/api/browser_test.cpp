// A web page on another origin calls the API with the Token and session headers, in a real
// headless Chromium: the browser's CORS preflight must let the session header through.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "harness.hpp"

using harness::Env;
using harness::kLoggedIn;

namespace {

const char* kBrowser = "/usr/lib/chromium/chromium-headless-shell";

// Serves one HTML page on a port of its own (the page's origin) until destroyed.
class PageServer {
public:
    explicit PageServer(std::string html) : html_(std::move(html)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~PageServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    void serve() {
        while (!stop_) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[8192];
            std::string req;
            ssize_t n;
            while (req.find("\r\n\r\n") == std::string::npos && (n = ::recv(c, buf, sizeof buf, 0)) > 0)
                req.append(buf, static_cast<size_t>(n));
            bool page = req.rfind("GET / ", 0) == 0;
            std::string body = page ? html_ : "not found";
            std::string res = std::string(page ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                              "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            ::send(c, res.data(), res.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }
    std::string html_;
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The page: calls is-login on the server with the token and the session id in a header of
// the given name, and writes what it got into the document.
std::string page(int server_port, const std::string& header, const std::string& session, const std::string& token) {
    return "<!doctype html><html><body><pre id=\"out\">waiting</pre><script>\n"
           "fetch('http://127.0.0.1:" + std::to_string(server_port) + "/brovik/c/t/g/is-login', "
           "{headers: {'Token': '" + token + "', '" + header + "': '" + session + "'}})\n"
           "  .then(r => r.text())\n"
           "  .then(t => { document.getElementById('out').textContent = 'ANSWER:' + t + ':END'; })\n"
           "  .catch(e => { document.getElementById('out').textContent = 'FAILED:' + e + ':END'; });\n"
           "</script></body></html>";
}

// Loads the page in headless Chromium, lets its scripts and requests finish, and returns the
// document as the browser holds it then.
std::string load_in_browser(int page_port, const std::string& dir) {
    std::filesystem::create_directories(dir);
    std::string out = dir + "/dom.html";
    int pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open((dir + "/browser.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(err, 2);
        ::setenv("HOME", dir.c_str(), 1);
        ::setenv("TMPDIR", dir.c_str(), 1);
        std::string udd = "--user-data-dir=" + dir + "/profile";
        std::string url = "http://127.0.0.1:" + std::to_string(page_port) + "/";
        ::execl(kBrowser, kBrowser, "--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-extensions", udd.c_str(), "--virtual-time-budget=20000", "--dump-dom", url.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The load is bounded: a browser that hangs is killed with its whole group.
    int status = 0;
    if (!harness::wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60),
                             std::chrono::milliseconds(100))) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return harness::read_file(out);
}

std::string result_of(const std::string& dom) {
    auto from = dom.find("id=\"out\">");
    if (from == std::string::npos) return "no document: " + dom;
    from += 9;
    auto to = dom.find("</pre>", from);
    return dom.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

}  // namespace

TEST(Browser, PageOnAnotherOriginCarriesTheSessionHeader) {
    auto& env = Env::get();
    ASSERT_TRUE(std::filesystem::exists(kBrowser)) << "scripts/setup installs chromium-headless-shell";
    auto login = env.login("212360001");
    const std::string server = "[server]\nworkers = 4\n";

    // The session header named as by default (a unit test checks the default) is one the
    // CORS allow-list admits.
    int port = env.start_extra_server(server + "session_id_name = \"session\"\n", "browser-default");
    {
        PageServer p(page(port, "session", login.session, login.token));
        std::string got = result_of(load_in_browser(p.port(), env.tmp_dir() + "/browser-default"));
        EXPECT_EQ(got, "ANSWER:" + kLoggedIn + ":END");
    }
    env.stop_extra(port);
    // The preflight went through the CORS middleware before the call itself.
    EXPECT_NE(env.log_text().find("\"OPTIONS /brovik/c/t/g/is-login\" 200"), std::string::npos);

    // A header name outside the allow-list: the browser refuses the call after its preflight,
    // and the page never reaches the API.
    port = env.start_extra_server(server + "session_id_name = \"brovik_session\"\n", "browser-other-name");
    {
        PageServer p(page(port, "brovik_session", login.session, login.token));
        std::string got = result_of(load_in_browser(p.port(), env.tmp_dir() + "/browser-other-name"));
        EXPECT_EQ(got.rfind("FAILED:", 0), 0u) << got;
    }
    env.stop_extra(port);
}
