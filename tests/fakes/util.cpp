// Helpers shared by the fake services.
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

#include "fakes.hpp"

namespace fakes {

// Gives the fake services their request parsing, JSON answers, digests and random text. Query
// strings and form bodies go through one parser, and both SHA-256 encoders start from one raw
// digest. A lookup that finds nothing gives an empty string or the caller's default instead of
// throwing, so handlers can test the result directly. Header lookup lowers the name it is given
// and leaves the stored keys as they are.
std::string Request::header(std::string_view name) const {
    std::string n(name);
    for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto it = headers.find(n);
    return it == headers.end() ? "" : it->second;
}

std::map<std::string, std::string> Request::query_params() const { return parse_urlencoded(query); }
std::map<std::string, std::string> Request::form() const { return parse_urlencoded(body); }

// Bad syntax is reported through ec instead of thrown, and valid JSON of another type, such as an
// array, gives nullopt too.
std::optional<boost::json::object> Request::json_object() const {
    boost::system::error_code ec;
    auto v = boost::json::parse(body, ec);
    if (ec || !v.is_object()) return std::nullopt;
    return v.get_object();
}

Response Response::json(const boost::json::value& v, int status) {
    Response r;
    r.status = status;
    r.body = boost::json::serialize(v);
    return r;
}

std::string Options::get(const std::string& name, const std::string& dflt) const {
    auto it = values.find(name);
    return it == values.end() ? dflt : it->second;
}

// Splits before decoding, so an encoded '&' or '=' stays inside its key or value. "a=1&&b&a=2"
// gives a = "2" and b = "": empty parts are skipped and a later duplicate wins.
std::map<std::string, std::string> parse_urlencoded(std::string_view s) {
    std::map<std::string, std::string> out;
    while (!s.empty()) {
        auto amp = s.find('&');
        auto part = s.substr(0, amp);
        auto eq = part.find('=');
        if (!part.empty()) {
            if (eq == std::string_view::npos) out[url_decode(part)] = "";
            else out[url_decode(part.substr(0, eq))] = url_decode(part.substr(eq + 1));
        }
        if (amp == std::string_view::npos) break;
        s.remove_prefix(amp + 1);
    }
    return out;
}

static std::string sha256_raw(std::string_view s) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
    return std::string(reinterpret_cast<char*>(d), sizeof d);
}

std::string sha256_hex(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : sha256_raw(s)) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

std::string sha256_base64(std::string_view s) {
    std::string raw = sha256_raw(s);
    // 32 digest bytes become 44 characters and a closing NUL, which fit in 64.
    unsigned char b64[64];
    int n = EVP_EncodeBlock(b64, reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
    return std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
}

std::string random_hex(std::size_t nbytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string raw(nbytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(nbytes)) != 1)
        throw std::runtime_error("RAND_bytes failed");
    std::string out;
    for (unsigned char c : raw) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

}  // namespace fakes
