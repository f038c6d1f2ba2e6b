#pragma once
// Data-access object of the table info_bank.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct InfoBankColumns {
    std::string_view Id = "id";
    std::string_view Name = "name";
};

inline const db::Dao<InfoBankColumns> InfoBank{"info_bank"};

}  // namespace dao
