#include "app/wxpay/wxpay.hpp"

#include <chrono>

#include "app/utils/list_filter.hpp"
#include "app/utils/ids.hpp"
#include "common/config.hpp"
#include "common/json.hpp"
#include "common/log.hpp"

namespace wxpay {

namespace {

constexpr std::int64_t kParamErr = 3000;  // a request that cannot be taken

app::Failure failed(std::string error) { return app::Fail(-1, std::move(error)); }

// The open id of the login, the merchant key from wxpay.private_key_file, a WeChat Pay
// client, 32 random digits as order number and nonce, the JSAPI prepay order, then the
// payment values signed with the merchant key. Each failure is written to the server log.
app::Result<WxPayResponseData> prepay_and_sign(const frame::Login& login, const std::string& description,
                                               std::int64_t amount) {
    auto& log = common::server_log();
    // 1. The talent's open id.
    frame::LoginValue openid = login.open_id();
    if (!openid.ok()) {
        log.error("get WxOpenId error:{}", openid.error().message);
        return failed(openid.error().message);
    }
    // 2. Settings.
    const auto& cfg = common::config();
    const std::string& appid = cfg.miniapp.appid;
    // 3. The merchant's private key.
    auto key = outbound::wxpay::LoadPrivateKeyWithPath(cfg.wxpay.private_key_file);
    if (!key) {
        log.error("load merchant private key error:{}", key.error().message);
        return failed(key.error().message);
    }
    // 4. A client for this call (platform certificates are shared per merchant).
    auto made = outbound::wxpay::Client::New({cfg.wxpay.api_base, cfg.miniapp.mchid,
                                              cfg.miniapp.mchCertificateSerialNumber, *key,
                                              cfg.miniapp.mchAPIv3Key});
    if (!made) {
        log.error("new wechat pay client err:{}", made.error().message);
        return failed(made.error().message);
    }
    // 5. Order number and nonce.
    std::string n = utils::GetRandomString(32);
    // 6. The prepay order; T is taken when its answer is in.
    outbound::wxpay::PrepayRequest order{appid, cfg.miniapp.mchid, description, n, cfg.wxpay.notify_url,
                                         {amount}, {*openid}};
    auto prepay = made->Prepay(order);
    std::string t = std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    if (!prepay) {
        log.error("{}", prepay.error().message);
        return failed(prepay.error().message);
    }
    log.info("{}", prepay->answer);
    log.info("prepay status {}", prepay->status);
    // 7.-9. The payment values, signed.
    std::string package = "prepay_id=" + prepay->prepay_id;
    outbound::wxpay::Signature sign = getSign({appid, t, n, package}, key->get());
    if (!sign) {
        log.error("{}", sign.error().message);
        return failed(sign.error().message);
    }
    // 10.
    return app::Result<WxPayResponseData>(1, "ok", WxPayResponseData{std::move(*sign), package, t, n});
}

}  // namespace

app::Result<WxPayResponseData> WxPay(const frame::Login& login, const app::Parsed<WxPayRequestData>& in) {
    if (!in.ok()) return app::Fail(kParamErr, in.error);
    if (utils::utf8_length(in->description) > kMaxDescriptionCharacters)
        return app::Fail(kParamErr, "description longer than 127 characters");
    return prepay_and_sign(login, in->description, in->amount);
}

outbound::wxpay::Signature getSign(const std::vector<std::string>& texts, EVP_PKEY* private_key) {
    std::string message;
    for (const auto& t : texts) {
        message += t;
        message.push_back('\n');
    }
    outbound::wxpay::Signature sig = outbound::wxpay::SignSHA256WithRSA(message, private_key);
    if (!sig) common::server_log().error("{}", sig.error().message);
    else common::server_log().info("{}", *sig);
    return sig;
}

}  // namespace wxpay
