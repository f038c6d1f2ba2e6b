/*
 * Turns the text of a listening address into a Boost.Asio endpoint.
 */
#include "frame/net.hpp"

#include <stdexcept>

#include "common/config.hpp"

namespace frame {

tcp::endpoint parse_address(const std::string& address) {
    std::string host;
    unsigned short port = 0;
    if (!common::split_listen_address(address, host, port))
        throw std::runtime_error("\"" + address + "\" is not host:port with a port from 1 to 65535");
    // The host must be an IP literal: make_address throws rather than resolve a name.
    return {asio::ip::make_address(host), port};
}

}  // namespace frame
