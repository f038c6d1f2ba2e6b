/*
 * Hashes a text with OpenSSL's one-shot EVP digest and writes the bytes as lower-case hex.
 */
#include "common/digest.hpp"

#include <openssl/evp.h>

namespace common {

std::string md5_hex(std::string_view text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), md, &len, EVP_md5(), nullptr) != 1) return {};
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        // High half first, so the byte 0x0a becomes "0a" with its leading zero kept.
        out.push_back(hex[md[i] >> 4]);
        out.push_back(hex[md[i] & 0xf]);
    }
    return out;
}

}  // namespace common
