// The client's address behind a load balancer: the PROXY header reader (versions 1 and 2),
// the trusted proxies' blocks, X-Forwarded-For and the configuration of the three.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "frame/client_address.hpp"
#include "frame/proxy_protocol.hpp"

namespace {

using frame::proxy::Parsed;
using frame::proxy::Reject;
using State = Parsed::State;

// The embedded NUL would end a string built from the literal alone, so the length is given: CR LF
// CR LF, the NUL, CR LF, QUIT and LF make 12 bytes.
const std::string kSig("\r\n\r\n\0\r\nQUIT\n", 12);

// High byte first, as the header's numbers travel: 51234 is 200 * 256 + 34 and gives the bytes 200
// and 34. The value has to fit in 16 bits, since the cast to char drops whatever lies above.
std::string be16(std::size_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// A version 2 header: version and command byte, family and transport byte, then the body
// (its length is written from it unless given).
std::string v2(unsigned char ver_cmd, unsigned char fam, const std::string& body, std::optional<std::size_t> len = {}) {
    // The head is 12 + 2 + 2 = 16 bytes, so a whole header is 16 plus the body: 28 with kInet (12
    // bytes), 52 with kInet6 (36 bytes). Giving len makes the length field disagree with the body,
    // as in the row that announces 65535 bytes and carries none.
    return kSig + std::string{static_cast<char>(ver_cmd), static_cast<char>(fam)} + be16(len.value_or(body.size())) + body;
}
// The list is of int because a braced list of char rejects a constant such as 192 where char is
// signed. Zero bytes are kept like the others, which the IPv6 addresses need.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(static_cast<char>(c));
    return s;
}
// 192.0.2.7:51234 -> 10.0.0.5:8199
const std::string kInet = bytes({192, 0, 2, 7, 10, 0, 0, 5}) + be16(51234) + be16(8199);
// 2001:db8::7:51234 -> 2001:db8::5:8199
const std::string kInet6 = bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}) +
                           bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}) + be16(51234) + be16(8199);
// One type byte, two length bytes and n bytes of filler, 3 + n in all. The length field counts the
// filler alone, so tlv(0x04, 0) is a complete element of 3 bytes.
std::string tlv(int type, std::size_t n) { return std::string{static_cast<char>(type)} + be16(n) + std::string(n, 'x'); }

}  // namespace

// The limits are tried from both sides. In version 1, "PROXY UNKNOWN " is 14 bytes, so 91 more and
// the CRLF make 107, which passes, while 92 make 108, which is TooLong. In version 2, 12 bytes of
// addresses, 3 of TLV head and 497 of value make a body of 512, which passes; one byte more is
// refused.
TEST(ProxyHeader, ReadsEveryFormAndRefusesWhatIsNotOne) {
    const std::string http = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    struct Case {
        const char* what;
        std::string in;
        State state;
        // What follows the header is not counted: the v1 TCP4 row has a request behind its 42
        // bytes and still expects 42. The row with three TLVs is 16 + 12 for head and addresses,
        // then 5 + 3 + 23, so 59.
        std::size_t length = 0;       // Done: the header's bytes
        std::string source = "";      // Done: "" keeps the peer
        // A row that stops at State::Rejected therefore expects Malformed; a row with another
        // reason has to write out the length and the source before it.
        Reject reason = Reject::Malformed;
    } cases[] = {
        // version 1
        {"v1 TCP4", "PROXY TCP4 192.0.2.7 10.0.0.5 51234 8199\r\n" + http, State::Done, 42, "192.0.2.7"},
        {"v1 TCP6", "PROXY TCP6 2001:db8::7 2001:db8::5 51234 8199\r\n", State::Done, 47, "2001:db8::7"},
        {"v1 UNKNOWN with anything", "PROXY UNKNOWN whatever 1 2 3 4 5 6\r\n", State::Done, 36, ""},
        {"v1 UNKNOWN alone", "PROXY UNKNOWN\r\n", State::Done, 15, ""},
        {"v1 a beginning", "PROX", State::NeedMore},
        {"v1 without its CRLF yet", "PROXY TCP4 192.0.2.7 10.0.0.5 51234", State::NeedMore},
        {"v1 at the limit (107 with CRLF)", "PROXY UNKNOWN " + std::string(91, 'x') + "\r\n", State::Done, 107, ""},
        {"v1 no CRLF within 107", "PROXY UNKNOWN " + std::string(92, 'x') + "\r\n", State::Rejected, 0, "",
         Reject::TooLong},
        {"v1 LF alone", "PROXY TCP4 192.0.2.7 10.0.0.5 51234 8199\n", State::Rejected},
        {"v1 unknown protocol", "PROXY UDP4 192.0.2.7 10.0.0.5 51234 8199\r\n", State::Rejected},
        {"v1 IPv6 in TCP4", "PROXY TCP4 2001:db8::7 2001:db8::5 51234 8199\r\n", State::Rejected},
        {"v1 bad address", "PROXY TCP4 192.0.2.256 10.0.0.5 51234 8199\r\n", State::Rejected},
        {"v1 port past 65535", "PROXY TCP4 192.0.2.7 10.0.0.5 65536 8199\r\n", State::Rejected},
        {"v1 port with a leading zero", "PROXY TCP4 192.0.2.7 10.0.0.5 051234 8199\r\n", State::Rejected},
        {"v1 a field missing", "PROXY TCP4 192.0.2.7 10.0.0.5 51234\r\n", State::Rejected},
        {"v1 a field too many", "PROXY TCP4 192.0.2.7 10.0.0.5 51234 8199 1\r\n", State::Rejected},
        {"v1 two spaces", "PROXY TCP4  192.0.2.7 10.0.0.5 51234 8199\r\n", State::Rejected},
        {"v1 scoped IPv6", "PROXY TCP6 fe80::1%1 fe80::2 1 2\r\n", State::Rejected},
        // version 2
        {"v2 PROXY IPv4", v2(0x21, 0x11, kInet) + http, State::Done, 28, "192.0.2.7"},
        {"v2 PROXY IPv6", v2(0x21, 0x21, kInet6), State::Done, 52, "2001:db8::7"},
        {"v2 LOCAL keeps the peer", v2(0x20, 0x00, ""), State::Done, 16, ""},
        {"v2 LOCAL with addresses", v2(0x20, 0x11, kInet), State::Done, 28, ""},
        {"v2 unspecified family", v2(0x21, 0x00, ""), State::Done, 16, ""},
        {"v2 UNIX family", v2(0x21, 0x31, std::string(216, '\0')), State::Done, 232, ""},
        {"v2 TLVs skipped", v2(0x21, 0x11, kInet + tlv(0x01, 2) + tlv(0x04, 0) + tlv(0xE0, 20)), State::Done,
         28 + 5 + 3 + 23, "192.0.2.7"},
        {"v2 length at the limit", v2(0x21, 0x11, kInet + tlv(0xE0, 512 - 12 - 3)), State::Done, 16 + 512, "192.0.2.7"},
        {"v2 length past the limit", v2(0x21, 0x11, kInet + tlv(0xE0, 512 - 12 - 2)), State::Rejected, 0, "",
         Reject::TooLong},
        {"v2 length past the limit, told by the head alone", v2(0x21, 0x11, "", 65535), State::Rejected, 0, "",
         Reject::TooLong},
        {"v2 a beginning of the signature", kSig.substr(0, 7), State::NeedMore},
        {"v2 the head alone", v2(0x21, 0x11, kInet).substr(0, 16), State::NeedMore},
        {"v2 addresses cut short", v2(0x21, 0x11, kInet).substr(0, 27), State::NeedMore},
        {"v2 version 1 in a binary head", v2(0x11, 0x11, kInet), State::Rejected, 0, "", Reject::Unsupported},
        {"v2 unknown command", v2(0x22, 0x11, kInet), State::Rejected, 0, "", Reject::Unsupported},
        {"v2 unknown family", v2(0x21, 0x41, kInet), State::Rejected, 0, "", Reject::Unsupported},
        {"v2 unknown transport", v2(0x21, 0x13, kInet), State::Rejected, 0, "", Reject::Unsupported},
        {"v2 datagram transport", v2(0x21, 0x12, kInet), State::Rejected, 0, "", Reject::Unsupported},
        {"v2 length shorter than the addresses", v2(0x21, 0x21, kInet), State::Rejected},
        {"v2 TLV running past the length", v2(0x21, 0x11, kInet + bytes({0x01, 0, 9, 'a'})), State::Rejected},
        {"v2 TLV cut in its head", v2(0x21, 0x11, kInet + bytes({0x01, 0})), State::Rejected},
        // neither
        {"plain HTTP", http, State::Rejected, 0, "", Reject::Missing},
        {"PUT looks like PROXY at first", "PUT / HTTP/1.1\r\n", State::Rejected, 0, "", Reject::Missing},
        {"a signature gone wrong", kSig.substr(0, 5) + "X", State::Rejected, 0, "", Reject::Missing},
        {"nothing yet", "", State::NeedMore},
    };
    for (const auto& c : cases) {
        auto p = frame::proxy::parse(c.in);
        // A wrong state ends the test here, because length, source and reason mean something only
        // in the state they belong to. A NeedMore row has nothing further to compare.
        ASSERT_EQ(p.state, c.state) << c.what;
        if (c.state == State::Done) {
            EXPECT_EQ(p.length, c.length) << c.what;
            EXPECT_EQ(p.source ? p.source->to_string() : "", c.source) << c.what;
            // Each row with a source uses 51234 as its source port and 8199 as the destination's,
            // so one constant serves and a reader that mixed up the two ports would fail. Rows
            // that keep the peer have no source and no port to check.
            if (p.source) {
                EXPECT_EQ(p.source_port, 51234) << c.what;
            }
        }
        if (c.state == State::Rejected) {
            EXPECT_EQ(p.reason, c.reason) << c.what << ": " << frame::proxy::reject_label(p.reason);
        }
    }
}

// The two headers are 47 and 52 + 13 = 65 bytes long. The cuts run from the empty input to the
// header without its last byte, which in version 1 leaves a CR still waiting for its LF. The TLV
// in the second header puts cuts inside its head and its value too.
TEST(ProxyHeader, EveryCutOfAValidHeaderAsksForMore) {
    // However the bytes arrive, a beginning is never taken for a whole header or refused.
    for (const std::string& whole : {std::string("PROXY TCP6 2001:db8::7 2001:db8::5 51234 8199\r\n"),
                                     v2(0x21, 0x21, kInet6 + tlv(0x02, 10))})
        for (std::size_t n = 0; n < whole.size(); ++n)
            EXPECT_EQ(frame::proxy::parse(whole.substr(0, n)).state, State::NeedMore) << n << " of " << whole.size();
}

TEST(TrustedProxies, BlocksOfBothFamilies) {
    namespace ip = boost::asio::ip;
    frame::TrustedProxies t({"10.0.0.0/8", "192.0.2.7", "2001:db8:1::/48", "172.16.0.0/12", "::1"});
    struct Case {
        const char* a;
        bool in;
    } cases[] = {{"10.255.1.2", true},   {"11.0.0.1", false},          {"192.0.2.7", true},
                 {"192.0.2.8", false},   {"::ffff:10.1.2.3", true},    {"2001:db8:1:ffff::1", true},
                 {"2001:db8:2::1", false}, {"172.31.255.255", true},   {"172.32.0.0", false},
                 {"::1", true},          {"::2", false},               {"::a00:1", false}};
    for (const auto& c : cases) EXPECT_EQ(t.contains(ip::make_address(c.a)), c.in) << c.a;
    // The families are kept apart: a prefix of 0 takes in the whole of IPv4 and still no IPv6
    // address.
    EXPECT_TRUE(frame::TrustedProxies({"0.0.0.0/0"}).contains(ip::make_address("203.0.113.1")));
    EXPECT_FALSE(frame::TrustedProxies({"0.0.0.0/0"}).contains(ip::make_address("2001:db8::1")));
    EXPECT_TRUE(frame::TrustedProxies().empty());
    // The prefix may not exceed the address's own bits (32 or 128), has to be there once a slash
    // is written, and must be digits to the end. Short addresses, host names and scoped addresses
    // are refused as well, by an exception rather than by leaving the entry out.
    for (const char* bad : {"10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0/8", "example.org", "10.0.0.0/8x", "fe80::1%1", ""})
        EXPECT_THROW(frame::TrustedProxies({bad}), std::invalid_argument) << bad;
}

TEST(ForwardedFor, TheRightMostAddressThatIsNotATrustedProxy) {
    namespace ip = boost::asio::ip;
    frame::TrustedProxies t({"10.0.0.0/8", "2001:db8:f::/48"});
    struct Case {
        const char* what;
        std::string peer;
        // One element per header field. The fields are read as a single list, so the right-most
        // entry is the last one of the last field.
        std::vector<std::string_view> values;
        std::string client;
    } cases[] = {
        {"one proxy", "10.0.0.2", {"192.0.2.7"}, "192.0.2.7"},
        {"what the client wrote itself is left of its own address", "10.0.0.2", {"198.51.100.9, 192.0.2.7"}, "192.0.2.7"},
        {"two proxies", "10.0.0.2", {"198.51.100.9, 192.0.2.7, 10.0.0.3"}, "192.0.2.7"},
        {"several fields in order", "10.0.0.2", {"198.51.100.9", "192.0.2.7,10.0.0.3"}, "192.0.2.7"},
        {"every entry trusted: the left-most", "10.0.0.2", {"10.0.0.9, 10.0.0.3"}, "10.0.0.9"},
        {"no field: the peer", "10.0.0.2", {}, "10.0.0.2"},
        {"an entry that is no address: the last trusted one", "10.0.0.2", {"192.0.2.7, unknown, 10.0.0.3"}, "10.0.0.3"},
        {"ports and IPv6", "10.0.0.2", {"192.0.2.7:5000, [2001:db8::7]:443"}, "2001:db8::7"},
        {"bare IPv6 behind an IPv6 proxy", "10.0.0.2", {"2001:db8::7, 2001:db8:f::1"}, "2001:db8::7"},
        {"IPv4 mapped into IPv6 is IPv4", "10.0.0.2", {"::ffff:192.0.2.7"}, "192.0.2.7"},
        {"empty elements count for nothing", "10.0.0.2", {"192.0.2.7,, ,"}, "192.0.2.7"},
        {"bracketed IPv4 is no address", "10.0.0.2", {"[192.0.2.7]"}, "10.0.0.2"},
        {"untrusted peer: not read", "203.0.113.5", {"192.0.2.7"}, "203.0.113.5"},
    };
    for (const auto& c : cases) {
        auto got = frame::forwarded_client(t, ip::make_address(c.peer), c.values);
        EXPECT_EQ(got.to_string(), c.client) << c.what;
    }
    // IPv6 is written in brackets and IPv4 bare; a mapped address gets its IPv4 text only after
    // unmapped().
    EXPECT_EQ(frame::address_text(ip::make_address("2001:db8::7")), "[2001:db8::7]");
    EXPECT_EQ(frame::address_text(frame::unmapped(ip::make_address("::ffff:192.0.2.7"))), "192.0.2.7");
}

TEST(ClientAddressPolicy, RefusesValuesThatCannotWork) {
    auto policy = [](std::string pp, std::vector<std::string> trusted, std::string fwd) {
        common::ServerConfig c;
        c.proxy_protocol = std::move(pp);
        c.trusted_proxies = std::move(trusted);
        c.forwarded_header = std::move(fwd);
        // from_config does the checking, so the rows below differ only in the three values set
        // here.
        return frame::ClientAddressPolicy::from_config(c);
    };
    EXPECT_FALSE(policy("off", {}, "").proxy_required);
    EXPECT_TRUE(policy("required", {"127.0.0.1"}, "").proxy_required);
    // The header's name is accepted in any case and kept in its usual spelling.
    EXPECT_EQ(policy("off", {"127.0.0.1"}, "x-forwarded-for").forwarded_header, "X-Forwarded-For");
    // In order: an unknown mode, a required PROXY header without trusted proxies, a forwarded
    // header without them, a header that is not supported, and a block with a prefix past 32. The
    // last must arrive as runtime_error although TrustedProxies throws invalid_argument, which is
    // a logic_error, so from_config has to translate it.
    for (auto [pp, trusted, fwd] : {std::tuple{"on", std::vector<std::string>{"127.0.0.1"}, ""},
                                    std::tuple{"required", std::vector<std::string>{}, ""},
                                    std::tuple{"off", std::vector<std::string>{}, "X-Forwarded-For"},
                                    std::tuple{"off", std::vector<std::string>{"127.0.0.1"}, "X-Real-IP"},
                                    std::tuple{"off", std::vector<std::string>{"127.0.0.1/40"}, ""}})
        EXPECT_THROW(policy(pp, trusted, fwd), std::runtime_error) << pp << " " << fwd;
}
