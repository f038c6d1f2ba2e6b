#pragma once
// Id makers. Random draws come from common/random (CSPRNG-seeded).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"

namespace utils {

// Digits drawn at the end of a talent id and of a task id (when every tail of that width is
// taken, FreeTailId draws one digit wider), and the widest tail it draws.
inline constexpr int kTalentIdTail = 4;
inline constexpr int kTaskIdTail = 5;
inline constexpr int kWidestIdTail = 9;

// "2" + hour + minute + 4 random digits: 9 characters.
std::string GetTalentId();
// last 2 of project id + last 1 of enterprise id + last 2 of talent id + 5 random digits.
std::string GetTaskId(std::string_view project_id, std::string_view enterprise_id, std::string_view talent_id);
// The part of a task id before its drawn digits.
std::string TaskIdPrefix(std::string_view project_id, std::string_view enterprise_id, std::string_view talent_id);
// prefix + `width` decimal digits (zero-padded): the id form whose tail is drawn.
std::string TailId(std::string_view prefix, std::int64_t tail, int width);

// An id prefix + tail that no row of `rows` holds in `column`, drawn at random among the free
// ones: of the tails `width` digits long while one is free, else of the tails one digit
// wider, and so on up to kWidestIdTail digits (one statement for each width looked at, a
// range of the column's index). The ids of a width are the ids of that length between the
// lowest and the highest tail. `rows` may be a query of a transaction, locking (ForUpdate)
// where a row inserted meanwhile must be seen.
db::Result<std::string> FreeTailId(const db::Query& rows, std::string_view column, std::string_view prefix,
                                   int width);
// last 3 of (project id + selection id) + last 2 of talent id + 5 random digits.
std::string GetTeamId(std::string_view project_id, std::string_view selection_id, std::string_view talent_id);
// length random decimal digits from the CSPRNG; "" for length <= 0.
std::string GetRandomString(int length);

}  // namespace utils
