#pragma once
// Client of WeChat Pay API v3 (base address wxpay.api_base).
//
// Every request is signed with the merchant's RSA key: the Authorization header
// "WECHATPAY2-SHA256-RSA2048 mchid=..,nonce_str=..,timestamp=..,serial_no=..,signature=.."
// carries RSA PKCS #1 v1.5 over SHA-256 (standard Base64) of the five lines method, path
// with query, time stamp, nonce and body, each ended by a line feed.
//
// Every successful answer is checked before it is used: its Wechatpay-Timestamp,
// -Nonce, -Signature and -Serial headers must be present, the time stamp less than 5
// minutes away from now, the serial that of a known WeChat Pay platform certificate, and
// the signature over time stamp, nonce and body (each line ended by a line feed) must
// verify with that certificate's key. Anything else is refused.
//
// Platform certificates come from GET /v3/certificates, each decrypted with
// AEAD_AES_256_GCM under the merchant's API v3 key; that answer is checked with the
// certificates it carries. They are kept in the process per merchant and downloaded again
// after 12 hours, or at once when an answer names a serial not yet known.
//
// An error answer (status outside 2xx) becomes an error naming its status and, where the
// body is WeChat Pay's {"code","message"}, that code and message. Nothing here logs a key,
// a signature input or a certificate.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/types.h>

#include <boost/describe.hpp>

#include "common/expected.hpp"
#include "outbound/http_client.hpp"

namespace outbound::wxpay {

using KeyPtr = std::shared_ptr<EVP_PKEY>;

// An RSA private key in PEM form (PKCS #8 "PRIVATE KEY" or PKCS #1 "RSA PRIVATE KEY").
// An encrypted key is refused (there is nobody to ask for a pass phrase). Failures: decode
// (no RSA key in PEM), internal (the text cannot be read).
common::Expected<KeyPtr> LoadPrivateKey(std::string_view pem);
// The same, read from a file (internal when the file cannot be read).
common::Expected<KeyPtr> LoadPrivateKeyWithPath(const std::string& path);

// A signature in standard Base64.
using Signature = common::Expected<std::string>;

// RSA PKCS #1 v1.5 over SHA-256 of message, in standard Base64 (internal when no key or
// the signing fails).
Signature SignSHA256WithRSA(std::string_view message, EVP_PKEY* key);
// Whether signature (standard Base64) is key's signature of message.
bool VerifySHA256WithRSA(std::string_view message, std::string_view signature, EVP_PKEY* key);

std::string Base64Encode(std::string_view bytes);
// Standard alphabet with padding; nullopt for anything else.
std::optional<std::string> Base64Decode(std::string_view text);

// The text a request signature covers: method, path and query, time stamp, nonce and
// body, each followed by a line feed.
std::string RequestMessage(std::string_view method, std::string_view url, std::string_view timestamp,
                           std::string_view nonce, std::string_view body);
// Value of the Authorization header.
std::string Authorization(std::string_view mchid, std::string_view serial_no, std::string_view nonce,
                          std::string_view timestamp, std::string_view signature);
// The text an answer signature covers: time stamp, nonce and body, each followed by a line feed.
std::string AnswerMessage(std::string_view timestamp, std::string_view nonce, std::string_view body);

// AEAD_AES_256_GCM: key of 32 bytes, ciphertext in standard Base64 (encrypted bytes
// followed by the 16-byte tag); the plain text. Fails when the tag does not match (verify),
// for a key that is not 32 bytes or an empty nonce (invalid), or a ciphertext that is not
// Base64 of at least the tag (decode).
common::Expected<std::string> DecryptAES256GCM(std::string_view key, std::string_view nonce, std::string_view associated_data,
                           std::string_view ciphertext);

struct PlatformCertificate {
    std::string serial_no;  // upper-case hexadecimal
    KeyPtr public_key;
    std::int64_t not_after = 0;  // seconds since 1970
};
using Certificates = std::map<std::string, PlatformCertificate>;  // by serial_no

// Reads the body of GET /v3/certificates: {"data":[{"serial_no","encrypt_certificate":
// {"algorithm","nonce","associated_data","ciphertext"}},...]}. Each certificate must
// decrypt under apiv3_key and carry the serial it is listed under; those not valid at now
// are left out. Fails when none is left (decode, or the decryption's failure).
common::Expected<Certificates> DecodeCertificates(std::string_view body, std::string_view apiv3_key, std::int64_t now);

// Checks an answer's signature headers against the certificates (see the top of this file):
// succeeds when the answer is genuine; fails with unknown_key when it is signed with a
// certificate not among them, else with verify.
common::Expected<> VerifyAnswer(const HttpResponse& answer, const Certificates& certificates, std::int64_t now);

// The JSAPI prepay order.
struct Amount {
    std::int64_t total = 0;  // in fen
};
BOOST_DESCRIBE_STRUCT(Amount, (), (total))

struct Payer {
    std::string openid;
};
BOOST_DESCRIBE_STRUCT(Payer, (), (openid))

struct PrepayRequest {
    std::string appid;
    std::string mchid;
    std::string description;
    std::string out_trade_no;
    std::string notify_url;
    Amount amount;
    Payer payer;
};
BOOST_DESCRIBE_STRUCT(PrepayRequest, (), (appid, mchid, description, out_trade_no, notify_url, amount, payer))

// A prepay order's answer.
struct Prepaid {
    std::string prepay_id;
    std::string answer;  // the answer's body
    long status = 0;     // the answer's HTTP status
};

struct Settings {
    std::string api_base;
    std::string mchid;
    std::string serial_no;  // of the merchant's API certificate
    KeyPtr private_key;
    std::string apiv3_key;
};

class Client {
public:
    // Checks the settings (invalid) and makes sure platform certificates are at hand
    // (downloaded now unless the process already holds fresh ones for this merchant).
    static common::Expected<Client> New(Settings settings);

    // One signed call; a 2xx answer is returned only once it is verified. Failures: the
    // call's own (transport; "wechat pay request failed: ..."), status (the status as the
    // code; "wechat pay answered status N CODE: message"), verify ("wechat pay answer
    // refused: ..."), or the download of the certificates that the answer asked for.
    common::Expected<HttpResponse> Request(std::string_view method, std::string_view path, std::string_view body) const;
    // POST /v3/pay/transactions/jsapi; the answer's prepay_id (decode when it has none).
    common::Expected<Prepaid> Prepay(const PrepayRequest& order) const;

    struct Store;  // the certificates of one merchant, shared by its clients

private:
    Client(Settings s, std::shared_ptr<Store> store) : settings_(std::move(s)), store_(std::move(store)) {}
    Settings settings_;
    std::shared_ptr<Store> store_;
};

}  // namespace outbound::wxpay
