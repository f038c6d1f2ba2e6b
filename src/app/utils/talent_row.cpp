/*
 * Locks a talent's row and works out the phone columns to store in it; neither function updates
 * the row, so writing the returned map is left to the caller, in the same transaction.
 */
#include "app/utils/talent_row.hpp"

#include "app/dao/brovik_talent_info.hpp"

namespace utils {

db::Result<bool> LockTalent(db::Tx& tx, const std::string& talent_id) {
    const auto& c = dao::BrovikTalentInfo.Columns;
    auto row = dao::BrovikTalentInfo.Ctx().Tx(tx).Fields(c.Id).Where(c.Id, talent_id).ForUpdate().One();
    if (!row.ok()) return row.status();
    return !row->empty();
}

db::Result<db::Map> TypedPhoneColumns(db::Tx& tx, const std::string& talent_id, const std::string& phone) {
    const auto& c = dao::BrovikTalentInfo.Columns;
    auto row = dao::BrovikTalentInfo.Ctx()
                   .Tx(tx)
                   .Fields(c.TalentPhoneNumber, c.UnprovenPhoneNumber)
                   .Where(c.Id, talent_id)
                   .ForUpdate()
                   .One();
    if (!row.ok()) return row.status();
    bool keeps_proof = false;
    if (!row->empty()) {
        const std::string stored = (*row)[c.TalentPhoneNumber].to_string();
        // Proven means that the number is the stored one and unproven_phone_number does not hold
        // it as well; the unproven column is then emptied. A different number, or a talent without
        // a row, puts the phone in both columns.
        keeps_proof = stored == phone && (*row)[c.UnprovenPhoneNumber].to_string() != stored;
    }
    return db::Map{{std::string(c.TalentPhoneNumber), phone},
                   {std::string(c.UnprovenPhoneNumber), keeps_proof ? std::string() : phone}};
}

}  // namespace utils
