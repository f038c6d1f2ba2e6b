#pragma once
// The short names of Boost.Asio and Boost.Beast that the listeners use.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <string>

namespace frame {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// The endpoint of a listening address of the configuration: "host:port" or "[v6]:port"
// (common::split_listen_address). Throws on anything else.
tcp::endpoint parse_address(const std::string& address);

}  // namespace frame
