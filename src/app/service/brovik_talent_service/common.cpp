/*
 * Shared helpers that lock a talent's row, work out its phone columns, check text lengths and
 * write error lines to stderr. The two database helpers run in the caller's transaction, which
 * must stay open for as long as the row lock is needed.
 */
#include "app/service/brovik_talent_service/common.hpp"

#include <unistd.h>

#include <cstdio>

#include "app/dao/brovik_talent_info.hpp"
#include "app/utils/list_filter.hpp"
#include "common/datetime.hpp"
#include "common/log.hpp"

namespace brovik_talent_service {

db::Result<bool> LockTalent(db::Tx& tx, const std::string& talent_id) {
    const auto& c = dao::BrovikTalentInfo.Columns;
    auto row = dao::BrovikTalentInfo.Ctx().Tx(tx).Fields(c.Id).Where(c.Id, talent_id).ForUpdate().One();
    if (!row.ok()) return row.status();
    // False means no such talent, which is not an error status; the caller has to check both.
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
        // Only the same number with a different unproven value keeps its proof; a changed number
        // or a missing row stores phone in both columns.
        keeps_proof = stored == phone && (*row)[c.UnprovenPhoneNumber].to_string() != stored;
    }
    return db::Map{{std::string(c.TalentPhoneNumber), phone},
                   {std::string(c.UnprovenPhoneNumber), keeps_proof ? std::string() : phone}};
}

std::string OverLimit(std::initializer_list<TextLimit> texts) {
    // Characters never outnumber bytes, so they are counted only when the bytes exceed the limit.
    for (const auto& t : texts)
        if (t.value.size() > t.max && utils::utf8_length(t.value) > t.max) return std::string(t.key) + " too long";
    return {};
}

void LogError(std::string_view label, std::string_view error) {
    const auto now = common::Timestamp::now();
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%04d/%02d/%02d %02d:%02d:%02d ", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    std::string line(prefix);
    line += label;
    line += ' ';
    line += error;
    line += '\n';
    // Written in one call, with the label and text already joined.
    common::write_fully(STDERR_FILENO, line);
}

}  // namespace brovik_talent_service
