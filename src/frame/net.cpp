#include "frame/net.hpp"

namespace frame {

tcp::endpoint parse_address(const std::string& address) {
    auto colon = address.rfind(':');
    std::string host = colon == std::string::npos ? "0.0.0.0" : address.substr(0, colon);
    std::string port = colon == std::string::npos ? address : address.substr(colon + 1);
    if (host.empty()) host = "0.0.0.0";
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return {asio::ip::make_address(host), static_cast<unsigned short>(std::stoi(port))};
}

}  // namespace frame
