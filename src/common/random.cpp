/*
 * Draws integers from a fast per-thread generator that is seeded from OpenSSL, and takes the bytes
 * for hex text straight from OpenSSL. The generator is thread-local, so drawing needs no lock.
 */
#include "common/random.hpp"

#include <openssl/rand.h>

#include <random>
#include <stdexcept>

namespace common {

namespace {

// Per-thread generator seeded from the CSPRNG; reseeded every 4096 draws.
std::mt19937_64& generator() {
    thread_local std::mt19937_64 gen;
    thread_local int uses = 0;
    if (uses-- <= 0) {
        std::uint64_t seed[4];
        if (RAND_bytes(reinterpret_cast<unsigned char*>(seed), sizeof seed) != 1) {
            // When OpenSSL gives no seed the system's random_device fills it, so random_int goes
            // on working where random_hex would throw.
            std::random_device rd;
            for (auto& s : seed) s = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
        }
        std::seed_seq seq{seed[0], seed[1], seed[2], seed[3]};
        gen.seed(seq);
        uses = 4096;
    }
    return gen;
}

}  // namespace

// lo must not be above hi, as the distribution requires.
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
        // High half first: byte 0xAF gives "af".
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

}  // namespace common
