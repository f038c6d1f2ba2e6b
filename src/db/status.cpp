// Failures of the database: answered with a fixed text, logged in full.
#include <mysqld_error.h>

#include "common/log.hpp"
#include "db/db.hpp"

namespace db {

// The code is compared only on a failed status, so an ok one is never a duplicate whatever its
// code.
bool Status::duplicate_key() const { return !ok() && code_ == ER_DUP_ENTRY; }

Status Status::Failure(std::string detail, unsigned code) {
    // Code 0 means no server error number, so the number is left out of the log line.
    if (code) common::server_log().error("database error {}: {}", code, detail);
    else common::server_log().error("database error: {}", detail);
    // The detail is moved only after logging has read it.
    return UnloggedFailure(std::move(detail), code);
}

Status Status::UnloggedFailure(std::string detail, unsigned code) {
    Status s;
    s.kind_ = Kind::error;
    s.message_ = std::string(kDatabaseError);
    s.detail_ = std::move(detail);
    if (s.detail_.empty()) s.detail_ = s.message_;
    s.code_ = code;
    return s;
}

}  // namespace db
