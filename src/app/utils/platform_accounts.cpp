/*
 * Loads one talent's accounts on several platforms with a single query and indexes them by
 * platform.
 */
#include "app/utils/platform_accounts.hpp"

#include "app/dao/brovik_platform_account_info.hpp"

namespace utils {

db::Status LoadPlatformAccounts(const std::string& talent_id, const std::vector<std::int64_t>& platform_ids,
                                PlatformAccounts& out) {
    const auto& ac = dao::BrovikPlatformAccountInfo.Columns;
    // A reused out must lose its old index too, as its pointers refer to the rows dropped here.
    out.rows.clear();
    out.by_platform.clear();
    auto st = dao::BrovikPlatformAccountInfo.Ctx()
                  .Fields(ac.AccountId, ac.PlatformId, ac.PlatformNickname)
                  .Where("platform_id in (?) and talent_id = ?", platform_ids, talent_id)
                  .OrderAsc(ac.AccountId)
                  .Scan(out.rows);
    if (!st.ok()) return st;
    // Filled only once rows has stopped growing, since a reallocation would leave the pointers
    // dangling.
    for (const auto& a : out.rows) out.by_platform.emplace(a.platform_id, &a);  // the first one wins
    return st;
}

}  // namespace utils
