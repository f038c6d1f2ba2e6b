#pragma once
// Limits on sending SMS codes, so that the public send call cannot be turned into a way
// of spending the service's money or flooding someone's phone: one code per number within
// sms.min_interval_seconds, sms.max_per_number_per_day codes per number per calendar day
// (server local time), sms.max_per_address_per_hour codes per client address per hour.
//
// The counters live in Redis (INCR with an expiry, all checked and counted by one script,
// so two sends at the same moment cannot both slip under a limit), and so are shared by
// every instance of the server. A send is counted before the gateway is called; a refused
// send counts nowhere.
#include <string>
#include <string_view>

#include "common/config.hpp"

namespace signin {

enum class SmsLimit { None, Interval, NumberDaily, AddressHourly, Unavailable };

// Checks every limit for one more code to phone asked from client and, when all allow it,
// counts it. Unavailable when Redis cannot be asked (the send is refused: no code could be
// stored either).
SmsLimit ReserveSmsSend(const common::SmsConfig& limits, std::string_view phone, std::string_view client);

// Redis keys of the counters (the day as YYYYMMDD).
std::string SmsIntervalKey(std::string_view phone);
std::string SmsDailyKey(std::string_view day, std::string_view phone);
std::string SmsAddressKey(std::string_view client);

}  // namespace signin
