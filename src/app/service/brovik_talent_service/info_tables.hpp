#pragma once
// The dictionary call: every info_ dictionary in one answer.
#include "app/model/talent_http_result.hpp"

namespace brovik_talent_service {

// Reads the dictionaries one after the other and stops at the first failed query.
// data = model::InfoTables; a dictionary without rows is null.
model::TalentHttpResult GetInfoTables();

}  // namespace brovik_talent_service
