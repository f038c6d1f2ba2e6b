#pragma once
// The platform accounts of one talent on a set of platforms, in one statement (for lists
// that show each row's account).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/model/talent_tables.hpp"
#include "db/db.hpp"

namespace utils {

struct PlatformAccounts {
    std::vector<model::BrovikPlatformAccountInfo> rows;  // id, platform and nickname only
    // The talent's first account (lowest id) on each platform; points into rows.
    std::unordered_map<std::int64_t, const model::BrovikPlatformAccountInfo*> by_platform;
};

// Fills out (which must not be copied afterwards: by_platform points into rows).
db::Status LoadPlatformAccounts(const std::string& talent_id, const std::vector<std::int64_t>& platform_ids,
                                PlatformAccounts& out);

}  // namespace utils
