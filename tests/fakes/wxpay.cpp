// Fake of WeChat Pay API v3: GET /v3/certificates and POST /v3/pay/transactions/jsapi.
//
// Options:
//   --wxpay-mchid            merchant id it accepts (default 1900000001)
//   --wxpay-merchant-serial  serial_no of the merchant certificate it accepts (default TESTSERIAL)
//   --wxpay-apiv3-key        API v3 key the platform certificates are encrypted under (32 bytes)
//   --wxpay-merchant-pubkey  PEM file of the merchant's public key; without it every call is refused
//   --appid                  app id a prepay order must name
//
// Every request must carry Authorization "WECHATPAY2-SHA256-RSA2048 mchid=..,nonce_str=..,
// timestamp=..,serial_no=..,signature=.." with the merchant's id and serial, a time stamp less
// than 5 minutes away, and an RSA-SHA256 signature that the merchant's public key verifies over
// method, path and query, time stamp, nonce and body (each line ended by "\n"); otherwise 401
// {"code":"SIGN_ERROR","message":..}. Every answer is signed with the platform key: headers
// Wechatpay-Timestamp, -Nonce, -Serial and -Signature over time stamp, nonce and body.
//
// The platform key and its self-signed certificate are made at start; /v3/certificates lists
// every certificate made so far, encrypted with AEAD_AES_256_GCM under the API v3 key
// (associated data "certificate"). A prepay order is checked (app id, merchant id, a
// description, out_trade_no of 6 to 32 characters, notify_url, amount.total >= 1,
// payer.openid) and answered {"prepay_id":"wx..."}; otherwise 400 PARAM_ERROR. The "errcode"
// fault answers 400 {"code":"INVALID_REQUEST","message":errmsg}.
//
// Control:
//   POST /__fake/wxpay/sign   {"mode":"ok"|"bad"|"serial"|"stale"|"none","path":P?,"times":N?}
//        answers (of path P, or all) signed wrongly: "bad" a signature over other text,
//        "serial" an unknown certificate serial, "stale" a time stamp 10 minutes old,
//        "none" no signature headers; "ok" clears. Cleared by /__fake/reset as well.
//   POST /__fake/wxpay/rotate a new platform key and certificate sign from now on (the old
//        certificate stays listed).
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "fakes.hpp"

namespace fakes {
namespace {

namespace json = boost::json;

using Key = std::shared_ptr<EVP_PKEY>;

// Plays the payment server on both sides of its signatures: it verifies the merchant's signature
// on a request and signs its own answers. A payment route first answers an ordered fault, then
// runs check_request, then does its work, and each of these ends goes through signed_answer. The
// platform keys and the pending signing fault live in one WxpayState under one mutex, which
// signed_answer locks itself, so a handler must have released it by then. The control routes
// change that state: sign sets or clears the fault, and rotate appends a key, whose certificate
// the next listing includes.
Key own(EVP_PKEY* k) { return Key(k, EVP_PKEY_free); }

std::int64_t now_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string b64(std::string_view raw) {
    // Base64 gives 4 characters for each started group of 3 bytes, and EVP_EncodeBlock also writes
    // a NUL, hence the + 1 that resize cuts off again. A 256-byte signature needs 4 * 86 + 1 = 345
    // bytes and ends as 344 characters.
    std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> unb64(std::string_view text) {
    if (text.empty() || text.size() % 4) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes: "TQ==" returns 3, and taking off 2 leaves
    // the single byte "M".
    std::size_t pad = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

std::string sign(EVP_PKEY* key, std::string_view msg) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t len = 0;
    EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key);
    EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(msg.data()), msg.size());
    std::string sig(len, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) != 1)
        throw std::runtime_error("fake wxpay: signing failed");
    sig.resize(len);
    return b64(sig);
}

// A missing key, text that is not Base64 and a failed OpenSSL call all count as a signature that
// does not match, so the caller needs just one test. OpenSSL gives 0 or a negative number on
// failure, hence the comparison with 1.
bool verify(EVP_PKEY* key, std::string_view msg, std::string_view sig_b64) {
    auto sig = unb64(sig_b64);
    if (!key || !sig) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    return EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                            reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) == 1;
}

std::string random_alnum(std::size_t n) {
    static constexpr char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string raw(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(n));
    for (auto& c : raw) c = chars[static_cast<unsigned char>(c) % 62];
    return raw;
}

// AEAD_AES_256_GCM: Base64 of the encrypted bytes followed by the 16-byte tag.
std::string encrypt(std::string_view key, std::string_view nonce, std::string_view aad, std::string_view plain) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    auto u = [](std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    std::string out(plain.size() + 16, '\0');
    int len = 0, total = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce read. The associated data goes in with a null output, before the text to encrypt.
    // The key size is tested up front because OpenSSL reads 32 bytes through the pointer whatever
    // the string's length.
    if (key.size() != 32 || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u(key), u(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, u(aad), static_cast<int>(aad.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, u(plain),
                          static_cast<int>(plain.size())) != 1)
        throw std::runtime_error("fake wxpay: encryption failed (is the API v3 key 32 bytes?)");
    total = len;
    EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + total, &len);
    total += len;
    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + total);
    out.resize(static_cast<std::size_t>(total) + 16);
    return b64(out);
}

std::string iso_time(std::int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
    return buf;
}

struct Platform {
    Key key;
    std::string serial;  // upper-case hex, 40 digits
    std::string pem;
    std::int64_t not_before = 0, not_after = 0;
};

// A new RSA key and a self-signed certificate for it, valid from a day ago for a year.
Platform make_platform() {
    Platform p;
    p.key = own(EVP_RSA_gen(2048));
    if (!p.key) throw std::runtime_error("fake wxpay: key generation failed");
    unsigned char raw[20];
    RAND_bytes(raw, sizeof raw);
    // Gives a first byte from 0x10 to 0x6f: 0xff becomes 0x10 + 63 = 0x4f. A zero first byte would
    // vanish in the number and leave 38 digits or fewer.
    raw[0] = static_cast<unsigned char>(0x10 + raw[0] % 0x60);  // positive, 40 hex digits
    std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_bin2bn(raw, sizeof raw, nullptr), BN_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    X509_set_version(cert.get(), 2);
    BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get()));
    // These two repeat the offsets given to the certificate below; change both pairs together, or
    // the listing will disagree with the certificate.
    p.not_before = now_s() - 86400;
    p.not_after = now_s() + 365 * 86400;
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 86400);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tenpay.com Root CA (fake)"),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), p.key.get());
    // Comes after the other fields are set, because the signature covers them; X509_sign returns
    // the signature's size, or 0 on failure.
    if (X509_sign(cert.get(), p.key.get(), EVP_sha256()) <= 0) throw std::runtime_error("fake wxpay: cannot sign certificate");
    char* hex = BN_bn2hex(bn.get());
    p.serial = hex;
    OPENSSL_free(hex);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), cert.get());
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    p.pem.assign(data, static_cast<std::size_t>(n));
    return p;
}

// Gives an empty Key when no path is set or no key can be read, and check_request then refuses
// every request. A file that cannot be opened reads as empty text and ends in the same warning.
Key load_public_key(const std::string& path) {
    if (path.empty()) return nullptr;
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string pem = ss.str();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    EVP_PKEY* k = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    if (!k) std::fprintf(stderr, "talent-fakes: no public key in %s; WeChat Pay calls will be refused\n", path.c_str());
    return own(k);
}

// An order to sign answers wrongly. An empty path matches every path. A positive times is the
// number of answers left, and zero or less sets no limit.
struct SignFault {
    std::string mode, path;
    long long times = -1;
};

// mu guards both fields. platforms gets its first entry in setup and is only appended to after
// that, so back() is valid whenever a request is answered.
struct WxpayState {
    std::mutex mu;
    std::vector<Platform> platforms;  // the last one signs
    std::optional<SignFault> fault;
};

Response wxpay_error(int status, std::string_view code, std::string_view message) {
    return Response::json({{"code", code}, {"message", message}}, status);
}

// key="value" pairs of the Authorization header after its scheme.
std::map<std::string, std::string> parse_auth(std::string_view v) {
    std::map<std::string, std::string> out;
    while (!v.empty()) {
        auto eq = v.find("=\"");
        // A malformed rest ends the parsing and the pairs read so far are kept; a field lost this
        // way reads as empty in check_request.
        if (eq == std::string_view::npos) break;
        auto end = v.find('"', eq + 2);
        if (end == std::string_view::npos) break;
        std::string key(v.substr(0, eq));
        while (!key.empty() && (key.front() == ',' || key.front() == ' ')) key.erase(0, 1);
        out[key] = std::string(v.substr(eq + 2, end - eq - 2));
        v.remove_prefix(end + 1);
    }
    return out;
}

void setup(Registry& reg) {
    auto state = std::make_shared<WxpayState>();
    const std::string appid = reg.options().get("appid");
    const std::string mchid = reg.options().get("wxpay-mchid", "1900000001");
    const std::string merchant_serial = reg.options().get("wxpay-merchant-serial", "TESTSERIAL");
    const std::string apiv3_key = reg.options().get("wxpay-apiv3-key", "0123456789abcdef0123456789abcdef");
    const Key merchant = load_public_key(reg.options().get("wxpay-merchant-pubkey"));
    state->platforms.push_back(make_platform());

    reg.on_reset([state] {
        std::lock_guard lk(state->mu);
        // Only the fault goes; platforms made by rotate stay listed, and the newest still signs
        // after a reset.
        state->fault.reset();
    });

    // Why the request's signature is refused ("" when it is good).
    auto check_request = [=](const Request& r) -> std::string {
        if (!merchant) return "merchant public key not configured";
        const std::string scheme = "WECHATPAY2-SHA256-RSA2048 ";
        std::string auth = r.header("authorization");
        if (auth.rfind(scheme, 0) != 0) return "Authorization is not WECHATPAY2-SHA256-RSA2048";
        auto a = parse_auth(std::string_view(auth).substr(scheme.size()));
        // operator[] turns a missing field into "", so one comparison covers both a missing and a
        // wrong value.
        if (a["mchid"] != mchid) return "mchid does not match";
        if (a["serial_no"] != merchant_serial) return "serial_no is not the merchant certificate's";
        if (a["nonce_str"].empty()) return "nonce_str is empty";
        const std::string& ts = a["timestamp"];
        // At most 12 digits, so std::stoll below cannot overflow, and a minus sign is refused.
        if (ts.empty() || ts.find_first_not_of("0123456789") != std::string::npos || ts.size() > 12)
            return "timestamp is not a number";
        // Counts in both directions: 299 seconds early or late passes, 300 is refused.
        if (std::llabs(now_s() - std::stoll(ts)) >= 300) return "timestamp expired";
        std::string target = r.path + (r.query.empty() ? "" : "?" + r.query);
        // A GET without a body still ends with its empty body line, as in
        // "GET\n/v3/certificates\n1700000000\nabc\n\n". The order and the line ends must match
        // what the client signed.
        std::string msg = r.method + "\n" + target + "\n" + ts + "\n" + a["nonce_str"] + "\n" + r.body + "\n";
        if (!verify(merchant.get(), msg, a["signature"])) return "signature does not verify";
        return {};
    };

    // The answer with its Wechatpay-* headers, signed wrongly where a test ordered it.
    auto signed_answer = [state](Response res, const std::string& path) {
        // Held to the end, so the fault, its count and the signing key belong to one moment.
        // std::mutex cannot be locked twice by one thread, so callers must not hold it.
        std::lock_guard lk(state->mu);
        std::string mode = "ok";
        if (auto& f = state->fault; f && (f->path.empty() || f->path == path)) {
            mode = f->mode;
            // With times 2 the first answer leaves 1, the second reaches 0 and clears the fault,
            // and the third is signed correctly. mode is copied before this because reset destroys
            // the contents of f. An answer on another path uses up nothing.
            if (f->times > 0 && --f->times == 0) f.reset();
        }
        if (mode == "none") return res;
        const Platform& p = state->platforms.back();
        std::string ts = std::to_string(now_s() - (mode == "stale" ? 600 : 0));
        std::string nonce = random_hex(16);
        std::string msg = ts + "\n" + nonce + "\n" + res.body + "\n";
        // Only the signed text gets an extra space; the body is sent unchanged, so the signature
        // is well formed but does not verify.
        if (mode == "bad") msg = ts + "\n" + nonce + "\n" + res.body + " \n";
        // For "serial" the signature itself is right and only the serial is unknown. It cannot
        // equal a real one, since the serials of make_platform start with a digit from 1 to 6.
        res.headers = {{"Wechatpay-Timestamp", ts},
                       {"Wechatpay-Nonce", nonce},
                       {"Wechatpay-Serial", mode == "serial" ? std::string(40, '7') : p.serial},
                       {"Wechatpay-Signature", sign(p.key.get(), msg)},
                       {"Request-ID", random_hex(16)}};
        return res;
    };

    // Faults and refusals are signed as well, so a client that checks signatures first still gets
    // to read the error. The fault's errmsg is used here, but its errcode is not.
    reg.route("wxpay", "GET", "/v3/certificates", [=](const Request& r, const Fault* f) {
        const std::string path = "/v3/certificates";
        if (f) return signed_answer(wxpay_error(400, "INVALID_REQUEST", f->errmsg.empty() ? "fault ordered by test" : f->errmsg), path);
        if (auto why = check_request(r); !why.empty()) return signed_answer(wxpay_error(401, "SIGN_ERROR", why), path);
        json::array data;
        {
            // Held while the list is built, because a rotate at the same time could move the
            // vector's elements. The block ends before signed_answer, which takes the same lock.
            std::lock_guard lk(state->mu);
            for (const auto& p : state->platforms) {
                // A fresh nonce for each certificate in each answer, since GCM must not use one
                // nonce twice under the same key; 12 bytes is its usual length.
                std::string nonce = random_alnum(12);
                data.push_back({{"serial_no", p.serial},
                                {"effective_time", iso_time(p.not_before)},
                                {"expire_time", iso_time(p.not_after)},
                                {"encrypt_certificate",
                                 {{"algorithm", "AEAD_AES_256_GCM"},
                                  {"nonce", nonce},
                                  {"associated_data", "certificate"},
                                  {"ciphertext", encrypt(apiv3_key, nonce, "certificate", p.pem)}}}});
            }
        }
        return signed_answer(Response::json({{"data", data}}), path);
    });

    reg.route("wxpay", "POST", "/v3/pay/transactions/jsapi", [=](const Request& r, const Fault* f) {
        const std::string path = "/v3/pay/transactions/jsapi";
        if (f) return signed_answer(wxpay_error(400, "INVALID_REQUEST", f->errmsg.empty() ? "fault ordered by test" : f->errmsg), path);
        if (auto why = check_request(r); !why.empty()) return signed_answer(wxpay_error(401, "SIGN_ERROR", why), path);
        auto param_error = [&](std::string_view why) { return signed_answer(wxpay_error(400, "PARAM_ERROR", why), path); };
        auto body = r.json_object();
        if (!body) return param_error("body is not a JSON object");
        // A missing field and one that is not a string both give "", so each check below needs one
        // comparison.
        auto text = [&](const json::object& o, std::string_view k) -> std::string {
            auto* v = o.if_contains(k);
            return v && v->is_string() ? std::string(v->get_string()) : std::string();
        };
        if (text(*body, "appid") != appid) return param_error("appid does not match");
        if (text(*body, "mchid") != mchid) return param_error("mchid does not match");
        if (text(*body, "description").empty()) return param_error("description is required");
        std::string trade_no = text(*body, "out_trade_no");
        if (trade_no.size() < 6 || trade_no.size() > 32) return param_error("out_trade_no must have 6 to 32 characters");
        std::string notify = text(*body, "notify_url");
        if (notify.rfind("http://", 0) != 0 && notify.rfind("https://", 0) != 0) return param_error("notify_url is not a URL");
        auto* amount = body->if_contains("amount");
        auto* total = amount && amount->is_object() ? amount->get_object().if_contains("total") : nullptr;
        // 1.0 is parsed as a double and "1" as a string, so is_int64 refuses both.
        if (!total || !total->is_int64() || total->get_int64() < 1) return param_error("amount.total must be an integer of at least 1");
        auto* payer = body->if_contains("payer");
        if (!payer || !payer->is_object() || text(payer->get_object(), "openid").empty())
            return param_error("payer.openid is required");
        std::time_t tt = static_cast<std::time_t>(now_s());
        std::tm tm{};
        localtime_r(&tt, &tm);
        char stamp[16];
        std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
        // The id is "wx", 14 digits of local time and 20 random hex digits, 36 characters. The
        // order is not stored, so the same out_trade_no sent again gets another id.
        return signed_answer(Response::json({{"prepay_id", "wx" + std::string(stamp) + random_hex(10)}}), path);
    });

    reg.control("POST", "/__fake/wxpay/sign", [state](const Request& r, const Fault*) {
        auto o = r.json_object();
        static const std::set<std::string> modes = {"ok", "bad", "serial", "stale", "none"};
        // Bad JSON, a missing mode and a mode that is not a string all become "", which is not in
        // modes, so after the next line o is known to hold an object.
        std::string mode = o && o->contains("mode") && (*o)["mode"].is_string() ? std::string((*o)["mode"].get_string()) : "";
        if (!modes.count(mode)) return Response::json({{"error", "mode must be ok, bad, serial, stale or none"}}, 400);
        std::lock_guard lk(state->mu);
        if (mode == "ok") {
            state->fault.reset();
        } else {
            SignFault f{mode, "", -1};
            if (auto* p = o->if_contains("path"); p && p->is_string()) f.path = p->get_string();
            if (auto* t = o->if_contains("times"); t && t->is_int64()) f.times = t->get_int64();
            state->fault = f;
        }
        return Response::json({{"ok", true}});
    });

    reg.control("POST", "/__fake/wxpay/rotate", [state](const Request&, const Fault*) {
        // The key is made before the lock is taken, since RSA generation is slow and would hold up
        // other answers.
        Platform p = make_platform();
        std::lock_guard lk(state->mu);
        state->platforms.push_back(std::move(p));
        return Response::json({{"ok", true}, {"serial", state->platforms.back().serial}});
    });
}

FakeService registration("wxpay", setup);

}  // namespace
}  // namespace fakes
