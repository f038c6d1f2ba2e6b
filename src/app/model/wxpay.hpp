#pragma once
// Request and result records of the WeChat Pay prepay (POST /brovik/c/api/t/wxpay/pay).
#include <cstdint>
#include <string>

#include <boost/describe.hpp>

namespace model {

// Request body (JSON or form fields).
struct WxPayRequestData {
    std::string description;  // goods description shown in WeChat
    std::int64_t amount = 0;  // in fen
};
BOOST_DESCRIBE_STRUCT(WxPayRequestData, (), (description, amount))

// data of a successful answer: the values of the mini-program's payment call.
struct WxPayResponseData {
    std::string pay_sign;    // RSA over SHA-256 of app id, time_stamp, nonce_str, package
    std::string package;     // "prepay_id=" + prepay id
    std::string time_stamp;  // seconds since 1970
    std::string nonce_str;   // 32 decimal digits, also the order number
};
BOOST_DESCRIBE_STRUCT(WxPayResponseData, (), (pay_sign, package, time_stamp, nonce_str))

}  // namespace model
