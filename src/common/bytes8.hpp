#pragma once
// Tests on eight bytes at once (a 64-bit word read from a text): whether any of them is a
// given byte, or below 0x20. The scanners of texts to escape skip plain words with them.
#include <cstdint>

namespace common::bytes8 {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
constexpr std::uint64_t has_zero(std::uint64_t x) { return (x - kOnes) & ~x & kHighs; }
constexpr std::uint64_t has_byte(std::uint64_t x, unsigned char c) { return has_zero(x ^ (kOnes * c)); }
// Whether one of the 8 bytes of x is below 0x20 (the bytes of UTF-8 sequences are not).
constexpr std::uint64_t has_control(std::uint64_t x) { return (x - kOnes * 0x20) & ~x & kHighs; }

}  // namespace common::bytes8
