// WeChat Pay prepay over HTTP against the real server and the WeChat Pay fake, which checks
// every request's signature with the merchant's public key, serves its platform certificate
// encrypted under the API v3 key and signs its answers: the payment values, the order sent,
// the refusals (bad body, no open id, no key, refused order, answers signed wrongly) and
// the certificate download (one per merchant, again when WeChat Pay moves to a new one).
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "fakes_client.hpp"
#include "harness.hpp"

using harness::Env;

namespace {

namespace json = boost::json;

const std::string kPath = "/brovik/c/api/t/wxpay/pay";
const std::string kPrepay = "/v3/pay/transactions/jsapi";
const std::string kCertificates = "/v3/certificates";
const std::string kOpenId = "oWxPayTalent0000000000000001";

std::int64_t now_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Whether signature (Base64) is the merchant key's RSA-SHA256 signature of message.
bool merchant_signed(const std::string& message, const std::string& signature) {
    std::FILE* f = std::fopen(Env::get().merchant_public_key_file().c_str(), "r");
    if (!f) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_PUBKEY(f, nullptr, nullptr, nullptr), EVP_PKEY_free);
    std::fclose(f);
    std::string raw(signature.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                            reinterpret_cast<const unsigned char*>(signature.data()), static_cast<int>(signature.size()));
    if (!key || n <= 0) return false;
    raw.resize(static_cast<std::size_t>(n) - (signature.ends_with("==") ? 2 : signature.ends_with("=") ? 1 : 0));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    return EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

void sign_fault(const json::object& order) {
    auto r = fakes_client::fake_call("POST", "/__fake/wxpay/sign", common::serialize(order));
    ASSERT_EQ(r.status, 200) << r.body;
}

// The prepay order the fake received last.
json::object last_order() {
    auto r = fakes_client::fake_call("GET", "/__fake/last?path=" + kPrepay);
    if (r.status != 200) return {};
    return json::parse(r.json().at("body").as_string()).as_object();
}

std::string first_line_of_body(const std::string& pem) {
    auto start = pem.find('\n') + 1;
    return pem.substr(start, pem.find('\n', start) - start);
}

class WxPay : public fakes_client::SignInTest {
protected:
    std::set<std::string>& secrets() override {
        static std::set<std::string> s = [] {
            const std::string pem = harness::read_file(Env::get().merchant_key_file());
            return std::set<std::string>{"0123456789abcdef0123456789abcdef", first_line_of_body(pem)};
        }();
        return s;
    }

    harness::Client talent = env.login("212340001", kOpenId);

    harness::HttpResponse pay(harness::Client& c, const json::value& body, int port = 0) {
        harness::Headers h{{"Content-Type", "application/json"}};
        if (!c.session.empty()) h.emplace_back("brovik_session", c.session);
        if (!c.token.empty()) h.emplace_back("Token", c.token);
        return harness::http("POST", kPath, common::serialize(body), h, port);
    }
    harness::HttpResponse pay(const json::value& body, int port = 0) { return pay(talent, body, port); }

    // A successful payment answer: its data.
    json::object expect_paid(const harness::HttpResponse& r) {
        EXPECT_EQ(r.status, 200);
        auto v = r.json().as_object();
        EXPECT_EQ(v.at("code"), 1) << r.body;
        EXPECT_EQ(v.at("message"), "ok") << r.body;
        if (!v.contains("data")) return {};
        return v.at("data").as_object();
    }

    void expect_failure(const harness::HttpResponse& r, const std::string& message_part) {
        EXPECT_EQ(r.status, 200);
        auto v = r.json().as_object();
        EXPECT_EQ(v.at("code"), 0) << r.body;
        EXPECT_NE(std::string(v.at("message").as_string()).find(message_part), std::string::npos) << r.body;
        EXPECT_FALSE(v.contains("data")) << r.body;
    }

    void expect_logged(const std::string& line) {
        EXPECT_NE(env.log_text().find(line), std::string::npos) << "server log lacks: " << line;
    }
};

TEST_F(WxPay, AnswersTheSignedPaymentValuesOfThePrepayOrder) {
    std::int64_t before = now_s();
    auto r = pay({{"description", "会员充值 1 个月"}, {"amount", 1}});
    std::int64_t after = now_s();
    auto data = expect_paid(r);
    ASSERT_FALSE(data.empty()) << r.body;

    // data: pay_sign, package, time_stamp, nonce_str, in this order
    std::vector<std::string> keys;
    for (const auto& kv : data) keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"pay_sign", "package", "time_stamp", "nonce_str"}));
    std::string sign(data.at("pay_sign").as_string()), package(data.at("package").as_string()),
        t(data.at("time_stamp").as_string()), n(data.at("nonce_str").as_string());

    EXPECT_TRUE(std::regex_match(n, std::regex("[0-9]{32}"))) << n;
    EXPECT_TRUE(std::regex_match(package, std::regex("prepay_id=wx[0-9a-f]{34}"))) << package;
    ASSERT_TRUE(std::regex_match(t, std::regex("[0-9]{10}"))) << t;
    EXPECT_GE(std::stoll(t), before);
    EXPECT_LE(std::stoll(t), after);

    // the order WeChat Pay received: exactly its seven members, the nonce as order number
    json::object order = last_order();
    std::vector<std::string> members;
    for (const auto& kv : order) members.emplace_back(kv.key());
    EXPECT_EQ(members, (std::vector<std::string>{"appid", "mchid", "description", "out_trade_no", "notify_url",
                                                 "amount", "payer"}));
    EXPECT_EQ(order.at("appid"), "wx-test-appid");
    EXPECT_EQ(order.at("mchid"), "1900000001");
    EXPECT_EQ(order.at("description"), "会员充值 1 个月");
    EXPECT_EQ(order.at("out_trade_no"), json::value(n));
    EXPECT_EQ(order.at("notify_url"), json::value(env.fakes_url() + "/notify"));
    EXPECT_EQ(order.at("amount"), (json::object{{"total", 1}}));
    EXPECT_EQ(order.at("payer"), (json::object{{"openid", kOpenId}}));

    // pay_sign: the merchant key over exactly four lines, each ended by a line feed
    std::string four = "wx-test-appid\n" + t + "\n" + n + "\n" + package + "\n";
    EXPECT_TRUE(merchant_signed(four, sign)) << sign;
    EXPECT_FALSE(merchant_signed(four.substr(0, four.size() - 1), sign));
    EXPECT_FALSE(merchant_signed("wx-test-appid\n" + t + "\n" + n + "\n" + package + "\nRSA\n", sign));

    expect_logged(sign);
    expect_logged("prepay status 200");
    expect_logged(package.substr(10));  // the answer, with its prepay_id
}

TEST_F(WxPay, AmountReachesWeChatPayAsTotalInFenFromJsonOrForm) {
    struct Case {
        std::string content_type, body;
        std::int64_t total;
    } cases[] = {
        {"application/json", R"({"description":"d","amount":1})", 1},
        {"application/json", R"({"description":"d","amount":"1"})", 1},
        {"application/x-www-form-urlencoded", "description=d&amount=1", 1},
        {"application/json", R"({"description":"d","amount":123456})", 123456},
    };
    for (const auto& c : cases) {
        auto r = harness::http("POST", kPath, c.body,
                               {{"Content-Type", c.content_type}, {"brovik_session", talent.session}, {"Token", talent.token}});
        expect_paid(r);
        EXPECT_EQ(last_order().at("amount"), (json::object{{"total", c.total}})) << c.body;
    }
}

TEST_F(WxPay, ABodyThatDoesNotParseIsAParamErrAndReachesNoOne) {
    for (const std::string body : {"{\"description\":\"d\",", "[1,2]"}) {
        auto r = harness::http("POST", kPath, body,
                               {{"Content-Type", "application/json"}, {"brovik_session", talent.session}, {"Token", talent.token}});
        EXPECT_EQ(r.status, 200);
        auto v = r.json().as_object();
        EXPECT_EQ(v.at("code"), 0) << r.body;
        EXPECT_TRUE(v.at("message").as_string().starts_with("invalid JSON body") ||
                    v.at("message") == "JSON body is not an object")
            << r.body;
        EXPECT_FALSE(v.contains("data"));
    }
    EXPECT_EQ(fakes_client::count(kPrepay), 0);
}

// What a member cannot take is refused before anything is called: an amount with a
// fraction (not cut to whole fen), a list or object as the description, and a description
// longer than WeChat Pay's 127 characters (counted as characters, not bytes).
TEST_F(WxPay, FractionsListsAndLongDescriptionsAreRefusedBeforeAnyCall) {
    auto cjk = [](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += "充";
        return s;
    };
    struct Case {
        const char* what;
        json::object body;
        std::string message;
    } cases[] = {
        {"amount with a fraction", {{"description", "d"}, {"amount", 1.5}}, "number is not an integer: amount"},
        {"amount with a fraction as text", {{"description", "d"}, {"amount", "0.5"}}, "number is not an integer: amount"},
        // numbers as text follow the rule of JSON numbers: never sent as 0 or read as hex
        {"amount beyond int64 as text", {{"description", "d"}, {"amount", "99999999999999999999"}},
         "number out of range: amount"},
        {"amount 1e30 as text", {{"description", "d"}, {"amount", "1e30"}}, "number out of range: amount"},
        {"amount in hex", {{"description", "d"}, {"amount", "0x10"}}, "not a decimal number: amount"},
        {"amount true", {{"description", "d"}, {"amount", true}}, "not a decimal number: amount"},
        {"amount true as text", {{"description", "d"}, {"amount", "true"}}, "not a decimal number: amount"},
        {"description as a list", {{"description", json::array{"d"}}, {"amount", 1}}, "not a single value: description"},
        {"description as an object",
         {{"description", json::object{{"d", 1}}}, {"amount", 1}},
         "not a single value: description"},
        {"128 characters", {{"description", cjk(128)}, {"amount", 1}}, "description longer than 127 characters"},
        {"128 ASCII characters", {{"description", std::string(128, 'd')}, {"amount", 1}},
         "description longer than 127 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = pay(c.body);
        EXPECT_EQ(r.body, R"({"code":0,"message":")" + c.message + R"("})");
    }
    EXPECT_EQ(fakes_client::count(kPrepay), 0);
    EXPECT_EQ(fakes_client::count(kCertificates), 0);

    // 127 characters (381 bytes) is what WeChat Pay takes, and what it gets
    expect_paid(pay({{"description", cjk(127)}, {"amount", 2}}));
    EXPECT_EQ(last_order().at("description"), json::value(cjk(127)));
    EXPECT_EQ(last_order().at("amount"), (json::object{{"total", 2}}));
}

TEST_F(WxPay, NeedsALoginAndAnOpenIdInIt) {
    harness::Client nobody;
    auto r = pay(nobody, {{"description", "d"}, {"amount", 1}});
    EXPECT_EQ(r.body, R"({"code":600,"msg":"请重新登录"})");

    // a login entry without the open id
    harness::Client c;
    c.session = harness::random_hex(16);
    c.token = harness::random_hex(16);
    env.redis({"SETEX", c.session, "600", R"({")" + c.token + R"(":{"talentId":"212340002"}})"});
    r = pay(c, {{"description", "d"}, {"amount", 1}});
    EXPECT_EQ(r.body, R"({"code":0,"message":"session map not contains key wxOpenId"})");
    expect_logged("get WxOpenId error:session map not contains key wxOpenId");
    EXPECT_EQ(fakes_client::count(kPrepay), 0);
}

TEST_F(WxPay, RefusedOrUntrustworthyAnswersFailAndTheServerGoesOn) {
    struct Case {
        std::string name;
        std::function<void()> order;
        std::string message;
    } cases[] = {
        {"refused", [] { fakes_client::mode({{"service", "wxpay"}, {"path", kPrepay}, {"mode", "errcode"}, {"errmsg", "商户号该产品权限未开通"}}); },
         "wechat pay answered status 400 INVALID_REQUEST: 商户号该产品权限未开通"},
        {"server error", [] { fakes_client::mode({{"service", "wxpay"}, {"path", kPrepay}, {"mode", "status"}, {"status", 500}}); },
         "wechat pay answered status 500"},
        {"unreachable", [] { fakes_client::mode({{"service", "wxpay"}, {"path", kPrepay}, {"mode", "drop"}}); },
         "wechat pay request failed"},
        {"bad signature", [] { sign_fault({{"mode", "bad"}, {"path", kPrepay}}); },
         "wechat pay answer refused: answer signature does not verify"},
        {"stale", [] { sign_fault({{"mode", "stale"}, {"path", kPrepay}}); },
         "wechat pay answer refused: answer time stamp is 5 minutes or more away from now"},
        {"unsigned", [] { sign_fault({{"mode", "none"}, {"path", kPrepay}}); },
         "wechat pay answer refused: answer is not signed"},
        {"unknown serial", [] { sign_fault({{"mode", "serial"}, {"path", kPrepay}}); },
         "wechat pay answer refused: answer signed with an unknown platform certificate serial"},
    };
    expect_paid(pay({{"description", "d"}, {"amount", 1}}));  // the certificates are at hand
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes_client::reset();
        c.order();
        auto r = pay({{"description", "d"}, {"amount", 1}});
        expect_failure(r, c.message);
        expect_logged(c.message);
        EXPECT_EQ(fakes_client::count(kPrepay), 1);
        // an unknown serial makes the server fetch the certificates once more; nothing else does
        EXPECT_EQ(fakes_client::count(kCertificates), c.name == "unknown serial" ? 1 : 0);
        fakes_client::reset();
        expect_paid(pay({{"description", "d"}, {"amount", 1}}));
    }
}

TEST_F(WxPay, ANewPlatformCertificateIsFetchedWhenAnAnswerNamesIt) {
    expect_paid(pay({{"description", "d"}, {"amount", 1}}));
    fakes_client::reset();
    auto rot = fakes_client::fake_call("POST", "/__fake/wxpay/rotate");
    ASSERT_EQ(rot.status, 200);
    expect_paid(pay({{"description", "d"}, {"amount", 2}}));
    expect_paid(pay({{"description", "d"}, {"amount", 3}}));
    EXPECT_EQ(fakes_client::count(kCertificates), 1);
}

TEST_F(WxPay, KeyFileAndClientFailuresAreLoggedAndAnswered) {
    const std::string dir = env.tmp_dir();
    const std::string garbage = dir + "/not_a_key.pem";
    std::ofstream(garbage) << "-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----\n";
    auto fakes = env.fakes_url();
    auto wxpay_section = [&](const std::string& key_file) {
        return "[wxpay]\napi_base = \"" + fakes + "\"\nnotify_url = \"" + fakes + "/notify\"\nprivate_key_file = \"" +
               key_file + "\"\n";
    };
    const std::string miniapp_wrong_v3 =
        "[miniapp]\nappid = \"wx-test-appid\"\nappsecret = \"wx-test-appsecret\"\nmchid = \"1900000001\"\n"
        "mchCertificateSerialNumber = \"TESTSERIAL\"\nmchAPIv3Key = \"fedcba9876543210fedcba9876543210\"\n";
    // The key is read at each payment: a start refuses a key file that is missing or no key,
    // and one that goes (or is replaced) afterwards fails the payment. A copy of the merchant
    // key lets the server start; it is then removed or overwritten.
    const std::string moved = dir + "/moved_key.pem";
    auto copy_key = [&] { std::filesystem::copy_file(env.merchant_key_file(), moved, std::filesystem::copy_options::overwrite_existing); };
    struct Case {
        std::string name, config, message, log;
        std::function<void()> order;
        std::function<void()> after_start = nullptr;
    } cases[] = {
        {"missing key file", wxpay_section(moved), "cannot open the private key file",
         "load merchant private key error:cannot open the private key file", copy_key,
         [&] { std::filesystem::remove(moved); }},
        {"not a key", wxpay_section(moved), "no PEM private key found in the private key file",
         "load merchant private key error:no PEM private key found", copy_key,
         [&] { std::filesystem::copy_file(garbage, moved, std::filesystem::copy_options::overwrite_existing); }},
        {"wrong API v3 key", wxpay_section(env.merchant_key_file()) + miniapp_wrong_v3, "platform certificate decryption failed",
         "new wechat pay client err:platform certificate decryption failed", nullptr},
        {"certificates refused", wxpay_section(env.merchant_key_file()), "wechat pay answered status 400 INVALID_REQUEST",
         "new wechat pay client err:wechat pay answered status 400 INVALID_REQUEST",
         [] { fakes_client::mode({{"service", "wxpay"}, {"path", kCertificates}, {"mode", "errcode"}}); }},
        {"certificates signed wrongly", wxpay_section(env.merchant_key_file()),
         "platform certificates refused: answer signature does not verify",
         "new wechat pay client err:platform certificates refused: answer signature does not verify",
         [] { sign_fault({{"mode", "bad"}, {"path", kCertificates}}); }},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes_client::reset();
        if (c.order) c.order();
        int port = env.start_extra_server(c.config, "wxpay-extra-" + std::to_string(i++));
        if (c.after_start) c.after_start();
        auto r = pay({{"description", "d"}, {"amount", 1}}, port);
        expect_failure(r, c.message);
        expect_logged(c.log);
        EXPECT_EQ(fakes_client::count(kPrepay), 0);
        EXPECT_EQ(env.stop_extra(port), 0) << "the server did not stay up";
    }
    expect_paid(pay({{"description", "d"}, {"amount", 1}}));
}

TEST_F(WxPay, PaymentsAtOnceShareOneCertificateDownloadAndNeverANonce) {
    fakes_client::reset();
    int port = env.start_extra_server("", "wxpay-concurrent");  // nothing cached yet
    constexpr int kThreads = 8;
    std::vector<std::string> nonces(kThreads), bodies(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            harness::Headers h{{"Content-Type", "application/json"}, {"brovik_session", talent.session}, {"Token", talent.token}};
            auto r = harness::http("POST", kPath, R"({"description":"d","amount":1})", h, port);
            bodies[i] = r.body;
        });
    }
    for (auto& t : threads) t.join();
    std::set<std::string> distinct;
    for (const auto& b : bodies) {
        auto v = json::parse(b).as_object();
        ASSERT_EQ(v.at("code"), 1) << b;
        distinct.insert(std::string(v.at("data").at("nonce_str").as_string()));
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
    EXPECT_EQ(fakes_client::count(kPrepay), kThreads);
    EXPECT_EQ(fakes_client::count(kCertificates), 1);
    EXPECT_EQ(env.stop_extra(port), 0);
}

}  // namespace
