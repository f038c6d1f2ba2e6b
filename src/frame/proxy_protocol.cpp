/*
 * Recognises a PROXY header from the first bytes of a connection and extracts the client's address
 * and port. parse picks the version by its opening bytes and hands over to parse_v1 or parse_v2.
 * No state is kept between calls: after NeedMore the caller passes the whole accumulated text
 * again, and it is read afresh from the first byte. parse only returns a rejection; counting and
 * logging it takes a separate call to count_rejection, which shares one set of atomic counters
 * with the metrics collector.
 */
#include "frame/proxy_protocol.hpp"

#include <array>
#include <atomic>
#include <cstring>
#include <string>

#include "common/log.hpp"
#include "common/metrics.hpp"

namespace frame::proxy {

namespace {

using boost::asio::ip::address;
using boost::asio::ip::address_v4;
using boost::asio::ip::address_v6;

constexpr std::string_view kV1Prefix = "PROXY ";
// The length is given because the signature holds a NUL: built from the bare literal, the view
// would stop after the first four bytes.
constexpr std::string_view kV2Signature("\r\n\r\n\0\r\nQUIT\n", 12);

Parsed need_more() { return {}; }
Parsed rejected(Reject r) {
    Parsed p;
    p.state = Parsed::State::Rejected;
    p.reason = r;
    return p;
}
Parsed done(std::size_t length, std::optional<address> source = std::nullopt, std::uint16_t port = 0) {
    Parsed p;
    p.state = Parsed::State::Done;
    p.length = length;
    p.source = source;
    p.source_port = port;
    return p;
}

// Whether `bytes` is a beginning of `full` (or all of it and more).
bool starts_like(std::string_view bytes, std::string_view full) {
    // Only the common length is compared, so a header cut short still matches: "PRO" is like
    // "PROXY ", "PRX" is not. The caller must then check whether enough bytes came.
    std::size_t n = std::min(bytes.size(), full.size());
    return bytes.substr(0, n) == full.substr(0, n);
}

// A decimal port of one to five digits, 0..65535, without a leading zero (but "0").
std::optional<std::uint16_t> v1_port(std::string_view s) {
    // The limit of five digits also keeps the sum below from overflowing: it reaches 99999 at
    // most, and 65536 to 99999 are refused after the loop.
    if (s.empty() || s.size() > 5 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

std::optional<address> v1_address(std::string_view s, bool v6) {
    boost::system::error_code ec;
    std::string text(s);
    if (v6) {
        auto a = boost::asio::ip::make_address_v6(text, ec);
        // An address with a zone, such as "fe80::1%1", is refused: a zone has a meaning only on
        // the host that wrote it.
        if (ec || a.scope_id() != 0) return std::nullopt;
        return address(a);
    }
    auto a = boost::asio::ip::make_address_v4(text, ec);
    if (ec) return std::nullopt;
    return address(a);
}

// "PROXY TCP4 SRC DST SPORT DPORT" (the line without its CRLF), single spaces between.
Parsed parse_v1(std::string_view bytes) {
    std::size_t lf = bytes.substr(0, kMaxV1Line).find('\n');
    // The line feed must be among the first 107 bytes. With 40 bytes and none yet, more may come;
    // with 107 and none, no further byte could make the line valid.
    if (lf == std::string_view::npos) return bytes.size() >= kMaxV1Line ? rejected(Reject::TooLong) : need_more();
    if (lf == 0 || bytes[lf - 1] != '\r') return rejected(Reject::Malformed);
    const std::size_t length = lf + 1;
    // The subtraction cannot wrap: the bytes begin with the six of the prefix, which holds no CR,
    // so the CR found at lf - 1 is at index 6 or later.
    std::string_view line = bytes.substr(kV1Prefix.size(), lf - 1 - kV1Prefix.size());
    // An UNKNOWN line may carry anything after the word: none of it is read.
    if (line == "UNKNOWN" || line.starts_with("UNKNOWN ")) return done(length);
    std::array<std::string_view, 5> f{};
    std::size_t n = 0;
    while (true) {
        std::size_t sp = line.find(' ');
        // Tested before the store, so a sixth field is refused instead of written past the array.
        // Two spaces in a row give an empty field, which fails as an address or port.
        if (n == f.size()) return rejected(Reject::Malformed);
        f[n++] = line.substr(0, sp);
        if (sp == std::string_view::npos) break;
        line.remove_prefix(sp + 1);
    }
    if (f[0] != "TCP4" && f[0] != "TCP6") return rejected(Reject::Malformed);
    if (n != 5) return rejected(Reject::Malformed);
    bool v6 = f[0] == "TCP6";
    auto src = v1_address(f[1], v6);
    auto dst = v1_address(f[2], v6);
    auto sport = v1_port(f[3]);
    auto dport = v1_port(f[4]);
    // The destination is checked too, though only the source is returned: a line with one bad
    // field is refused whole.
    if (!src || !dst || !sport || !dport) return rejected(Reject::Malformed);
    return done(length, src, *sport);
}

// Network byte order, independent of the host's: the bytes 0x20 0x07 give 0x2007, which is 8199.
std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

Parsed parse_v2(std::string_view bytes) {
    if (bytes.size() < kV2HeadLength) return need_more();
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned version = b[12] >> 4, command = b[12] & 0xF;
    const unsigned family = b[13] >> 4, transport = b[13] & 0xF;
    const std::size_t len = be16(b + 14);
    // Judged from the head alone, before waiting for the rest, so a header that can never be
    // accepted is refused at its 16th byte. The bound on family also keeps the index into kBlock
    // in range.
    if (version != 2 || command > 1 || family > 3 || transport > 2) return rejected(Reject::Unsupported);
    if (len > kMaxV2Length) return rejected(Reject::TooLong);
    if (bytes.size() < kV2HeadLength + len) return need_more();
    const std::size_t length = kV2HeadLength + len;
    const unsigned char* body = b + kV2HeadLength;

    // The addresses' block by family (unspecified, IPv4, IPv6, UNIX), then the extensions.
    static constexpr std::size_t kBlock[] = {0, 12, 36, 216};
    // Both addresses, then both ports: 4 + 4 + 2 + 2 = 12 bytes for IPv4, 16 + 16 + 2 + 2 = 36 for
    // IPv6. UNIX has two paths of 108 bytes.
    const std::size_t block = kBlock[family];
    if (len < block) return rejected(Reject::Malformed);
    for (std::size_t at = block; at < len;) {
        if (len - at < 3) return rejected(Reject::Malformed);
        // One type byte, two length bytes, then the value. With len 20 and an IPv4 block, 8 bytes
        // remain: an extension declaring 5 takes 3 + 5 = 8 and ends the header exactly, while one
        // declaring 6 would pass the end and is refused.
        std::size_t tlv = 3 + be16(body + at + 1);
        if (tlv > len - at) return rejected(Reject::Malformed);
        at += tlv;
    }

    // LOCAL: the balancer speaks for itself. The unspecified and UNIX families name no
    // address of the internet.
    if (command == 0 || family == 0 || family == 3) return done(length);
    if (transport != 1) return rejected(Reject::Unsupported);  // a TCP connection carries a stream
    if (family == 1) {
        address_v4::bytes_type src;
        std::memcpy(src.data(), body, 4);
        // The source port follows both addresses: offset 4 + 4 = 8 here, 16 + 16 = 32 for IPv6.
        // The block check above guarantees that these bytes are there.
        return done(length, address(address_v4(src)), be16(body + 8));
    }
    address_v6::bytes_type src;
    std::memcpy(src.data(), body, 16);
    return done(length, address(address_v6(src)), be16(body + 32));
}

// Indexed by the value of Reject, as are the counters and kWhy: a new reason must take the same
// place in each, and kRejectReasons must grow with it.
constexpr std::array<std::string_view, kRejectReasons> kLabels = {
    "untrusted_peer", "missing", "malformed", "unsupported", "too_long", "incomplete", "timeout"};

std::array<std::atomic<std::uint64_t>, kRejectReasons>& rejections() {
    // Never destroyed: network threads may count until the process ends. The family is on
    // /metrics from the start, every reason at 0.
    static auto* counts = [] {
        auto* c = new std::array<std::atomic<std::uint64_t>, kRejectReasons>{};
        common::metrics::add_collector([c](std::string& out) {
            common::metrics::family(out, "talent_proxy_header_rejected_total", "counter",
                                    "Connections closed before their first request for their PROXY header, by reason.");
            for (std::size_t i = 0; i < kLabels.size(); ++i)
                out.append("talent_proxy_header_rejected_total{reason=\"")
                    .append(kLabels[i])
                    .append("\"} ")
                    .append(std::to_string((*c)[i].load(std::memory_order_relaxed)))
                    .append("\n");
        });
        return c;
    }();
    return *counts;
}

}  // namespace

std::string_view reject_label(Reject r) { return kLabels[static_cast<std::size_t>(r)]; }

Parsed parse(std::string_view bytes) {
    if (bytes.empty()) return need_more();
    // The two openings differ in their first byte, so the order of these tests does not matter. A
    // partial match waits; the first differing byte ends in Missing.
    if (starts_like(bytes, kV1Prefix)) return bytes.size() < kV1Prefix.size() ? need_more() : parse_v1(bytes);
    if (starts_like(bytes, kV2Signature))
        return bytes.size() < kV2Signature.size() ? need_more() : parse_v2(bytes);
    return rejected(Reject::Missing);
}

// The first call of rejections creates the counters and adds their collector; later calls find
// them made.
void register_metrics() { (void)rejections(); }

void count_rejection(Reject r, std::string_view peer) {
    static constexpr std::array<std::string_view, kRejectReasons> kWhy = {
        "not a trusted proxy",
        "no PROXY header",
        "malformed PROXY header",
        "PROXY header of an unknown version, command, family or transport",
        "PROXY header too long",
        "closed by the peer within its PROXY header",
        "PROXY header not whole within the read time-out"};
    // Relaxed order is enough: each counter stands alone and no other data is published through
    // it.
    rejections()[static_cast<std::size_t>(r)].fetch_add(1, std::memory_order_relaxed);
    common::server_log().warn("connection from {} closed before its first request: {} ({})", peer,
                              kWhy[static_cast<std::size_t>(r)], reject_label(r));
}

}  // namespace frame::proxy
