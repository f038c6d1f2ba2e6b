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

// The endpoint of a listening address of the configuration: "host:port", "[v6]:port",
// ":port" or "port" (any host). Throws on a host or port that cannot be read.
tcp::endpoint parse_address(const std::string& address);

}  // namespace frame
