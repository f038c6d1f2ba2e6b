#pragma once
// The wxpay module of the /brovik/c/api tree: a logged-in talent places a WeChat Pay JSAPI
// prepay order and receives the signed values of the mini-program's payment call. The
// server stores no order and receives no payment result.
#include <cstdint>
#include <string>
#include <vector>

#include "app/model/wxpay.hpp"
#include "frame/request.hpp"
#include "outbound/wxpay.hpp"

namespace wxpay {

// Handler object.
struct wxPayApi {
    // POST /brovik/c/api/t/wxpay/pay: body WxPayRequestData; a body that cannot be read, or
    // a description longer than WeChat Pay takes, is answered with ParamErr before any
    // outside call, a failed payment with Code, success with SuccessWithData.
    void WxPay(frame::Request& r) const;
};

struct WxPayResult {
    model::WxPayResponseData data;
    std::string error;
    bool ok() const { return error.empty(); }
};

// Service object.
struct wxPayService {
    // The open id from the session, the merchant key from wxpay.private_key_file, a
    // WeChat Pay client, 32 random digits as order number and nonce, the JSAPI prepay
    // order, then the payment values signed with the merchant key. Each failure is written
    // to the server log and returned.
    WxPayResult WxPayRequest(frame::Request& r, const std::string& description, std::int64_t amount) const;
};

// The most characters (UTF-8 code points) of a description that WeChat Pay takes.
inline constexpr std::size_t kMaxDescriptionCharacters = 127;

inline constexpr wxPayApi WxPayApi{};
inline constexpr wxPayService WxPayService{};

// The texts joined, each followed by a line feed, signed with RSA PKCS #1 v1.5 over
// SHA-256 and written in standard Base64. The signature (or the error) is logged.
outbound::wxpay::Signature getSign(const std::vector<std::string>& texts, EVP_PKEY* private_key);

}  // namespace wxpay
