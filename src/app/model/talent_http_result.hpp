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
    TalentHttpResult(std::int64_t c = 0, std::string m = {}, boost::json::value d = nullptr, std::string dj = {})
        : code(c), msg(std::move(m)), data(std::move(d)), data_json(std::move(dj)) {}

    std::int64_t code = 0;
    std::string msg;
    boost::json::value data;  // null unless set
    // data already written as JSON text (long lists); when set, it is written in place of data.
    std::string data_json;
};
BOOST_DESCRIBE_STRUCT(TalentHttpResult, (), (code, msg, data))

inline TalentHttpResult Fail(std::int64_t code, std::string msg) { return {code, std::move(msg), nullptr, {}}; }
inline TalentHttpResult Ok(boost::json::value data = nullptr, std::string msg = "success") {
    return {0, std::move(msg), std::move(data), {}};
}
// Success whose data is already JSON text.
inline TalentHttpResult OkJson(std::string data_json, std::string msg = "success") {
    return {0, std::move(msg), nullptr, std::move(data_json)};
}

}  // namespace model
