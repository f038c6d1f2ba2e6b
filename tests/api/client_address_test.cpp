// The client's own address behind a load balancer, over real connections from chosen
// loopback addresses (127.0.0.2 and 127.0.0.3 play the trusted proxies, 127.0.0.1 a client
// that reaches the instance directly):
//   - with proxy_protocol = "required", the PROXY header's source (versions 1 and 2, IPv4 and
//     IPv6) is the client for the DuplicateVerify key, the per-address SMS limit and the
//     access log; LOCAL keeps the proxy's own address;
//   - a peer that is not trusted, plain HTTP, a malformed, truncated, too long or unknown
//     header, and a header that never finishes: closed unanswered, one log line and the
//     metric talent_proxy_header_rejected_total{reason} each; a header split over several
//     TCP segments is read whole;
//   - X-Forwarded-For names the client only when a trusted proxy sends it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "harness.hpp"

using harness::Env;
using harness::k600;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kSent = R"({"code":1,"msg":"sendSmsCodeSuccess","data":null})";
const std::string kSig("\r\n\r\n\0\r\nQUIT\n", 12);

std::string be16(std::size_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string octets(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(static_cast<char>(c));
    return s;
}
// Version 2 headers: PROXY over TCP/IPv4 and TCP/IPv6 (destination and ports made up), LOCAL.
std::string v2_inet(std::initializer_list<int> src) {
    std::string body = octets(src) + octets({10, 0, 0, 5}) + be16(51234) + be16(8199);
    return kSig + octets({0x21, 0x11}) + be16(body.size()) + body;
}
std::string v2_inet6(const std::string& src16) {
    std::string body = src16 + std::string(15, '\0') + '\x01' + be16(51234) + be16(8199);
    return kSig + octets({0x21, 0x21}) + be16(body.size()) + body;
}
const std::string kV2Local = kSig + octets({0x20, 0x00, 0, 0});

// A TCP connection to 127.0.0.1:port from the loopback address `from`, without Nagle's
// delay (each send goes as a segment of its own) and with a 10 s bound on every read.
struct Conn {
    int fd = -1;
    Conn(const char* from, int port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in l{};
        l.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &l.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&l), sizeof l) != 0) throw std::runtime_error("bind to " + std::string(from));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Conn() { ::close(fd); }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    void send(const std::string& bytes) const { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // All that comes until the server closes (or 10 s pass without a byte).
    std::string read_all() const {
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
        return out;
    }
    // Whether the server has closed the connection (reads nothing more).
    bool closed_by_server() const {
        char c;
        return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0 || errno == ECONNRESET;
    }
    int local_port() const {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }
};

// One request on a new connection from `from`, after `preface` (a PROXY header or nothing):
// the whole answer as received ("" when the server closed without answering).
std::string exchange(const char* from, int port, const std::string& preface, const std::string& request) {
    Conn c(from, port);
    c.send(preface + request);
    return c.read_all();
}
std::string get(const std::string& target, const std::string& extra_headers = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: t\r\n" + extra_headers + "Connection: close\r\n\r\n";
}
std::string send_sms(const std::string& phone, const std::string& extra_headers = "") {
    std::string body = R"({"phone":")" + phone + R"("})";
    return "POST /brovik/c/p/send-sms-code HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n" + extra_headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}
std::string body_of(const std::string& answer) {
    auto at = answer.find("\r\n\r\n");
    return at == std::string::npos ? "" : answer.substr(at + 4);
}
std::string status_of(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

std::string new_phone() {
    std::string p = "166";
    for (char c : harness::random_hex(4)) p.push_back(static_cast<char>('0' + (c % 10)));  // 8 digits
    return p;
}

// An authenticated route's URI of its own (DuplicateVerify writes the URI and the client).
std::string probe_uri() { return "/brovik/c/t/g/is-login?probe=" + harness::random_hex(6); }

// The DuplicateVerify key of the URI and client was written: its value 1 within its second
// (on a machine too busy to look within it, only its absence shows, as nothing was written).
void expect_duplicate_key(const std::string& uri, const std::string& client, Clock::time_point sent) {
    auto value = Env::get().redis({"GET", uri + client});
    if (Clock::now() - sent < std::chrono::milliseconds(800)) {
        EXPECT_EQ(value, "1") << uri + client;
    }
}

// A server of the test's own, with its own log folder and admin listener.
struct Server {
    int port = 0, admin = 0;
    std::string log_dir;
    Server(const std::string& tag, const std::string& server_toml) {
        auto& env = Env::get();
        admin = harness::free_port();
        log_dir = env.tmp_dir() + "/logs-" + tag;
        port = env.start_extra_server("[server]\n" + server_toml + "[admin]\naddress = \"127.0.0.1:" +
                                          std::to_string(admin) + "\"\n[logger]\npath = \"" + log_dir + "\"\n",
                                      tag);
    }
    std::string log() const { return harness::read_file(log_dir + "/server.log"); }
    bool log_has(const std::string& text) const {
        return harness::wait_until([&] { return log().find(text) != std::string::npos; }, std::chrono::seconds(5));
    }
    long long rejected(const std::string& reason) const {
        std::string text = harness::http("GET", "/metrics", "", {}, admin).body;
        std::string name = "talent_proxy_header_rejected_total{reason=\"" + reason + "\"} ";
        auto at = text.find(name);
        return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + name.size());
    }
};

// Trusted proxies 127.0.0.2 and 127.0.0.3; a request must arrive within 1 s.
const Server& proxied() {
    static Server s("proxied", "proxy_protocol = \"required\"\ntrusted_proxies = [\"127.0.0.2/32\", \"127.0.0.3\"]\n"
                               "read_timeout_seconds = 1\n");
    return s;
}
// The same with a read deadline no busy machine reaches, for a header sent in pieces.
const Server& proxied_patient() {
    static Server s("proxied-patient", "proxy_protocol = \"required\"\ntrusted_proxies = [\"127.0.0.3\"]\n"
                                       "read_timeout_seconds = 30\n");
    return s;
}
// X-Forwarded-For from 127.0.0.2 and from the block 10.0.0.0/8.
const Server& forwarded() {
    static Server s("forwarded", "forwarded_header = \"X-Forwarded-For\"\ntrusted_proxies = [\"127.0.0.2\", \"10.0.0.0/8\"]\n");
    return s;
}

// The receive queue of the server's end of the connection from local port `client_port` is
// empty: the server has read everything sent so far.
bool server_read_all(int server_port, int client_port) {
    char local[8], remote[8];
    std::snprintf(local, sizeof local, ":%04X", server_port);
    std::snprintf(remote, sizeof remote, ":%04X", client_port);
    std::istringstream lines(harness::read_file("/proc/net/tcp"));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string slot, l, r, state, queues;
        f >> slot >> l >> r >> state >> queues;
        if (l.ends_with(local) && r.ends_with(remote)) return queues.substr(queues.find(':') + 1) == "00000000";
    }
    return false;
}

}  // namespace

TEST(ProxyProtocol, TheHeadersSourceIsTheClientForEverything) {
    auto& env = Env::get();
    const auto& s = proxied();

    // Version 1 from one proxy, version 2 from the other: each request is the client's.
    std::string uri1 = probe_uri();
    auto sent = Clock::now();
    std::string a = exchange("127.0.0.2", s.port, "PROXY TCP4 192.0.2.7 10.0.0.5 51234 8199\r\n", get(uri1));
    EXPECT_EQ(body_of(a), k600) << a;
    expect_duplicate_key(uri1, "192.0.2.7", sent);
    EXPECT_EQ(env.redis({"EXISTS", uri1 + "127.0.0.2"}), "0");

    std::string uri2 = probe_uri();
    sent = Clock::now();
    a = exchange("127.0.0.3", s.port, v2_inet({198, 51, 100, 23}), get(uri2));
    EXPECT_EQ(body_of(a), k600) << a;
    expect_duplicate_key(uri2, "198.51.100.23", sent);

    // IPv6 sources, written as the host part of "[host]:port".
    std::string uri3 = probe_uri();
    sent = Clock::now();
    a = exchange("127.0.0.2", s.port, "PROXY TCP6 2001:db8::7 2001:db8::5 51234 8199\r\n", get(uri3));
    EXPECT_EQ(body_of(a), k600) << a;
    expect_duplicate_key(uri3, "[2001:db8::7]", sent);
    std::string uri4 = probe_uri();
    sent = Clock::now();
    a = exchange("127.0.0.2", s.port, v2_inet6(octets({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xab, 0xcd})),
                 get(uri4));
    EXPECT_EQ(body_of(a), k600) << a;
    expect_duplicate_key(uri4, "[2001:db8::abcd]", sent);

    // LOCAL (a balancer's own check) and UNKNOWN name no client: the proxy is counted.
    std::string uri5 = probe_uri();
    sent = Clock::now();
    a = exchange("127.0.0.3", s.port, kV2Local, get(uri5));
    EXPECT_EQ(body_of(a), k600) << a;
    expect_duplicate_key(uri5, "127.0.0.3", sent);
    EXPECT_EQ(body_of(exchange("127.0.0.2", s.port, "PROXY UNKNOWN\r\n", get(probe_uri()))), k600);

    // The per-address SMS limit counts the client, and kept-alive requests after one header
    // are all that client's.
    std::string phone1 = new_phone(), phone2 = new_phone();
    env.redis({"DEL", "sms_limit:addr:203.0.113.44", "sms_limit:addr:127.0.0.2"});
    {
        Conn c("127.0.0.2", s.port);
        std::string keep = send_sms(phone1);
        keep.replace(keep.find("Connection: close"), 17, "Connection: keep-alive");
        c.send("PROXY TCP4 203.0.113.44 10.0.0.5 40000 8199\r\n" + keep + send_sms(phone2));
        std::string both = c.read_all();
        EXPECT_EQ(both.find(kSent) != std::string::npos && both.rfind(kSent) != both.find(kSent), true) << both;
    }
    EXPECT_EQ(env.redis({"GET", "sms_limit:addr:203.0.113.44"}), "2");
    EXPECT_EQ(env.redis({"EXISTS", "sms_limit:addr:127.0.0.2"}), "0");

    // The access log names each client.
    EXPECT_TRUE(s.log_has("192.0.2.7 \"GET /brovik/c/t/g/is-login\" 200")) << s.log();
    EXPECT_TRUE(s.log_has("198.51.100.23 \"GET /brovik/c/t/g/is-login\" 200"));
    EXPECT_TRUE(s.log_has("[2001:db8::7] \"GET /brovik/c/t/g/is-login\" 200"));
    EXPECT_TRUE(s.log_has("127.0.0.3 \"GET /brovik/c/t/g/is-login\" 200"));
    // (the log is written by its own thread: the second line may follow a moment later)
    auto sms_lines = [&] {
        auto log = s.log();
        std::size_t n = 0;
        for (auto at = log.find("203.0.113.44 \"POST /brovik/c/p/send-sms-code\" 200"); at != std::string::npos;
             at = log.find("203.0.113.44 \"POST /brovik/c/p/send-sms-code\" 200", at + 1))
            ++n;
        return n;
    };
    EXPECT_TRUE(harness::wait_until([&] { return sms_lines() >= 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(sms_lines(), 2u);
}

TEST(ProxyProtocol, APeerThatIsNotTrustedIsClosedUnanswered) {
    auto& env = Env::get();
    const auto& s = proxied();
    const long long before = s.rejected("untrusted_peer");
    env.redis({"DEL", "sms_limit:addr:192.0.2.99"});
    // A client straight at the instance, with a header that names another address.
    std::string uri = probe_uri();
    EXPECT_EQ(exchange("127.0.0.1", s.port, "PROXY TCP4 192.0.2.99 10.0.0.5 51234 8199\r\n", get(uri)), "");
    EXPECT_EQ(exchange("127.0.0.1", s.port, v2_inet({192, 0, 2, 99}), send_sms(new_phone())), "");
    EXPECT_EQ(env.redis({"EXISTS", uri + "192.0.2.99"}), "0");
    EXPECT_EQ(env.redis({"EXISTS", uri + "127.0.0.1"}), "0");
    EXPECT_EQ(env.redis({"EXISTS", "sms_limit:addr:192.0.2.99"}), "0");
    EXPECT_EQ(s.rejected("untrusted_peer"), before + 2);
    EXPECT_TRUE(s.log_has("connection from 127.0.0.1 closed before its first request: not a trusted proxy (untrusted_peer)"));

    // Without PROXY on the listener, the same bytes are no HTTP: 400, and nobody is believed.
    std::string plain = exchange("127.0.0.1", env.port(), "PROXY TCP4 192.0.2.99 10.0.0.5 51234 8199\r\n", get(uri));
    EXPECT_EQ(status_of(plain), "HTTP/1.1 400 Bad Request");
}

TEST(ProxyProtocol, HeadersThatAreNotWholeAndValidAreClosedUnanswered) {
    const auto& s = proxied();
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
        bool close_after = false;  // the proxy closes its sending side after the bytes
    } cases[] = {
        {"plain HTTP", "", "missing"},
        {"v1 with a bad address", "PROXY TCP4 192.0.2.300 10.0.0.5 51234 8199\r\n", "malformed"},
        {"v1 with LF alone", "PROXY TCP4 192.0.2.7 10.0.0.5 51234 8199\n", "malformed"},
        {"v1 without CRLF within 107 bytes", "PROXY UNKNOWN " + std::string(200, 'x'), "too_long"},
        {"v2 of an unknown family", kSig + octets({0x21, 0x51, 0, 12}) + std::string(12, '\1'), "unsupported"},
        {"v2 of an unknown command", kSig + octets({0x2F, 0x11, 0, 12}) + std::string(12, '\1'), "unsupported"},
        {"v2 declaring 513 bytes", kSig + octets({0x21, 0x11, 0x02, 0x01}) + std::string(513, '\0'), "too_long"},
        {"v2 with addresses longer than its length", kSig + octets({0x21, 0x21, 0, 12}) + std::string(12, '\1'),
         "malformed"},
        {"v1 truncated", "PROXY TCP4 192.0.2.7 10.0.", "incomplete", true},
        {"v2 truncated", v2_inet({192, 0, 2, 7}).substr(0, 20), "incomplete", true},
    };
    for (const auto& c : cases) {
        const long long before = s.rejected(c.reason);
        Conn conn("127.0.0.2", s.port);
        conn.send(c.bytes + (c.close_after ? "" : get(probe_uri())));
        if (c.close_after) ::shutdown(conn.fd, SHUT_WR);
        EXPECT_EQ(conn.read_all(), "") << c.what;
        EXPECT_TRUE(harness::wait_until([&] { return s.rejected(c.reason) == before + 1; }, std::chrono::seconds(5)))
            << c.what << ": " << s.rejected(c.reason) << " after " << before;
    }
    EXPECT_TRUE(s.log_has("connection from 127.0.0.2 closed before its first request: no PROXY header (missing)"));
    EXPECT_TRUE(s.log_has("(unsupported)"));
}

TEST(ProxyProtocol, AHeaderSplitOverSegmentsIsReadWhole) {
    const auto& s = proxied_patient();
    for (const std::string& header :
         {v2_inet({192, 0, 2, 61}), std::string("PROXY TCP4 192.0.2.61 10.0.0.5 51234 8199\r\n")}) {
        Conn c("127.0.0.3", s.port);
        // In pieces of 1, 11 and 5 bytes, each read by the server before the next is sent.
        std::size_t at = 0;
        for (std::size_t piece : {1, 11, 5}) {
            c.send(header.substr(at, piece));
            at += piece;
            EXPECT_TRUE(harness::wait_until([&] { return server_read_all(s.port, c.local_port()); }, std::chrono::seconds(5)));
            EXPECT_FALSE(c.closed_by_server()) << at;
        }
        std::string uri = probe_uri();
        auto sent = Clock::now();
        c.send(header.substr(at) + get(uri));
        std::string a = c.read_all();
        EXPECT_EQ(body_of(a), k600) << a;
        expect_duplicate_key(uri, "192.0.2.61", sent);
    }
    EXPECT_TRUE(s.log_has("192.0.2.61 \"GET /brovik/c/t/g/is-login\" 200"));
}

TEST(ProxyProtocol, AHeaderThatNeverFinishesIsClosedAtTheReadDeadline) {
    const auto& s = proxied();
    const long long before = s.rejected("timeout");
    Conn c("127.0.0.2", s.port);
    auto start = Clock::now();
    c.send("PROXY TCP4 192.0.2.7 ");
    EXPECT_EQ(c.read_all(), "");
    auto took = Clock::now() - start;
    // read_timeout_seconds = 1 here
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(harness::wait_until([&] { return s.rejected("timeout") == before + 1; }, std::chrono::seconds(5)));
    EXPECT_TRUE(s.log_has("PROXY header not whole within the read time-out (timeout)"));
}

TEST(ForwardedFor, OnlyATrustedPeerNamesTheClient) {
    auto& env = Env::get();
    const auto& s = forwarded();
    struct Case {
        const char* what;
        const char* from;
        std::string xff;  // header lines
        std::string client;
    } cases[] = {
        {"a client sends its own", "127.0.0.1", "X-Forwarded-For: 192.0.2.9\r\n", "127.0.0.1"},
        {"a trusted proxy names it", "127.0.0.2", "X-Forwarded-For: 198.51.100.1, 192.0.2.9\r\n", "192.0.2.9"},
        {"through two trusted proxies, in two fields", "127.0.0.2",
         "X-Forwarded-For: 198.51.100.1\r\nX-Forwarded-For: 192.0.2.9, 10.1.2.3\r\n", "192.0.2.9"},
        {"IPv6 with a port", "127.0.0.2", "X-Forwarded-For: [2001:db8::9]:443\r\n", "[2001:db8::9]"},
        {"no field", "127.0.0.2", "", "127.0.0.2"},
        {"not an address", "127.0.0.2", "X-Forwarded-For: unknown\r\n", "127.0.0.2"},
    };
    for (const auto& c : cases) {
        std::string uri = probe_uri();
        auto sent = Clock::now();
        std::string a = exchange(c.from, s.port, "", get(uri, c.xff));
        EXPECT_EQ(body_of(a), k600) << c.what << ": " << a;
        expect_duplicate_key(uri, c.client, sent);
    }
    // The per-address SMS limit: a client naming another address is counted as itself.
    env.redis({"DEL", "sms_limit:addr:127.0.0.1", "sms_limit:addr:192.0.2.19"});
    EXPECT_EQ(body_of(exchange("127.0.0.1", s.port, "", send_sms(new_phone(), "X-Forwarded-For: 192.0.2.19\r\n"))), kSent);
    EXPECT_EQ(env.redis({"GET", "sms_limit:addr:127.0.0.1"}), "1");
    EXPECT_EQ(env.redis({"EXISTS", "sms_limit:addr:192.0.2.19"}), "0");
    EXPECT_EQ(body_of(exchange("127.0.0.2", s.port, "", send_sms(new_phone(), "X-Forwarded-For: 192.0.2.19\r\n"))), kSent);
    EXPECT_EQ(env.redis({"GET", "sms_limit:addr:192.0.2.19"}), "1");
    EXPECT_TRUE(s.log_has("192.0.2.19 \"POST /brovik/c/p/send-sms-code\" 200"));
    EXPECT_TRUE(s.log_has("[2001:db8::9] \"GET /brovik/c/t/g/is-login\" 200"));

    // Where the header is not read (the default), nobody names the client.
    std::string uri = probe_uri();
    auto sent = Clock::now();
    EXPECT_EQ(body_of(exchange("127.0.0.2", env.port(), "", get(uri, "X-Forwarded-For: 192.0.2.9\r\n"))), k600);
    expect_duplicate_key(uri, "127.0.0.2", sent);
}
