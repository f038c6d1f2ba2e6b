#pragma once
// The client's own address, one per request, behind a load balancer too. It is the TCP
// peer's address, unless the peer is a trusted proxy that names the client: in a PROXY
// header at the start of the connection (server.proxy_protocol = "required"), or in the
// X-Forwarded-For header of each request (server.forwarded_header). Everything that keys on
// the client (the per-address SMS limit, the DuplicateVerify key, the access log) reads this
// address (Request::client_address()), never the socket's peer.
#include <boost/asio/ip/address.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "common/config.hpp"

namespace frame {

namespace ip = boost::asio::ip;

// CIDR blocks of the trusted proxies: "10.0.0.0/8", "2001:db8::/32", or a bare address (one
// host). An IPv4 block also holds the same addresses mapped into IPv6 (::ffff:10.1.2.3).
class TrustedProxies {
public:
    TrustedProxies() = default;
    // Throws std::invalid_argument naming the first entry that is not such a block.
    explicit TrustedProxies(const std::vector<std::string>& blocks);
    bool contains(const ip::address& a) const;
    bool empty() const { return blocks_.empty(); }

private:
    struct Block {
        ip::address_v6::bytes_type net;  // IPv4 blocks mapped into IPv6
        unsigned prefix;                 // bits of net that count (IPv4: 96 + its prefix)
    };
    std::vector<Block> blocks_;
};

// An IPv4 address mapped into IPv6 as the IPv4 address it is; any other as it is.
ip::address unmapped(const ip::address& a);
// The address as the system writes a client: "192.0.2.7", "[2001:db8::1]" (the host part of
// "host:port").
std::string address_text(const ip::address& a);

// The client of a request that came from `peer` with the X-Forwarded-For field values
// `values` (each a comma-separated list, in the order of the fields; every proxy appends the
// address it took the request from). Walking from the right: while the address reached is a
// trusted proxy, the entry before it is the one that proxy was talking to. The client is the
// first address that is not trusted; when every entry is trusted, the left-most one; when an
// entry is not an address, the last trusted one reached. From an untrusted peer the field
// is not read: the peer is the client.
ip::address forwarded_client(const TrustedProxies& trusted, const ip::address& peer,
                             const std::vector<std::string_view>& values);

// How the server finds the client's address, from [server] proxy_protocol, trusted_proxies
// and forwarded_header.
struct ClientAddressPolicy {
    bool proxy_required = false;   // every public connection: a trusted peer and a PROXY header
    TrustedProxies trusted;
    std::string forwarded_header;  // "" (not read) or "X-Forwarded-For"

    // Throws std::runtime_error ("configuration: server....") for a value that cannot work: an
    // unknown proxy_protocol or forwarded_header, an entry of trusted_proxies that is not a
    // block, and a PROXY header or forwarded header asked for with no proxy trusted.
    static ClientAddressPolicy from_config(const common::ServerConfig& cfg);
};

}  // namespace frame
