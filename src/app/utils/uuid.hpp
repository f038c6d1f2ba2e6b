#pragma once
// Id makers and small conversions. Random draws come from a CSPRNG-seeded generator.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace utils {

struct getUuid {
    // "2" + hour + minute + 4 random digits: 9 characters.
    std::string GetTalentId() const;
    // last 2 of project id + last 1 of enterprise id + last 2 of talent id + 5 random digits.
    std::string GetTaskId(std::string_view project_id, std::string_view enterprise_id, std::string_view talent_id) const;
    // last 3 of (project id + selection id) + last 2 of talent id + 5 random digits.
    std::string GetTeamId(std::string_view project_id, std::string_view selection_id, std::string_view talent_id) const;
    // length random decimal digits from the CSPRNG; "" for length <= 0.
    std::string GetRandomString(int length) const;
};

struct typeTran {
    // Each text as a signed decimal integer; a text that is not a number becomes 0.
    std::vector<std::int64_t> String2Int(const std::vector<std::string>& texts) const;
};

inline constexpr getUuid GetUuid{};
inline constexpr typeTran TypeTran{};

// Uniform integer in [lo, hi] from a per-thread generator seeded from the CSPRNG.
std::int64_t random_int(std::int64_t lo, std::int64_t hi);
// n bytes from the CSPRNG as lower-case hex (2n characters).
std::string random_hex(std::size_t nbytes);

}  // namespace utils
