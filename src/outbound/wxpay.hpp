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

#include "outbound/http_client.hpp"

namespace outbound::wxpay {

using KeyPtr = std::shared_ptr<EVP_PKEY>;

struct PrivateKey {
    KeyPtr key;
    std::string error;
    bool ok() const { return error.empty(); }
};

// An RSA private key in PEM form (PKCS #8 "PRIVATE KEY" or PKCS #1 "RSA PRIVATE KEY").
// An encrypted key is refused (there is nobody to ask for a pass phrase).
PrivateKey LoadPrivateKey(std::string_view pem);
// The same, read from a file.
PrivateKey LoadPrivateKeyWithPath(const std::string& path);

struct Signature {
    std::string value;  // standard Base64
    std::string error;
    bool ok() const { return error.empty(); }
};

// RSA PKCS #1 v1.5 over SHA-256 of message, in standard Base64.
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

struct Decrypted {
    std::string plaintext;
    std::string error;
    bool ok() const { return error.empty(); }
};

// AEAD_AES_256_GCM: key of 32 bytes, ciphertext in standard Base64 (encrypted bytes
// followed by the 16-byte tag). Fails when the tag does not match.
Decrypted DecryptAES256GCM(std::string_view key, std::string_view nonce, std::string_view associated_data,
                           std::string_view ciphertext);

struct PlatformCertificate {
    std::string serial_no;  // upper-case hexadecimal
    KeyPtr public_key;
    std::int64_t not_after = 0;  // seconds since 1970
};
using Certificates = std::map<std::string, PlatformCertificate>;  // by serial_no

struct DecodedCertificates {
    Certificates certificates;
    std::string error;
    bool ok() const { return error.empty(); }
};

// Reads the body of GET /v3/certificates: {"data":[{"serial_no","encrypt_certificate":
// {"algorithm","nonce","associated_data","ciphertext"}},...]}. Each certificate must
// decrypt under apiv3_key and carry the serial it is listed under; those not valid at now
// are left out. Fails when none is left.
DecodedCertificates DecodeCertificates(std::string_view body, std::string_view apiv3_key, std::int64_t now);

struct AnswerCheck {
    std::string error;  // empty when the answer is genuine
    bool unknown_serial = false;
    bool ok() const { return error.empty(); }
};

// Checks an answer's signature headers against the certificates (see the top of this file).
AnswerCheck VerifyAnswer(const HttpResponse& answer, const Certificates& certificates, std::int64_t now);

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

struct PrepayResult {
    std::string prepay_id;
    std::string answer;  // the answer's body
    long status = 0;     // the answer's HTTP status
    std::string error;
    bool ok() const { return error.empty(); }
};

struct CallResult {
    HttpResponse response;
    std::string error;
    bool ok() const { return error.empty(); }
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
    struct Made;
    // Checks the settings and makes sure platform certificates are at hand (downloaded
    // now unless the process already holds fresh ones for this merchant).
    static Made New(Settings settings);

    // One signed call; a 2xx answer is returned only once it is verified.
    CallResult Request(std::string_view method, std::string_view path, std::string_view body) const;
    // POST /v3/pay/transactions/jsapi; the answer's prepay_id.
    PrepayResult Prepay(const PrepayRequest& order) const;

    struct Store;  // the certificates of one merchant, shared by its clients

private:
    Client(Settings s, std::shared_ptr<Store> store) : settings_(std::move(s)), store_(std::move(store)) {}
    Settings settings_;
    std::shared_ptr<Store> store_;
};

struct Client::Made {
    std::optional<Client> client;
    std::string error;
    bool ok() const { return error.empty(); }
};

}  // namespace outbound::wxpay
