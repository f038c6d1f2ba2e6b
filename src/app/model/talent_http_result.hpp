#pragma once
// The result record of every service operation: code (0 success, negative failure),
// msg, data (any JSON value; null when none). Always written with all three keys in
// this order.
#include <cstdint>
#include <string>

#include <boost/describe.hpp>
#include <boost/json.hpp>

namespace model {

struct TalentHttpResult {
    std::int64_t code = 0;
    std::string msg;
    boost::json::value data;  // null unless set
};
BOOST_DESCRIBE_STRUCT(TalentHttpResult, (), (code, msg, data))

inline TalentHttpResult Fail(std::int64_t code, std::string msg) { return {code, std::move(msg), nullptr}; }
inline TalentHttpResult Ok(boost::json::value data = nullptr, std::string msg = "success") {
    return {0, std::move(msg), std::move(data)};
}

}  // namespace model
