#pragma once
// The answer of a transaction's step that refused or failed. refuse() keeps it and gives the
// failed Status on which the transaction rolls back; the operation then answers what was
// kept. A transaction run again after a conflict starts afresh with clear().
#include <cstdint>
#include <string>
#include <utility>

#include "app/operation.hpp"
#include "common/expected.hpp"
#include "db/db.hpp"

namespace utils {

class StepAnswer {
public:
    void clear() { answer_ = {}; }
    db::Status refuse(common::Error e) {
        db::Status st = db::Status::Error(e.message);
        answer_ = std::move(e);
        return st;
    }
    db::Status refuse(std::int64_t code, std::string msg) { return refuse(app::Fail(code, std::move(msg))); }
    // Success, or the answer kept.
    const common::Expected<>& answer() const { return answer_; }

private:
    common::Expected<> answer_;
};

}  // namespace utils
