#pragma once
// Client of the SMS gateway (origin sms.gateway, path /sms/batchSendSms/v1), which
// authenticates a request by the WSSE UsernameToken scheme: the X-WSSE header carries
// the app key, a nonce, a creation time and Base64(SHA-256(nonce + created + app secret)).
#include <map>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "outbound/http_client.hpp"

namespace outbound::sms {

inline constexpr std::string_view kPath = "/sms/batchSendSms/v1";
inline constexpr std::string_view kAuthorization = R"(WSSE realm="SDP",profile="UsernameToken",type="Appkey")";
inline constexpr std::string_view kSignature = "Pelora";

// Form body: from, to, templateId, then templateParas, statusCallback and signature
// only when not empty; every value escaped as a URL query component.
std::string buildRequestBody(std::string_view sender, std::string_view receiver, std::string_view templateId,
                             std::string_view templateParas, std::string_view statusCallBack,
                             std::string_view signature);

// Base64(SHA-256(nonce + created + appSecret)), standard alphabet with padding.
std::string passwordDigest(std::string_view nonce, std::string_view created, std::string_view appSecret);

// X-WSSE value for the given nonce and creation time.
std::string buildWsseHeader(std::string_view appKey, std::string_view appSecret, std::string_view nonce,
                            std::string_view created);
// X-WSSE value with a new nonce (random version-4 UUID as 32 hex digits) and the
// current UTC time as created ("YYYY-MM-DDThh:mm:ssZ").
std::string buildWsseHeader(std::string_view appKey, std::string_view appSecret);

// A random version-4 UUID as 32 lower-case hex digits, no hyphens.
std::string newNonce();

// POST of body to url with the given headers; the answer is read whole.
HttpResult post(const std::string& url, std::string_view body, const std::map<std::string, std::string>& headers);

// Sends the code to +86<phone> with the configured sender, template and signature.
// Prints the gateway's answer body. Succeeds when the gateway answered with a 2xx status;
// fails with transport (no answer; why) or status (the status as the code, "status N").
common::Expected<> SendCode(std::string_view phone, std::string_view code);

}  // namespace outbound::sms
