/*
 * Works out a request's client address from the peer and the forwarded list, and holds the rules
 * on which peers may name a client. The policy is built first from the configuration, which also
 * parses the trusted blocks; forwarded_client then asks those blocks about each address it
 * reaches. Blocks and addresses are compared in one 16-byte IPv6 form, while parsed addresses are
 * handed on unmapped, so an IPv4 address comes out the same whichever way it was written.
 */
#include "frame/client_address.hpp"

#include <boost/beast/core/string.hpp>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace frame {

namespace {

ip::address_v6::bytes_type as_v6_bytes(const ip::address& a) {
    if (a.is_v4()) return ip::make_address_v6(ip::v4_mapped, a.to_v4()).to_bytes();
    return a.to_v6().to_bytes();
}

std::optional<ip::address> read_address(std::string_view s) {
    boost::system::error_code ec;
    auto a = ip::make_address(std::string(s), ec);
    // An IPv6 address with a zone (fe80::1%2) is refused: the byte comparison in contains() would
    // ignore the zone.
    if (ec || (a.is_v6() && a.to_v6().scope_id() != 0)) return std::nullopt;
    return unmapped(a);
}

// One entry of X-Forwarded-For: "192.0.2.7", "192.0.2.7:51234", "2001:db8::1",
// "[2001:db8::1]" or "[2001:db8::1]:51234" (some proxies add the port).
std::optional<ip::address> forwarded_entry(std::string_view e) {
    if (e.empty()) return std::nullopt;
    if (e.front() == '[') {
        auto close = e.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view rest = e.substr(close + 1);
        // After the bracket comes either nothing or a colon and at least one digit. The port is
        // dropped, so its range is not checked.
        if (!rest.empty() && (rest.front() != ':' || rest.size() < 2 ||
                              rest.substr(1).find_first_not_of("0123456789") != std::string_view::npos))
            return std::nullopt;
        auto a = read_address(e.substr(1, close - 1));
        if (a && !a->is_v6()) return std::nullopt;
        return a;
    }
    // Two or more colons mean a bare IPv6 address, which falls through to the plain read at the
    // end.
    if (auto colon = e.find(':'); colon != std::string_view::npos && e.find(':', colon + 1) == std::string_view::npos) {
        // One colon: an IPv4 address with its port.
        std::string_view port = e.substr(colon + 1);
        if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        auto a = read_address(e.substr(0, colon));
        if (a && !a->is_v4()) return std::nullopt;
        return a;
    }
    return read_address(e);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

TrustedProxies::TrustedProxies(const std::vector<std::string>& blocks) {
    for (const auto& text : blocks) {
        auto bad = [&] { return std::invalid_argument("\"" + text + "\" is not an address or a CIDR block"); };
        std::string_view s = text;
        auto slash = s.find('/');
        auto a = read_address(s.substr(0, slash));
        if (!a) throw bad();
        const unsigned bits = a->is_v4() ? 32 : 128;
        unsigned prefix = bits;
        if (slash != std::string_view::npos) {
            std::string_view p = s.substr(slash + 1);
            // At most three characters, all digits, so the stoul below can neither throw nor
            // overflow.
            if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string_view::npos) throw bad();
            prefix = static_cast<unsigned>(std::stoul(std::string(p)));
            if (prefix > bits) throw bad();
        }
        blocks_.push_back({as_v6_bytes(*a), prefix + (a->is_v4() ? 96 : 0)});
    }
}

bool TrustedProxies::contains(const ip::address& a) const {
    const auto bytes = as_v6_bytes(a);
    for (const auto& b : blocks_) {
        unsigned full = b.prefix / 8, rest = b.prefix % 8;
        bool match = std::equal(bytes.begin(), bytes.begin() + full, b.net.begin());
        if (match && rest) {
            const unsigned char mask = static_cast<unsigned char>(0xFF << (8 - rest));
            match = (bytes[full] & mask) == (b.net[full] & mask);
        }
        if (match) return true;
    }
    return false;
}

ip::address unmapped(const ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, a.to_v6());
    return a;
}

std::string address_text(const ip::address& a) {
    if (a.is_v6()) return "[" + a.to_string() + "]";
    return a.to_string();
}

ip::address forwarded_client(const TrustedProxies& trusted, const ip::address& peer,
                             const std::vector<std::string_view>& values) {
    ip::address current = peer;
    if (!trusted.contains(current)) return current;
    for (auto field = values.rbegin(); field != values.rend(); ++field) {
        std::string_view list = *field;
        while (!list.empty()) {
            auto comma = list.rfind(',');
            std::string_view entry = trim(comma == std::string_view::npos ? list : list.substr(comma + 1));
            // Cuts off the entry just taken; without a comma the list becomes empty, which ends
            // the inner loop.
            list = comma == std::string_view::npos ? std::string_view() : list.substr(0, comma);
            if (entry.empty()) continue;  // an empty list element counts for nothing
            auto a = forwarded_entry(entry);
            if (!a) return current;
            current = *a;
            if (!trusted.contains(current)) return current;
        }
    }
    return current;
}

ClientAddressPolicy ClientAddressPolicy::from_config(const common::ServerConfig& cfg) {
    ClientAddressPolicy p;
    if (cfg.proxy_protocol == "required") p.proxy_required = true;
    else if (cfg.proxy_protocol != "off")
        throw std::runtime_error("configuration: server.proxy_protocol: \"" + cfg.proxy_protocol +
                                 "\" is neither \"off\" nor \"required\"");
    try {
        p.trusted = TrustedProxies(cfg.trusted_proxies);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(std::string("configuration: server.trusted_proxies: ") + e.what());
    }
    // The name is matched without regard to case, then stored in one fixed spelling.
    if (!cfg.forwarded_header.empty() && !boost::beast::iequals(cfg.forwarded_header, "X-Forwarded-For"))
        throw std::runtime_error("configuration: server.forwarded_header: \"" + cfg.forwarded_header +
                                 "\" is neither \"\" nor \"X-Forwarded-For\"");
    if (!cfg.forwarded_header.empty()) p.forwarded_header = "X-Forwarded-For";
    if ((p.proxy_required || !p.forwarded_header.empty()) && p.trusted.empty())
        throw std::runtime_error(
            "configuration: server.trusted_proxies is empty: no peer may send a PROXY header or X-Forwarded-For");
    return p;
}

}  // namespace frame
