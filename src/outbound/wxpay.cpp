/*
 * Signs requests to the WeChat Pay v3 API with the merchant's RSA key and hands back a 2xx answer
 * only after checking its signature against WeChat Pay's platform certificates. Client::New
 * validates the settings and sees to it that certificates are held; Request signs, sends and
 * verifies; Prepay runs an order through Request and extracts the prepay_id. The certificates come
 * encrypted under the API v3 key and are kept in a Store that clients with the same base address,
 * merchant, serial and API key share. A new client renews them when they are old, and a request
 * renews them when an answer names an unknown serial.
 */
#include "outbound/wxpay.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>

#include <boost/json.hpp>

#include "common/json.hpp"
#include "common/log.hpp"

namespace outbound::wxpay {

namespace json = boost::json;
using common::ErrorKind;

namespace {

constexpr std::int64_t kMaxSkewSeconds = 300;           // answers 5 minutes or more away are refused
// The age is tested when a client is made. A running client renews on an unknown serial instead,
// not on age.
constexpr auto kCertificateLifetime = std::chrono::hours(12);  // then they are downloaded again
constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;

// These deleters let smart pointers release OpenSSL objects on the early error returns as well as
// on success.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Takes over the caller's reference: the caller must not free k afterwards.
KeyPtr own(EVP_PKEY* k) { return KeyPtr(k, PkeyFree{}); }

// Never asks for a pass phrase: an encrypted key simply fails to load.
int no_passphrase(char*, int, int, void*) { return -1; }

// Wall-clock seconds since the Unix epoch, as needed for signed time stamps and certificate dates.
// The age of the downloaded list is measured on the steady clock instead, which setting the system
// time does not move.
std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Serials are compared as text, so the listed one, the certificate's own and the one in the answer
// header are brought to the same case here.
std::string upper(std::string_view s) {
    std::string out(s);
    // std::toupper is undefined for negative values, hence the cast to unsigned char first.
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// 32 upper-case hexadecimal digits from the CSPRNG.
std::string new_nonce() {
    unsigned char raw[16];
    // An empty string reports the failure; signed_call turns it into an internal error instead of
    // signing without a nonce.
    if (RAND_bytes(raw, sizeof raw) != 1) return {};
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : raw) {
        // High half first: byte 0x3F becomes "3F", so 16 bytes give 32 digits.
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

std::optional<std::int64_t> parse_seconds(std::string_view s) {
    std::int64_t v = 0;
    if (s.empty()) return std::nullopt;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character that does not fit, so the end pointer must be
    // checked too: "12a" parses as 12 but stops at the 'a' and is refused. A value beyond int64
    // sets ec.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string text_member(const json::object& o, std::string_view key) {
    // An absent member and one that is not a string both give "", so callers need to test only for
    // empty.
    auto* v = o.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// The error an answer outside 2xx stands for (its status as the code).
common::Error answer_error(const HttpResponse& r) {
    std::string text = "wechat pay answered status " + std::to_string(r.status);
    boost::system::error_code ec;
    json::value v = json::parse(r.body, ec);
    if (!ec && v.is_object()) {
        std::string code = text_member(v.get_object(), "code");
        std::string message = text_member(v.get_object(), "message");
        // With code X and message Y, status 400 reads "wechat pay answered status 400 X: Y". A
        // body that is not a JSON object leaves just the status.
        if (!code.empty()) text += " " + code;
        if (!message.empty()) text += ": " + message;
    }
    return {ErrorKind::status, std::move(text), r.status};
}

// Path of the base address (e.g. "" for https://host, "/x" for https://host/x/).
std::string base_path(std::string_view base) {
    auto scheme = base.find("://");
    std::string_view rest = scheme == std::string_view::npos ? base : base.substr(scheme + 3);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    std::string_view p = rest.substr(slash);
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
    return std::string(p);
}

// One signed exchange, the answer not yet judged.
common::Expected<HttpResponse> signed_call(const Settings& s, std::string_view method, std::string_view path,
                                           std::string_view body) {
    std::string url_path = base_path(s.api_base) + std::string(path);
    std::string timestamp = std::to_string(now_seconds());
    std::string nonce = new_nonce();
    if (nonce.empty()) return common::Error{ErrorKind::internal, "random source failed"};
    // The server rebuilds this message from the request and the Authorization header, so the same
    // timestamp, nonce and body must go into the signature, the header and the request.
    Signature sig = SignSHA256WithRSA(RequestMessage(method, url_path, timestamp, nonce, body), s.private_key.get());
    if (!sig) return sig.error();
    Headers headers = {
        {"Authorization", Authorization(s.mchid, s.serial_no, nonce, timestamp, *sig)},
        {"Accept", "application/json"},
        {"User-Agent", "talent-server WechatPay-APIv3"},
    };
    if (method != "GET") headers.emplace_back("Content-Type", "application/json");
    ServiceScope scope("wxpay");
    HttpResult r = http_request(method, make_url(s.api_base, path), body, headers, default_options());
    // The kind is kept, so callers can still tell a transport failure from others; only the
    // message gains a prefix.
    if (!r) return common::Error{r.kind(), "wechat pay request failed: " + r.error().message};
    return r;
}

// Downloads, decrypts and checks the platform certificates.
common::Expected<Certificates> download_certificates(const Settings& s) {
    auto r = signed_call(s, "GET", "/v3/certificates", "");
    if (!r) return r.error();
    if (!r->ok_status()) return answer_error(*r);
    std::int64_t now = now_seconds();
    // The certificates are decoded before the answer's signature is checked because the key for
    // that check is in the list itself. What ties the list to WeChat Pay at this point is the GCM
    // tag, which matches only under the merchant's API v3 key.
    auto certificates = DecodeCertificates(r->body, s.apiv3_key, now);
    if (!certificates) return certificates;
    if (auto check = VerifyAnswer(*r, *certificates, now); !check)
        return common::Error{ErrorKind::verify, "platform certificates refused: " + check.error().message};
    return certificates;
}

// Clients share a store only when all four parts agree, so a changed API key gets a store of its
// own. The key enters as a hash, which keeps its plain text out of the map, and the line breaks
// keep neighbouring fields from running together.
std::string store_key(const Settings& s) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(s.apiv3_key.data()), s.apiv3_key.size(), d);
    return s.api_base + '\n' + s.mchid + '\n' + s.serial_no + '\n' + Base64Encode({reinterpret_cast<char*>(d), sizeof d});
}

}  // namespace

// ---- keys, signatures, Base64 ----

common::Expected<KeyPtr> LoadPrivateKey(std::string_view pem) {
    // The BIO reads pem in place without copying, so the text must outlive it.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return common::Error{ErrorKind::internal, "cannot read the private key"};
    EVP_PKEY* k = PEM_read_bio_PrivateKey(bio.get(), nullptr, no_passphrase, nullptr);
    if (!k) return common::Error{ErrorKind::decode, "no PEM private key found in the private key file"};
    // Owned before the type check, so that the return for a key that is not RSA frees it.
    KeyPtr key = own(k);
    if (EVP_PKEY_get_base_id(k) != EVP_PKEY_RSA) return common::Error{ErrorKind::decode, "the private key is not an RSA key"};
    return key;
}

common::Expected<KeyPtr> LoadPrivateKeyWithPath(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return common::Error{ErrorKind::internal, "cannot open the private key file"};
    // One byte more than the limit is asked for, so that an oversized file shows: 65536 bytes are
    // accepted, while a longer file fills 65537 and is refused.
    std::string text(kMaxKeyFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets eofbit and failbit, which is the normal case here; only
    // badbit means that reading failed.
    if (in.bad()) return common::Error{ErrorKind::internal, "cannot read the private key file"};
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxKeyFileBytes) return common::Error{ErrorKind::invalid, "the private key file is too large"};
    auto k = LoadPrivateKey(text);
    // The key has been parsed into its own OpenSSL object by now, so the PEM text can be wiped
    // whether or not loading succeeded.
    OPENSSL_cleanse(text.data(), text.size());
    return k;
}

Signature SignSHA256WithRSA(std::string_view message, EVP_PKEY* key) {
    if (!key) return common::Error{ErrorKind::internal, "no private key to sign with"};
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    std::size_t len = 0;
    // The EVP_DigestSign call without an output buffer only reports an upper bound for the
    // signature length; the second call signs.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1)
        return common::Error{ErrorKind::internal, "sign with the private key failed"};
    std::string sig(len, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        return common::Error{ErrorKind::internal, "sign with the private key failed"};
    // len now holds the length actually written, which may be below the bound.
    sig.resize(len);
    return Base64Encode(sig);
}

// A missing key, bad Base64, an empty signature and an OpenSSL error all give false, just as a
// mismatch does, so the caller cannot tell them apart.
bool VerifySHA256WithRSA(std::string_view message, std::string_view signature, EVP_PKEY* key) {
    if (!key) return false;
    auto raw = Base64Decode(signature);
    if (!raw || raw->empty()) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1) return false;
    // Compared with 1 because OpenSSL may return a negative value for an error, which would count
    // as true in a plain test.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(raw->data()), raw->size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::string Base64Encode(std::string_view bytes) {
    // Each started group of three bytes takes four characters, and EVP_EncodeBlock adds a NUL: 32
    // bytes need 44 + 1. The count it returns leaves the NUL out, so the resize drops it; empty
    // input gives "".
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Strict decoding: line breaks, spaces, the URL alphabet and missing padding give nullopt. Empty
// text decodes to an empty string, so callers that need data check the size themselves.
std::optional<std::string> Base64Decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int j = 0; j < 4; ++j) {
            char c = text[i + j];
            // Padding counts only in the last two places of the last group. Elsewhere '=' reaches
            // value(), which gives -1, and the text is refused.
            if (c == '=' && last && j >= 2) {
                v[j] = 0;
                ++pad;
                continue;
            }
            if (pad) return std::nullopt;  // data after padding
            v[j] = value(c);
            if (v[j] < 0) return std::nullopt;
        }
        // Four 6-bit values form 24 bits, and each '=' drops one byte from the end. "TWE=" gives
        // 19, 22, 4 and 0 with pad 1, hence the bytes 0x4D and 0x61, "Ma".
        std::uint32_t n = (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
                          (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
        out.push_back(static_cast<char>((n >> 16) & 0xff));
        if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
        if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
    }
    return out;
}

// Each of the five parts ends with a line break, the last one too, which accounts for the + 5. An
// empty body still adds its line break, so a GET message ends with two; without it the signature
// would not match.
std::string RequestMessage(std::string_view method, std::string_view url, std::string_view timestamp,
                           std::string_view nonce, std::string_view body) {
    std::string m;
    m.reserve(method.size() + url.size() + timestamp.size() + nonce.size() + body.size() + 5);
    for (std::string_view line : {method, url, timestamp, nonce, body}) {
        m.append(line);
        m.push_back('\n');
    }
    return m;
}

std::string Authorization(std::string_view mchid, std::string_view serial_no, std::string_view nonce,
                          std::string_view timestamp, std::string_view signature) {
    // serial_no tells WeChat Pay which merchant certificate to check the signature with, so it
    // must belong to the private key that signed.
    std::string a = "WECHATPAY2-SHA256-RSA2048 mchid=\"";
    a.append(mchid).append("\",nonce_str=\"").append(nonce).append("\",timestamp=\"").append(timestamp);
    a.append("\",serial_no=\"").append(serial_no).append("\",signature=\"").append(signature).append("\"");
    return a;
}

// The body must be the bytes as received: parsing and serializing the JSON again could change
// spacing or order and break the check. As in RequestMessage, the last part ends with a line break
// too.
std::string AnswerMessage(std::string_view timestamp, std::string_view nonce, std::string_view body) {
    std::string m;
    m.reserve(timestamp.size() + nonce.size() + body.size() + 3);
    for (std::string_view line : {timestamp, nonce, body}) {
        m.append(line);
        m.push_back('\n');
    }
    return m;
}

// ---- decryption and platform certificates ----

common::Expected<std::string> DecryptAES256GCM(std::string_view key, std::string_view nonce, std::string_view associated_data,
                           std::string_view ciphertext) {
    // The decoded ciphertext carries the authentication tag as its last 16 bytes.
    constexpr std::size_t kTag = 16;
    if (key.size() != 32) return common::Error{ErrorKind::invalid, "the API v3 key must be 32 bytes"};
    if (nonce.empty()) return common::Error{ErrorKind::invalid, "decryption nonce is empty"};
    auto raw = Base64Decode(ciphertext);
    if (!raw || raw->size() < kTag)
        return common::Error{ErrorKind::decode, "ciphertext is not valid Base64 of at least 16 bytes"};
    // 20 decoded bytes, for example, are 4 bytes of data with the tag at offset 4; exactly 16 mean
    // empty plaintext.
    const std::size_t n = raw->size() - kTag;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    std::string out(n + kTag, '\0');
    int len = 0, total = 0;
    auto u = [](std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    // The order matters to OpenSSL: the cipher first, then the nonce length, then key and nonce,
    // then the associated data (passed with no output buffer), and the ciphertext last. The &&
    // chain stops at the first step that fails.
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u(key), u(nonce)) == 1 &&
              (associated_data.empty() ||
               EVP_DecryptUpdate(ctx.get(), nullptr, &len, u(associated_data), static_cast<int>(associated_data.size())) == 1) &&
              EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                                reinterpret_cast<const unsigned char*>(raw->data()), static_cast<int>(n)) == 1;
    // Saved because the final step overwrites len.
    total = len;
    // EVP_DecryptFinal_ex compares the tag, so it must be set beforehand. Until that call succeeds
    // the bytes in out are unauthenticated, which is why a failure wipes them instead of returning
    // them.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTag), raw->data() + n) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + total, &len) == 1;
    if (!ok) {
        OPENSSL_cleanse(out.data(), out.size());
        return common::Error{ErrorKind::verify, "decryption failed: the key, nonce, associated data or ciphertext is wrong"};
    }
    out.resize(static_cast<std::size_t>(total + len));
    return out;
}

// Builds the map from serial to public key that VerifyAnswer searches. A malformed entry refuses
// the whole list, whereas an entry that is not an object or a certificate outside its validity
// dates is skipped. The result holds at least one certificate, since an empty one is an error. now
// is in Unix seconds.
common::Expected<Certificates> DecodeCertificates(std::string_view body, std::string_view apiv3_key, std::int64_t now) {
    Certificates out;
    auto refused = [](std::string why) { return common::Error{ErrorKind::decode, std::move(why)}; };
    boost::system::error_code ec;
    json::value v = json::parse(body, ec);
    const json::value* data = !ec && v.is_object() ? v.get_object().if_contains("data") : nullptr;
    if (!data || !data->is_array()) return refused("platform certificate answer has no data list");
    for (const auto& item : data->get_array()) {
        if (!item.is_object()) continue;
        const auto& o = item.get_object();
        std::string listed = upper(text_member(o, "serial_no"));
        auto* enc = o.if_contains("encrypt_certificate");
        if (listed.empty() || !enc || !enc->is_object())
            return refused("platform certificate entry without serial_no or encrypt_certificate");
        const auto& e = enc->get_object();
        if (text_member(e, "algorithm") != "AEAD_AES_256_GCM")
            return refused("platform certificate encrypted with an unknown algorithm");
        // The nonce and associated data come with each entry; the tag check fails if either
        // differs from what was used to encrypt.
        auto pem = DecryptAES256GCM(apiv3_key, text_member(e, "nonce"), text_member(e, "associated_data"),
                                         text_member(e, "ciphertext"));
        if (!pem) return common::Error{pem.kind(), "platform certificate " + pem.error().message};
        std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())));
        std::unique_ptr<X509, X509Free> cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, no_passphrase, nullptr) : nullptr);
        if (!cert) return refused("platform certificate is not a PEM certificate");
        // The serial inside the certificate must equal the listed one, because answers name their
        // key by serial and the map is searched by it. The number is converted to hexadecimal text
        // for the comparison.
        std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert.get()), nullptr),
                                                      BN_free);
        char* hex = bn ? BN_bn2hex(bn.get()) : nullptr;
        std::string serial = hex ? upper(hex) : "";
        // BN_bn2hex allocates through OpenSSL, so its text goes back there; null is accepted. A
        // failed conversion leaves serial empty, which cannot equal listed, already known not to
        // be empty.
        OPENSSL_free(hex);
        if (serial != listed)
            return refused("platform certificate listed under serial " + listed + " carries serial " + serial);
        std::tm nb{}, na{};
        if (ASN1_TIME_to_tm(X509_get0_notBefore(cert.get()), &nb) != 1 ||
            ASN1_TIME_to_tm(X509_get0_notAfter(cert.get()), &na) != 1)
            return refused("platform certificate has unreadable validity dates");
        // timegm reads the fields as UTC, which is how certificate dates are given; mktime would
        // shift them by the local time zone.
        std::int64_t not_before = static_cast<std::int64_t>(timegm(&nb));
        std::int64_t not_after = static_cast<std::int64_t>(timegm(&na));
        // Both ends are inclusive, so a certificate is still accepted in its last second, as in
        // VerifyAnswer.
        if (now < not_before || now > not_after) continue;
        // This returns a reference of its own, so the key outlives cert, which is freed at the end
        // of the iteration.
        EVP_PKEY* pub = X509_get_pubkey(cert.get());
        if (!pub) return refused("platform certificate without a public key");
        out[serial] = PlatformCertificate{serial, own(pub), not_after};
    }
    if (out.empty()) return refused("no valid platform certificate in the answer");
    return out;
}

// Runs the cheap checks first and the RSA verification last. An unknown or expired certificate has
// its own kind, unknown_key, since Request answers that one with a new download; the other
// refusals are verify. now is in Unix seconds.
common::Expected<> VerifyAnswer(const HttpResponse& answer, const Certificates& certificates, std::int64_t now) {
    std::string timestamp = answer.header("Wechatpay-Timestamp");
    std::string nonce = answer.header("Wechatpay-Nonce");
    std::string signature = answer.header("Wechatpay-Signature");
    std::string serial = upper(answer.header("Wechatpay-Serial"));
    auto refused = [](std::string why) { return common::Error{ErrorKind::verify, std::move(why)}; };
    if (timestamp.empty() || nonce.empty() || signature.empty() || serial.empty())
        return refused("answer is not signed (Wechatpay-Timestamp, -Nonce, -Signature or -Serial missing)");
    auto ts = parse_seconds(timestamp);
    if (!ts) return refused("answer time stamp is not a number");
    // The distance counts in both directions: 299 seconds early or late passes, 300 is refused.
    std::int64_t skew = *ts > now ? *ts - now : now - *ts;
    if (skew >= kMaxSkewSeconds) return refused("answer time stamp is 5 minutes or more away from now");
    auto it = certificates.find(serial);
    // The expiry is tested again because a stored certificate may have run out since
    // DecodeCertificates accepted it.
    if (it == certificates.end() || it->second.not_after < now)
        return common::Error{ErrorKind::unknown_key, "answer signed with an unknown platform certificate serial " + serial};
    if (!VerifySHA256WithRSA(AnswerMessage(timestamp, nonce, answer.body), signature, it->second.public_key.get()))
        return refused("answer signature does not verify");
    return {};
}

// ---- the client ----

struct Client::Store {
    std::mutex mu;  // guards certificates and fetched
    // The map is const and is replaced as a whole, so a caller holding a snapshot keeps its
    // certificates intact while a renewal swaps in new ones.
    std::shared_ptr<const Certificates> certificates;
    std::chrono::steady_clock::time_point fetched;
    // Taken before mu where both are needed. mu is not held during the download, so snapshot()
    // does not wait for the network.
    std::mutex download_mu;  // one download at a time per merchant

    std::pair<std::shared_ptr<const Certificates>, std::chrono::steady_clock::time_point> snapshot() {
        // Both values are copied under one lock, so the time belongs to the certificates returned
        // with it.
        std::lock_guard lk(mu);
        return {certificates, fetched};
    }

    // Downloads unless another caller has done so since `seen`. With `keep_on_failure`, a
    // failed download leaves certificates that are still held in place.
    common::Expected<> renew(const Settings& s, std::chrono::steady_clock::time_point seen, bool keep_on_failure) {
        std::lock_guard dl(download_mu);
        {
            std::lock_guard lk(mu);
            // Callers that waited for download_mu look again. If two saw time T and the first
            // stored a later time, the second finds fetched > T and returns without a download of
            // its own.
            if (certificates && fetched > seen) return {};
        }
        auto d = download_certificates(s);
        std::lock_guard lk(mu);
        if (!d) {
            // This counts as success, so callers go on with the old certificates. fetched stays as
            // it was, so the next client made after the lifetime tries again.
            if (keep_on_failure && certificates) {
                common::server_log().warn("wechat pay platform certificates not renewed: {}", d.error().message);
                return {};
            }
            return d.error();
        }
        certificates = std::make_shared<const Certificates>(std::move(*d));
        fetched = std::chrono::steady_clock::now();
        return {};
    }
};

namespace {

// Gives the store for these settings and creates it on first use. The static map holds a reference
// for as long as the program runs, so certificates outlast the clients that fetched them. Its lock
// covers the lookup only, not a download.
std::shared_ptr<Client::Store> store_for(const Settings& s) {
    static std::mutex mu;
    static std::map<std::string, std::shared_ptr<Client::Store>> stores;
    std::lock_guard lk(mu);
    auto& slot = stores[store_key(s)];
    if (!slot) slot = std::make_shared<Client::Store>();
    return slot;
}

}  // namespace

common::Expected<Client> Client::New(Settings s) {
    auto invalid = [](std::string why) { return common::Error{ErrorKind::invalid, std::move(why)}; };
    if (s.mchid.empty()) return invalid("merchant id is empty");
    if (s.serial_no.empty()) return invalid("merchant certificate serial number is empty");
    if (!s.private_key) return invalid("merchant private key is missing");
    // Checked here so that a wrong length shows before any request, not as a failed decryption
    // after the download.
    if (s.apiv3_key.size() != 32) return invalid("the API v3 key must be 32 bytes");
    auto store = store_for(s);
    auto [certs, fetched] = store->snapshot();
    // The first client for a store has to download and fails if that fails. Later ones renew after
    // the lifetime, and a failed renewal is no error while older certificates are held.
    if (!certs || std::chrono::steady_clock::now() - fetched >= kCertificateLifetime)
        if (auto renewed = store->renew(s, fetched, true); !renewed) return renewed.error();
    return Client(std::move(s), std::move(store));
}

common::Expected<HttpResponse> Client::Request(std::string_view method, std::string_view path,
                                               std::string_view body) const {
    // Taken before the exchange, so that fetched is older than any renewal made by another caller
    // meanwhile; renew then sees that the work is done.
    auto [certs, fetched] = store_->snapshot();
    auto r = signed_call(settings_, method, path, body);
    if (!r) return r;
    if (!r->ok_status()) return answer_error(*r);
    // Read after the answer has arrived, so the time spent waiting does not count towards the
    // allowed skew.
    std::int64_t now = now_seconds();
    common::Expected<> check = certs ? VerifyAnswer(*r, *certs, now)
                                     : common::Error{ErrorKind::unknown_key, "no platform certificate"};
    if (!check && check.kind() == ErrorKind::unknown_key) {
        // WeChat Pay may have moved to a new platform certificate: fetch the list once more.
        if (auto renewed = store_->renew(settings_, fetched, true); !renewed) return renewed.error();
        // renew succeeds only when certificates are held, so certs is not null here, even if it
        // was before. The answer already received is checked again; the request is not sent twice,
        // which matters for a POST that creates an order.
        certs = store_->snapshot().first;
        check = VerifyAnswer(*r, *certs, now);
    }
    // A serial that is still unknown after the renewal also ends as verify here.
    if (!check) return common::Error{ErrorKind::verify, "wechat pay answer refused: " + check.error().message};
    return r;
}

common::Expected<Prepaid> Client::Prepay(const PrepayRequest& order) const {
    // The order is serialized once, and Request both signs and sends that text.
    auto r = Request("POST", "/v3/pay/transactions/jsapi", common::serialize(common::to_json(order)));
    if (!r) return r.error();
    Prepaid out;
    out.status = r->status;
    boost::system::error_code ec;
    json::value v = json::parse(r->body, ec);
    if (!ec && v.is_object()) out.prepay_id = text_member(v.get_object(), "prepay_id");
    // One test covers a body that is not a JSON object, a missing prepay_id and one that is not a
    // string.
    if (out.prepay_id.empty()) return common::Error{ErrorKind::decode, "wechat pay prepay answer holds no prepay_id"};
    // Moved only after parsing, which reads the same body; prepay_id is a copy and stays valid.
    out.answer = std::move(r->body);
    return out;
}

}  // namespace outbound::wxpay
