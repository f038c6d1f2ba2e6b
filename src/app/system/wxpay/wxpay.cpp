/*
 * Handles one payment call from body to signed answer. The handler checks the body, passes
 * description and amount to the service, and turns the returned WxPayResult into the response. The
 * service runs its steps strictly in order, because the signature needs the prepay id and the
 * prepay order needs the open id, the key and the client. The first step that fails ends the call
 * with its error text.
 */
#include "app/system/wxpay/wxpay.hpp"

#include <chrono>

#include "app/utils/list_filter.hpp"
#include "app/utils/session_talent_info.hpp"
#include "app/utils/ids.hpp"
#include "common/config.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "library/response/response.hpp"

namespace wxpay {

namespace {

// The error text must not be empty: ok() looks at nothing else, so an empty one would pass as
// success with blank data.
WxPayResult failed(std::string error) { return {{}, std::move(error)}; }

}  // namespace

void wxPayApi::WxPay(frame::Request& r) const {
    model::WxPayRequestData in;
    if (auto err = r.parse(in); !err.empty()) return response::ParamErr(r, err);
    // The limit counts characters, not bytes: 127 Chinese characters take 381 bytes in UTF-8 and
    // still pass, while 128 of any kind are refused.
    if (utils::utf8_length(in.description) > kMaxDescriptionCharacters)
        return response::ParamErr(r, "description longer than 127 characters");
    WxPayResult res = WxPayService.WxPayRequest(r, in.description, in.amount);
    if (!res.ok()) return response::Code(r, res.error);
    response::SuccessWithData(r, common::to_json(res.data));
}

WxPayResult wxPayService::WxPayRequest(frame::Request& r, const std::string& description, std::int64_t amount) const {
    auto& log = common::server_log();
    // 1. The talent's open id.
    utils::SessionValue openid = utils::GetOpenIdFromSession(r);
    if (!openid.ok()) {
        log.error("get WxOpenId error:{}", openid.error);
        return failed(openid.error);
    }
    // 2. Settings.
    const auto& cfg = common::config();
    const std::string& appid = cfg.miniapp.appid;
    // 3. The merchant's private key.
    outbound::wxpay::PrivateKey key = outbound::wxpay::LoadPrivateKeyWithPath(cfg.wxpay.private_key_file);
    if (!key.ok()) {
        log.error("load merchant private key error:{}", key.error);
        return failed(key.error);
    }
    // 4. A client for this call (platform certificates are shared per merchant).
    auto made = outbound::wxpay::Client::New({cfg.wxpay.api_base, cfg.miniapp.mchid,
                                              cfg.miniapp.mchCertificateSerialNumber, key.key,
                                              cfg.miniapp.mchAPIv3Key});
    if (!made.ok()) {
        log.error("new wechat pay client err:{}", made.error);
        return failed(made.error);
    }
    // 5. Order number and nonce.
    std::string n = utils::GetRandomString(32);
    // 6. The prepay order; T is taken when its answer is in.
    outbound::wxpay::PrepayRequest order{appid, cfg.miniapp.mchid, description, n, cfg.wxpay.notify_url,
                                         {amount}, {openid.value}};
    outbound::wxpay::PrepayResult prepay = made.client->Prepay(order);
    std::string t = std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    if (!prepay.ok()) {
        log.error("{}", prepay.error);
        return failed(prepay.error);
    }
    log.info("{}", prepay.answer);
    log.info("prepay status {}", prepay.status);
    // 7.-9. The payment values, signed.
    std::string package = "prepay_id=" + prepay.prepay_id;
    // WeChat Pay rebuilds this message from the values the mini-program submits, so the order of
    // the four texts is fixed, and t, n and package must be returned exactly as signed. The key is
    // only borrowed here; the local key object keeps it alive.
    outbound::wxpay::Signature sign = getSign({appid, t, n, package}, key.key.get());
    if (!sign.ok()) {
        log.error("{}", sign.error);
        return failed(sign.error);
    }
    // 10.
    return {{sign.value, package, t, n}, {}};
}

outbound::wxpay::Signature getSign(const std::vector<std::string>& texts, EVP_PKEY* private_key) {
    std::string message;
    // The last text gets a line feed too: "a" and "b" become "a\nb\n". A mere separator between
    // the texts would give a different message and a signature that does not verify.
    for (const auto& t : texts) {
        message += t;
        message.push_back('\n');
    }
    outbound::wxpay::Signature sig = outbound::wxpay::SignSHA256WithRSA(message, private_key);
    if (!sig.ok()) common::server_log().error("{}", sig.error);
    else common::server_log().info("{}", sig.value);
    return sig;
}

}  // namespace wxpay
