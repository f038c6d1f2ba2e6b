/*
 * Decides whether one more SMS code may go out, and books it when it may. ReserveSmsSend builds
 * three Redis keys from the phone, the day and the client, and passes them with the configured
 * limits to a Lua script that checks every counter before raising one. The integer it answers
 * becomes a SmsLimit, and a Redis failure becomes Unavailable.
 */
#include "app/signin/sms_limits.hpp"

#include <cstdio>

#include "common/datetime.hpp"
#include "common/log.hpp"
#include "redis/redis.hpp"

namespace signin {

namespace {

// KEYS: interval, day, address. ARGV: interval seconds, day limit, day key lifetime,
// address limit, address window. A limit of 0 is no limit. Answers 0 when the send is
// allowed (and counted), else the number of the limit that refuses it.
constexpr std::string_view kScript = R"lua(
local function over(key, limit)
  if limit == 0 then return false end
  return tonumber(redis.call('GET', key) or '0') >= limit
end
local function count(key, seconds)
  if redis.call('INCR', key) == 1 then redis.call('EXPIRE', key, seconds) end
end
local gap, day_limit, day_ttl = tonumber(ARGV[1]), tonumber(ARGV[2]), tonumber(ARGV[3])
local addr_limit, addr_window = tonumber(ARGV[4]), tonumber(ARGV[5])
if over(KEYS[1], gap > 0 and 1 or 0) then return 1 end
if over(KEYS[2], day_limit) then return 2 end
if over(KEYS[3], addr_limit) then return 3 end
if gap > 0 then count(KEYS[1], gap) end
if day_limit > 0 then count(KEYS[2], day_ttl) end
if addr_limit > 0 then count(KEYS[3], addr_window) end
return 0
)lua";

constexpr long long kDayKeySeconds = 25 * 3600;  // outlives its day wherever in it the first send came
// Runs from the first counted send and not from the clock hour, since the script sets the expiry
// only when the counter becomes 1: a first send at 10:20 holds its count until 11:20.
constexpr long long kAddressWindowSeconds = 3600;

}  // namespace

std::string SmsIntervalKey(std::string_view phone) { return "sms_limit:gap:" + std::string(phone); }
// The day in the key gives a new date a new counter, so nothing has to be reset at midnight.
std::string SmsDailyKey(std::string_view day, std::string_view phone) {
    return "sms_limit:day:" + std::string(day) + ":" + std::string(phone);
}
std::string SmsAddressKey(std::string_view client) { return "sms_limit:addr:" + std::string(client); }

SmsLimit ReserveSmsSend(const common::SmsConfig& limits, std::string_view phone, std::string_view client) {
    auto now = common::Timestamp::now();
    char day[16];
    std::snprintf(day, sizeof day, "%04d%02d%02d", now.year, now.month, now.day);
    // A negative setting becomes 0, which the script takes as no limit; passed on as -1, a day or
    // address limit would refuse every send, because a missing counter reads as 0 and 0 >= -1.
    auto arg = [](int v) { return std::to_string(v < 0 ? 0 : v); };
    std::vector<std::string> cmd = {std::string("EVAL"),
                                    std::string(kScript),
                                    "3",
                                    SmsIntervalKey(phone),
                                    SmsDailyKey(day, phone),
                                    SmsAddressKey(client),
                                    arg(limits.min_interval_seconds),
                                    arg(limits.max_per_number_per_day),
                                    std::to_string(kDayKeySeconds),
                                    arg(limits.max_per_address_per_hour),
                                    std::to_string(kAddressWindowSeconds)};
    rds::Reply r;
    try {
        r = rds::command(cmd);
    } catch (const rds::Error&) {
        return SmsLimit::Unavailable;
    }
    if (r.type != rds::Reply::Type::Integer) {
        common::server_log().error("sms send limits: unexpected answer from Redis: {}", r.is_error() ? r.str : "?");
        return SmsLimit::Unavailable;
    }
    // The script answers only 0 to 3, so default stands for 3.
    switch (r.integer) {
        case 0: return SmsLimit::None;
        case 1: return SmsLimit::Interval;
        case 2: return SmsLimit::NumberDaily;
        default: return SmsLimit::AddressHourly;
    }
}

}  // namespace signin
