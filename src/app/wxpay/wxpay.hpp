#pragma once
// WeChat Pay: a logged-in talent places a JSAPI prepay order and receives the signed values of
// the mini-program's payment call. The server stores no order and receives no payment result.
#include <cstdint>
#include <string>
#include <vector>

#include <boost/describe.hpp>

#include "app/operation.hpp"
#include "frame/login.hpp"
#include "outbound/wxpay.hpp"

namespace wxpay {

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

// POST /brovik/c/api/t/wxpay/pay: a body that cannot be read, or a description longer than
// WeChat Pay takes, fails with code 3000 before any outside call; a failed payment with -1
// and its error (each written to the server log); success is code 1 "ok" with the payment
// values.
app::Result<WxPayResponseData> WxPay(const frame::Login& login, const app::Parsed<WxPayRequestData>& in);

// The most characters (UTF-8 code points) of a description that WeChat Pay takes.
inline constexpr std::size_t kMaxDescriptionCharacters = 127;

// The texts joined, each followed by a line feed, signed with RSA PKCS #1 v1.5 over
// SHA-256 and written in standard Base64. The signature (or the error) is logged.
outbound::wxpay::Signature getSign(const std::vector<std::string>& texts, EVP_PKEY* private_key);

}  // namespace wxpay
