/*
 * Binds the photo columns of a sketch to the table brovvik_sketch_photo.
 */
#pragma once
// Data-access object of the table brovvik_sketch_photo.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct BrovvikSketchPhotoColumns {
    std::string_view Id = "id";
    // The same name as in brovvik_sketch_info, whereas id exists only in this one of the two
    // tables.
    std::string_view SketchId = "sketch_id";
    std::string_view PhotoUrl = "photo_url";
    std::string_view PhotoUid = "photo_uid";
    std::string_view Symbol = "symbol";
    std::string_view CreateAt = "create_at";
};

inline const db::Dao<BrovvikSketchPhotoColumns> BrovvikSketchPhoto{"brovvik_sketch_photo"};

}  // namespace dao
