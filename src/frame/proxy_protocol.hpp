#pragma once
// The PROXY protocol header (versions 1 and 2) that a load balancer in front of the server
// (HAProxy's send-proxy / send-proxy-v2, nginx, Envoy, the cloud balancers) sends first on
// each connection it opens to an instance, naming the client's own address. The reader is a
// pure function over the bytes received so far: it says whether they hold a whole header
// (and how long it is), need more bytes, or can never become a valid header.
//
// Version 1 is one text line, at most 107 bytes with its CRLF:
//   "PROXY TCP4 192.0.2.7 10.0.0.5 51234 8199\r\n", "PROXY TCP6 ...", "PROXY UNKNOWN ...\r\n".
// Version 2 is a 16-byte binary head (the 12-byte signature, version and command, family and
// transport, the length of what follows) and that many bytes: the addresses, then
// type-length-value extensions, which are skipped. A LOCAL command (a balancer's own health
// check), an UNKNOWN line and the unspecified or UNIX families name no client: the
// connection's peer stays the client.
#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace frame::proxy {

// Why a connection was closed before its first request.
enum class Reject {
    UntrustedPeer,  // the peer is not a trusted proxy
    Missing,        // the first bytes are not a PROXY header (plain HTTP, say)
    Malformed,      // a header with a wrong field, address, port or length
    Unsupported,    // a version 2 header of an unknown version, command, family or transport
    TooLong,        // a version 1 line without CRLF within 107 bytes, or a version 2 header
                    // declaring more than kMaxV2Length bytes after its head
    Incomplete,     // the peer closed the connection before the header was whole
    Timeout,        // the header was not whole within the read time-out
};
inline constexpr int kRejectReasons = 7;
// The word of a reason, as the metric's label and the log line name it.
std::string_view reject_label(Reject r);

inline constexpr std::size_t kMaxV1Line = 107;     // with its CRLF
inline constexpr std::size_t kV2HeadLength = 16;   // signature, version and command, family, length
inline constexpr std::size_t kMaxV2Length = 512;   // addresses and a few extensions

struct Parsed {
    enum class State { NeedMore, Done, Rejected };
    State state = State::NeedMore;
    std::size_t length = 0;                          // Done: bytes of the header, to be consumed
    std::optional<boost::asio::ip::address> source;  // Done: the client; none: keep the peer
    std::uint16_t source_port = 0;
    Reject reason = Reject::Malformed;               // Rejected: why
};

// Reads a header at the start of `bytes` (everything received on the connection so far).
Parsed parse(std::string_view bytes);

// Puts talent_proxy_header_rejected_total on /metrics (every reason at 0) before the first
// rejection.
void register_metrics();

// One rejected connection: counted in talent_proxy_header_rejected_total{reason} (on
// /metrics) and written to the server log with the peer's address.
void count_rejection(Reject r, std::string_view peer);

}  // namespace frame::proxy
