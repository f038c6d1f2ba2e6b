#pragma once
// The snapshots of the talent's data that a task or a sales task stores at sign-up.
#include <exception>
#include <optional>
#include <string>

#include "app/operation.hpp"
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

// The snapshots a sign-up stores in its task row.
struct SignUpSnapshot {
    std::string platform;  // the platform account
    std::string personal;  // the talent's profile
    std::string address;   // the delivery address (empty when the sign-up has none)
};

// Makes them: the platform account, the profile and, when given, the delivery address. A
// failure is the sign-up's own: -7, -8 or -9 with its text.
template <class Account, class Person>
app::Result<SignUpSnapshot> MakeSignUpSnapshot(const Account& account, const Person& person, const db::Row* address) {
    SignUpSnapshot s;
    auto platform = EncodeSnap(account);
    if (!platform) return app::Fail(-7, "encode platform snap failed");
    auto personal = EncodeSnap(person);
    if (!personal) return app::Fail(-8, "encode talent info snap failed");
    s.platform = std::move(*platform);
    s.personal = std::move(*personal);
    if (address) {
        try {
            s.address = AddressSnap(*address);
        } catch (const std::exception&) {
            return app::Fail(-9, "encode delivery address snap failed");
        }
    }
    return app::Ok(std::move(s));
}

}  // namespace utils
