/*
 * Makes ids from a prefix and a tail of digits padded with zeros. Most functions draw the tail at
 * random without reading the database; FreeTailId reads the ids that share a prefix and draws
 * among the unused tails. TaskIdPrefix and TailId compose an id in the same shape as GetTaskId, so
 * both ways give matching task ids. GetRandomString stands apart and takes its digits from
 * OpenSSL.
 */
#include "app/utils/ids.hpp"

#include <openssl/rand.h>

#include <charconv>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "common/datetime.hpp"
#include "common/random.hpp"

namespace utils {

namespace {

// The last n characters, or the whole text when it is shorter, so ids built from short parts come
// out shorter.
std::string tail(std::string_view s, size_t n) {
    return std::string(s.size() <= n ? s : s.substr(s.size() - n));
}

// width is a minimum: 7 at width 4 gives 0007, while 12345 at width 4 keeps its five digits.
std::string padded(std::int64_t v, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
    return buf;
}

}  // namespace

std::string GetTalentId() {
    auto now = common::Timestamp::now();
    return "2" + padded(now.hour, 2) + padded(now.minute, 2) + padded(common::random_int(0, 9999), kTalentIdTail);
}

// Project 1234, enterprise 56 and talent 20905 give 34605.
std::string TaskIdPrefix(std::string_view project_id, std::string_view enterprise_id, std::string_view talent_id) {
    return tail(project_id, 2) + tail(enterprise_id, 1) + tail(talent_id, 2);
}

std::string GetTaskId(std::string_view project_id, std::string_view enterprise_id, std::string_view talent_id) {
    return TaskIdPrefix(project_id, enterprise_id, talent_id) + padded(common::random_int(0, 99999), kTaskIdTail);
}

std::string TailId(std::string_view prefix, std::int64_t tail, int width) {
    return std::string(prefix) + padded(tail, width);
}

// Draws evenly among the tails of the given width that no row uses, and goes one digit wider when
// all are taken. The error comes once kWidestIdTail is passed.
db::Result<std::string> FreeTailId(const db::Query& rows, std::string_view column, std::string_view prefix,
                                   int width) {
    const std::string col(column);
    for (; width <= kWidestIdTail; ++width) {
        std::int64_t tails = 1;
        for (int i = 0; i < width; ++i) tails *= 10;
        const std::string low = TailId(prefix, 0, width);
        const std::string high = TailId(prefix, tails - 1, width);
        // Text order alone is not enough: ab5 sorts between ab00 and ab99, and the length
        // condition drops it.
        auto found = rows.Fields(col)
                         .Where(col + " >= ? and " + col + " <= ? and char_length(" + col + ") = ?", low, high,
                                static_cast<std::int64_t>(low.size()))
                         .All();
        if (!found.ok()) return found.status();
        std::set<std::int64_t> taken;
        for (const auto& row : *found) {
            const std::string id = row[col].to_string();
            if (id.size() != low.size()) continue;
            std::string_view t = std::string_view(id).substr(id.size() - static_cast<std::size_t>(width));
            // An id such as ab5x passes the range and the length, yet takes no numeric tail;
            // skipping it also keeps stoll from throwing.
            if (t.find_first_not_of("0123456789") != std::string_view::npos) continue;
            taken.insert(std::stoll(std::string(t)));
        }
        if (static_cast<std::int64_t>(taken.size()) >= tails) continue;
        // the k-th free tail, counted in order
        std::int64_t free = common::random_int(0, tails - 1 - static_cast<std::int64_t>(taken.size()));
        // Needs the ascending order of the set. At width 1 with 0, 1 and 4 taken, a draw of 2
        // steps over 0 and 1 to 4, then over 4 to 5, the third free tail.
        for (std::int64_t t : taken) {
            if (t > free) break;
            ++free;
        }
        return TailId(prefix, free, width);
    }
    return db::Status::Error("no id left for " + std::string(prefix));
}

std::string GetTeamId(std::string_view project_id, std::string_view selection_id, std::string_view talent_id) {
    // Joined first, so a short selection id is filled up from the end of the project id: 12 and 7
    // give 127.
    std::string joined = std::string(project_id) + std::string(selection_id);
    return tail(joined, 3) + tail(talent_id, 2) + padded(common::random_int(0, 99999), 5);
}

// Digits straight from the CSPRNG (the payment uses them as order number and nonce): bytes
// below 250 give a digit each, the rest are drawn again so every digit is equally likely.
std::string GetRandomString(int length) {
    std::string out;
    if (length <= 0) return out;
    out.reserve(static_cast<size_t>(length));
    unsigned char buf[64];
    while (out.size() < static_cast<size_t>(length)) {
        if (RAND_bytes(buf, sizeof buf) != 1) throw std::runtime_error("random source failed");
        for (unsigned char b : buf) {
            // 256 is no multiple of ten: bytes 250 to 255 would give the digits 0 to 5 an extra
            // chance.
            if (b >= 250) continue;
            out.push_back(static_cast<char>('0' + b % 10));
            if (out.size() == static_cast<size_t>(length)) break;
        }
    }
    return out;
}


}  // namespace utils
