/*
 * Connects the column names of brovvik_product_photo with its shared query object.
 */
#pragma once
// Data-access object of the table brovvik_product_photo.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct BrovvikProductPhotoColumns {
    std::string_view ProductPhotoId = "product_photo_id";
    std::string_view ProductId = "product_id";
    std::string_view Symbol = "symbol";
    std::string_view PhotoUrl = "photo_url";
    // A second photo column beside photo_url; brovvik_sketch_photo has the same pair, plus symbol.
    std::string_view PhotoUid = "photo_uid";
    std::string_view CreatedAt = "created_at";
};

inline const db::Dao<BrovvikProductPhotoColumns> BrovvikProductPhoto{"brovvik_product_photo"};

}  // namespace dao
