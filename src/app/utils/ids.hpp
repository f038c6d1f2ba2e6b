#pragma once
// Id makers. Random draws come from common/random (CSPRNG-seeded).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace utils {

// "2" + hour + minute + 4 random digits: 9 characters.
std::string GetTalentId();
// last 2 of project id + last 1 of enterprise id + last 2 of talent id + 5 random digits.
std::string GetTaskId(std::string_view project_id, std::string_view enterprise_id, std::string_view talent_id);
// last 3 of (project id + selection id) + last 2 of talent id + 5 random digits.
std::string GetTeamId(std::string_view project_id, std::string_view selection_id, std::string_view talent_id);
// length random decimal digits from the CSPRNG; "" for length <= 0.
std::string GetRandomString(int length);

}  // namespace utils
