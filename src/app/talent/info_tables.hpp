#pragma once
// The dictionary call: every info_ dictionary in one answer.
#include <optional>
#include <vector>

#include <boost/describe.hpp>

#include "app/model/dictionary.hpp"
#include "app/operation.hpp"

namespace talent {

// Every dictionary in one answer. A dictionary without rows stays absent (null).
struct InfoTables {
    std::optional<std::vector<model::InfoProductType>> ProductType;
    std::optional<std::vector<model::InfoTalentAgeBracket>> AgeBracket;
    std::optional<std::vector<model::InfoTalentSkilledArea>> SkilledArea;
    std::optional<std::vector<model::ThirdPlatform>> ThirdPlatform;
    std::optional<std::vector<model::InfoTaskStage>> TaskStage;
    std::optional<std::vector<model::InfoSectaskStage>> SecTaskStage;
    std::optional<std::vector<model::InfoBank>> Bank;
    std::optional<std::vector<model::InfoMessage>> MessageInfo;
};
BOOST_DESCRIBE_STRUCT(InfoTables, (),
                      (ProductType, AgeBracket, SkilledArea, ThirdPlatform, TaskStage, SecTaskStage, Bank, MessageInfo))

// GET /brovik/c/g/get-info-tables. Reads the dictionaries one after the other and stops at
// the first failed query. data = InfoTables.
app::Result<InfoTables> GetInfoTables();

}  // namespace talent
