/*
 * Names brovvik_message_info and its columns for query code.
 */
#pragma once
// Data-access object of the table brovvik_message_info.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct BrovvikMessageInfoColumns {
    // Both id and message_id exist, so a lookup has to choose the right one.
    std::string_view Id = "id";
    std::string_view MessageId = "message_id";
    std::string_view MessageType = "message_type";
    std::string_view TalentId = "talent_id";
    std::string_view ProjectName = "project_name";
    std::string_view CreatedAt = "created_at";
    // Keep is_readed as spelt; project_info and brovvik_selection_info have is_read instead.
    std::string_view IsReaded = "is_readed";
    std::string_view IsDeleted = "is_deleted";
};

inline const db::Dao<BrovvikMessageInfoColumns> BrovvikMessageInfo{"brovvik_message_info"};

}  // namespace dao
