#pragma once
// Express tracking through the Kuaidi100 real-time query: the carrier table, the signed
// query and MD5.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe.hpp>

#include "common/expected.hpp"

namespace outbound {

// One event of an express trace.
struct KdDetailItem {
    std::string time;
    std::string context;
};
BOOST_DESCRIBE_STRUCT(KdDetailItem, (), (time, context))

// What the express-tracking service answers, as far as it is read.
struct KdState {
    std::string message;
    std::string state;
    std::string status;
    std::string ischeck;  // "1": signed for
    std::optional<std::vector<KdDetailItem>> data;
};
BOOST_DESCRIBE_STRUCT(KdState, (), (message, state, status, ischeck, data))

// Carrier name as the enterprise side stores it in company_name -> Kuaidi100 carrier code.
extern const std::map<std::string, std::string, std::less<>> KD100Flags;
// The carrier code of a name; "" for a name outside the table.
std::string KD100Code(std::string_view company_name);


// The query's param: the compact JSON object {"com":..,"num":..}, in this order.
std::string KD100Param(std::string_view com, std::string_view num);
// The query's sign: MD5 of param + key + customer, upper-case hexadecimal.
std::string KD100Sign(std::string_view param, std::string_view key, std::string_view customer);

// Reads an answer of the real-time query; a failure of kind decode (why) when the body is
// not a JSON object of that shape, or carries no message (every answer of the query, a
// trace or an error, has one).
common::Expected<KdState> ParseKdState(std::string_view body);

// Asks Kuaidi100 for the trace of a parcel (carrier name and tracking number). Fails when
// the query does: no answer (transport), an HTTP status other than 2xx (status), or a body
// that is not an answer of the query (decode, ParseKdState). An answer in which Kuaidi100
// reports an error is returned as it is.
common::Expected<KdState> GetKDDetails(std::string_view company_name, std::string_view number);

}  // namespace outbound
