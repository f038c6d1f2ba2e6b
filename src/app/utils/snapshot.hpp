#pragma once
// The snapshots of the talent's data that a task or a sales task stores at sign-up.
#include <exception>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "db/db.hpp"

namespace utils {

// The delivery address as stored in a task: every column of the row under its name, keys
// in alphabetical order; "null" without a row.
std::string AddressSnap(const db::Row& row);

// A record (the platform account, the talent's profile) as JSON text; nullopt when it
// cannot be written.
template <class T>
std::optional<std::string> EncodeSnap(const T& v) {
    try {
        return common::serialize(common::to_json(v));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace utils
