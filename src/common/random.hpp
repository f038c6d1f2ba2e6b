#pragma once
// Random values: ids, nonces and draws of digits.
#include <cstddef>
#include <cstdint>
#include <string>

namespace common {

// Uniform integer in [lo, hi] from a per-thread generator seeded from the CSPRNG.
std::int64_t random_int(std::int64_t lo, std::int64_t hi);
// n bytes from the CSPRNG as lower-case hex (2n characters). Throws when the source fails.
std::string random_hex(std::size_t nbytes);

}  // namespace common
