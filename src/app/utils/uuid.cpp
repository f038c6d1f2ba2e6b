/*
 * Draws random numbers and strings, builds ids from them and parses decimal texts. random_int
 * draws from a per-thread generator, while random_hex and GetRandomString take bytes from OpenSSL
 * directly and throw when it fails. The id makers join the ends of given ids with a zero-padded
 * draw; they look nothing up, so uniqueness is for the caller to ensure.
 */
#include "app/utils/uuid.hpp"

#include <openssl/rand.h>

#include <charconv>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "common/datetime.hpp"

namespace utils {

namespace {

// Per-thread generator seeded from the CSPRNG; reseeded every 4096 draws.
std::mt19937_64& generator() {
    thread_local std::mt19937_64 gen;
    thread_local int uses = 0;
    // uses starts at 0, so a thread's first call seeds. Seeding sets it to 4096, the next 4096
    // calls count it down, and the call after those seeds again.
    if (uses-- <= 0) {
        std::uint64_t seed[4];
        if (RAND_bytes(reinterpret_cast<unsigned char*>(seed), sizeof seed) != 1) {
            // When OpenSSL delivers no bytes the seed comes from random_device, so drawing an id
            // goes on instead of failing.
            std::random_device rd;
            for (auto& s : seed) s = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
        }
        std::seed_seq seq{seed[0], seed[1], seed[2], seed[3]};
        gen.seed(seq);
        uses = 4096;
    }
    return gen;
}

// A text of n characters or fewer is returned whole, so an id made from a short part comes out
// shorter.
std::string tail(std::string_view s, size_t n) {
    return std::string(s.size() <= n ? s : s.substr(s.size() - n));
}

// width is a minimum: padded(42, 4) gives "0042", and a longer number keeps all its digits.
std::string padded(std::int64_t v, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
    return buf;
}

}  // namespace

// lo must not be greater than hi, as the distribution requires.
std::int64_t random_int(std::int64_t lo, std::int64_t hi) {
    std::uniform_int_distribution<std::int64_t> d(lo, hi);
    return d(generator());
}

std::string random_hex(std::size_t nbytes) {
    std::string raw(nbytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(nbytes)) != 1)
        throw std::runtime_error("random source failed");
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(nbytes * 2);
    for (unsigned char c : raw) {
        // The high half of the byte goes first: 0x3F gives "3f".
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

// At 09:05 a draw of 42 gives 2, 09, 05 and 0042: "209050042".
std::string getUuid::GetTalentId() const {
    auto now = common::Timestamp::now();
    return "2" + padded(now.hour, 2) + padded(now.minute, 2) + padded(random_int(0, 9999), 4);
}

std::string getUuid::GetTaskId(std::string_view project_id, std::string_view enterprise_id, std::string_view talent_id) const {
    return tail(project_id, 2) + tail(enterprise_id, 1) + tail(talent_id, 2) + padded(random_int(0, 99999), 5);
}

// Joining first lets the project id fill up a short selection id: "12" and "5" give "125".
std::string getUuid::GetTeamId(std::string_view project_id, std::string_view selection_id, std::string_view talent_id) const {
    std::string joined = std::string(project_id) + std::string(selection_id);
    return tail(joined, 3) + tail(talent_id, 2) + padded(random_int(0, 99999), 5);
}

// Digits straight from the CSPRNG (the payment uses them as order number and nonce): bytes
// below 250 give a digit each, the rest are drawn again so every digit is equally likely.
std::string getUuid::GetRandomString(int length) const {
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

std::vector<std::int64_t> typeTran::String2Int(const std::vector<std::string>& texts) const {
    std::vector<std::int64_t> out;
    out.reserve(texts.size());
    for (const auto& t : texts) {
        std::int64_t v = 0;
        const char* b = t.data();
        const char* e = b + t.size();
        if (b != e && *b == '+') ++b;  // a leading plus sign is part of a signed decimal
        auto r = std::from_chars(b, e, v);
        // The whole text must be a number that fits 64 bits: "12a" and "" give 0. Each text adds
        // one entry, so positions match the input.
        out.push_back(r.ec == std::errc() && r.ptr == e && b != e ? v : 0);
    }
    return out;
}

}  // namespace utils
