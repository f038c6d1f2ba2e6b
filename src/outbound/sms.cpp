/*
 * Sends a code by text message in one form POST to the configured gateway. SendCode drives the
 * path: it builds the escaped body, has the two-argument buildWsseHeader draw a new nonce and UTC
 * time and digest them with the app secret, then posts and turns the answer into success or an
 * error. The four-argument buildWsseHeader, passwordDigest and buildRequestBody read no clock,
 * random source or configuration, so equal inputs give equal text.
 */
#include "outbound/sms.hpp"

#include <ctime>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "common/config.hpp"
#include "common/log.hpp"
#include "common/random.hpp"

namespace outbound::sms {

std::string buildRequestBody(std::string_view sender, std::string_view receiver, std::string_view templateId,
                             std::string_view templateParas, std::string_view statusCallBack,
                             std::string_view signature) {
    std::string body = "from=" + query_escape(sender) + "&to=" + query_escape(receiver) +
                       "&templateId=" + query_escape(templateId);
    if (!templateParas.empty()) body += "&templateParas=" + query_escape(templateParas);
    if (!statusCallBack.empty()) body += "&statusCallback=" + query_escape(statusCallBack);
    if (!signature.empty()) body += "&signature=" + query_escape(signature);
    return body;
}

std::string passwordDigest(std::string_view nonce, std::string_view created, std::string_view appSecret) {
    std::string input;
    // With the full length reserved, the appends do not reallocate, so the secret lies in one
    // buffer, the one wiped after hashing.
    input.reserve(nonce.size() + created.size() + appSecret.size());
    input.append(nonce).append(created).append(appSecret);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    OPENSSL_cleanse(input.data(), input.size());
    // 32 digest bytes give 4 * ((32 + 2) / 3) = 44 characters, plus one for the NUL that
    // EVP_EncodeBlock writes but leaves out of its count.
    unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(b64), static_cast<std::size_t>(n));
}

std::string buildWsseHeader(std::string_view appKey, std::string_view appSecret, std::string_view nonce,
                            std::string_view created) {
    std::string v = "UsernameToken Username=\"";
    v.append(appKey);
    v += "\",PasswordDigest=\"";
    // The nonce and time must enter the digest exactly as they stand in the header fields, because
    // the gateway recomputes the digest from those fields.
    v += passwordDigest(nonce, created, appSecret);
    v += "\",Nonce=\"";
    v.append(nonce);
    v += "\",Created=\"";
    v.append(created);
    v += "\"";
    return v;
}

std::string newNonce() {
    static constexpr char hex[] = "0123456789abcdef";
    std::string n = common::random_hex(16);
    // Relies on lower-case digits: '7' gives 7 and 'c' gives 12.
    auto val = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    n[12] = '4';                           // version 4
    // Keeps the low two bits and sets the top bit, so the digit becomes 8, 9, a or b: 'f' is 15, &
    // 3 gives 3, | 8 gives 11, which is 'b'.
    n[16] = hex[(val(n[16]) & 0x3) | 0x8];  // variant 10xx
    return n;
}

std::string buildWsseHeader(std::string_view appKey, std::string_view appSecret) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char created[32];
    std::strftime(created, sizeof created, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buildWsseHeader(appKey, appSecret, newNonce(), created);
}

HttpResult post(const std::string& url, std::string_view body, const std::map<std::string, std::string>& headers) {
    Headers h(headers.begin(), headers.end());
    ServiceScope scope("sms");
    return http_post(url, body, h);
}

common::Expected<> SendCode(std::string_view phone, std::string_view code) {
    const auto& cfg = common::config().sms;
    std::string receiver = "+86" + std::string(phone);
    // The template parameters are a JSON array with one string: code 1234 becomes ["1234"].
    std::string paras = "[\"" + std::string(code) + "\"]";
    std::string body = buildRequestBody(cfg.sender, receiver, cfg.template_id, paras, "", kSignature);
    std::map<std::string, std::string> headers{
        {"Content-Type", "application/x-www-form-urlencoded"},
        {"Authorization", std::string(kAuthorization)},
        {"X-WSSE", buildWsseHeader(cfg.app_key, cfg.app_secret)},
    };
    // kPath starts with a slash, so trailing ones are dropped here to avoid a double slash in the
    // URL.
    std::string gateway = cfg.gateway;
    while (!gateway.empty() && gateway.back() == '/') gateway.pop_back();
    auto r = post(gateway + std::string(kPath), body, headers);
    if (!r) return r.error();
    // The answer names the receiver: printed with the number masked.
    std::string shown = r->body;
    // An empty phone would match at any position and the loop below would not end.
    if (!phone.empty()) {
        const std::string masked = common::mask_phone(phone);
        // The search resumes behind the inserted mask, so replaced text is not scanned again.
        for (auto at = shown.find(phone); at != std::string::npos; at = shown.find(phone, at + masked.size()))
            shown.replace(at, phone.size(), masked);
    }
    // Printed before the status is judged, so that the gateway's reason for a refusal is seen too.
    common::println(shown);
    if (!r->ok_status()) return common::Error{common::ErrorKind::status, "status " + std::to_string(r->status), r->status};
    return {};
}

}  // namespace outbound::sms
