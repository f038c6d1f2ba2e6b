/*
 * Supplies query code with the name of brovik_talent_delivery_address and its columns through one
 * shared const object.
 */
#pragma once
// Data-access object of the table brovik_talent_delivery_address.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct BrovikTalentDeliveryAddressColumns {
    std::string_view AddressId = "address_id";
    // The columns of brovik_talent_info include id but no talent_id, so this name does not fit a
    // condition on that table.
    std::string_view TalentId = "talent_id";
    std::string_view RegionCode = "region_code";
    std::string_view DetailAddr = "detail_addr";
    std::string_view PhoneNumber = "phone_number";
    std::string_view ReceiverName = "receiver_name";
    std::string_view DefaultTag = "default_tag";
};

inline const db::Dao<BrovikTalentDeliveryAddressColumns> BrovikTalentDeliveryAddress{"brovik_talent_delivery_address"};

}  // namespace dao
