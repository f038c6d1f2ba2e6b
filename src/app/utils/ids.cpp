#include "app/utils/ids.hpp"

#include <openssl/rand.h>

#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "common/datetime.hpp"
#include "common/random.hpp"

namespace utils {

namespace {

std::string tail(std::string_view s, size_t n) {
    return std::string(s.size() <= n ? s : s.substr(s.size() - n));
}

std::string padded(std::int64_t v, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
    return buf;
}

}  // namespace

std::string GetTalentId() {
    auto now = common::Timestamp::now();
    return "2" + padded(now.hour, 2) + padded(now.minute, 2) + padded(common::random_int(0, 9999), 4);
}

std::string GetTaskId(std::string_view project_id, std::string_view enterprise_id, std::string_view talent_id) {
    return tail(project_id, 2) + tail(enterprise_id, 1) + tail(talent_id, 2) + padded(common::random_int(0, 99999), 5);
}

std::string GetTeamId(std::string_view project_id, std::string_view selection_id, std::string_view talent_id) {
    std::string joined = std::string(project_id) + std::string(selection_id);
    return tail(joined, 3) + tail(talent_id, 2) + padded(common::random_int(0, 99999), 5);
}

// Digits straight from the CSPRNG (the payment uses them as order number and nonce): bytes
// below 250 give a digit each, the rest are drawn again so every digit is equally likely.
std::string GetRandomString(int length) {
    std::string out;
    if (length <= 0) return out;
    out.reserve(static_cast<size_t>(length));
    unsigned char buf[64];
    while (out.size() < static_cast<size_t>(length)) {
        if (RAND_bytes(buf, sizeof buf) != 1) throw std::runtime_error("random source failed");
        for (unsigned char b : buf) {
            if (b >= 250) continue;
            out.push_back(static_cast<char>('0' + b % 10));
            if (out.size() == static_cast<size_t>(length)) break;
        }
    }
    return out;
}


}  // namespace utils
