/*
 * Makes signed and unsigned GET calls to Kuaishou and decodes the JSON answers into typed structs.
 * The two open-platform calls put their credentials straight into the query, while the two shop
 * calls go through shop_call, which builds a signed query with ShopQuery. Both routes then meet in
 * get_json, which handles transport, status and decoding, and in marked, which turns the answer's
 * own error_msg into a failure. The param text of a shop call is built once and then both signed
 * and sent, so its bytes must not change in between.
 */
#include "outbound/kuaishou.hpp"

#include <algorithm>
#include <chrono>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <boost/json.hpp>

#include "common/digest.hpp"
#include "common/config.hpp"
#include "common/json.hpp"
#include "outbound/http_client.hpp"

namespace outbound::kuaishou {

namespace {

namespace json = boost::json;

// MD5 of the sign input, which holds the sign secret: wiped once hashed.
std::string sign_md5(std::string& input) {
    // The input is taken by non-const reference so that the caller's own buffer is wiped, not a
    // copy; its text is gone afterwards. OPENSSL_cleanse is used because a compiler may drop a
    // plain memset on a buffer that is about to die.
    std::string out = common::md5_hex(input);
    OPENSSL_cleanse(input.data(), input.size());
    return out;
}

// GET of url; decodes the answer into T. Fails when Kuaishou's wall refuses the call, for a
// transport failure, a status other than 200 or a body that is not a JSON object.
template <class T>
Answer<T> get_json(const std::string& url) {
    ServiceScope scope("kuaishou");  // behind Kuaishou's wall: its cap on waiting requests, its breaker
    auto r = http_get(url);
    if (!r) return r.error();
    // Stricter than ok_status(): a 204 fails here too.
    if (r->status != 200)
        return common::Error{common::ErrorKind::status, "status " + std::to_string(r->status), r->status};
    boost::system::error_code ec;
    json::value v = json::parse(r->body, ec);
    // The fixed text quotes nothing from the body, which may hold tokens.
    if (ec || !v.is_object()) return common::Error{common::ErrorKind::decode, "answer is not JSON"};
    T answer{};
    common::read_into(v.get_object(), answer);
    return answer;
}

// The answer's own failure mark: error_msg not empty (the open platform), or not "SUCCESS"
// (the shop API, where an empty one fails as "shop call failed").
template <class T>
Answer<T> marked(Answer<T> a, bool shop) {
    // A transport, status or decode failure passes through unchanged, and error_msg is read only
    // from an answer that exists. T must therefore have an error_msg member; the numeric result
    // plays no part in the decision.
    if (!a) return a;
    const std::string& mark = a->error_msg;
    if (shop ? mark == "SUCCESS" : mark.empty()) return a;
    // An empty mark reaches this line only for a shop call, since an open-platform answer with an
    // empty mark was returned above.
    return common::Error{common::ErrorKind::refused, mark.empty() ? "shop call failed" : mark};
}

// Wall-clock time is needed because the value is sent as a timestamp counted from 1970;
// steady_clock has no such fixed origin.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// T appears only in the return type, so each caller names it explicitly. The time is taken per
// call, which gives every query its own timestamp and sign.
template <class T>
Answer<T> shop_call(std::string_view path, std::string_view method, std::string_view access_token,
                    const std::string& param) {
    const auto& c = common::config().kuaishou;
    auto query = ShopQuery(c.app_id, access_token, method, param, c.sign_secret, now_ms());
    return marked(get_json<T>(make_url(c.shop_base, path, query)), true);
}

}  // namespace

// Takes params by value, so sorting leaves the caller's order alone. Pairs sort by key in byte
// order, then by value. The secret is not sorted in but always comes last: {b=2, a=1} with secret
// "s" hashes "a=1&b=2&signSecret=s".
std::string Sign(Params params, std::string_view sign_secret) {
    std::sort(params.begin(), params.end());
    std::string input;
    for (const auto& [k, v] : params) input.append(k).append("=").append(v).append("&");
    input.append("signSecret=").append(sign_secret);
    return sign_md5(input);
}

// The returned list is signed_keys plus sign, in another order, which is harmless because Sign
// sorts its copy. A key added to one list has to be added to the other, or the sign no longer
// covers what is sent. The secret enters only the hash and is not among the returned keys.
Params ShopQuery(std::string_view app_key, std::string_view access_token, std::string_view method,
                 std::string_view param_json, std::string_view sign_secret, std::int64_t timestamp_ms) {
    // Formatted once, so the signed and the sent timestamp are the same text.
    std::string ts = std::to_string(timestamp_ms);
    Params signed_keys = {{"access_token", std::string(access_token)},
                          {"appkey", std::string(app_key)},
                          {"method", std::string(method)},
                          {"param", std::string(param_json)},
                          {"signMethod", "MD5"},
                          {"timestamp", ts},
                          {"version", "1"}};
    std::string sign = Sign(signed_keys, sign_secret);
    return {{"appkey", std::string(app_key)},
            {"access_token", std::string(access_token)},
            {"method", std::string(method)},
            {"param", std::string(param_json)},
            {"sign", sign},
            {"version", "1"},
            {"signMethod", "MD5"},
            {"timestamp", ts}};
}

// An empty list gives {"itemIds":[]}. Ids are written as plain decimal integers, so the full
// 64-bit range keeps its digits.
std::string PickParam(const std::vector<std::uint64_t>& item_ids) {
    std::string p = "{\"itemIds\":[";
    for (std::size_t i = 0; i < item_ids.size(); ++i) {
        if (i) p.push_back(',');
        p += std::to_string(item_ids[i]);
    }
    p += "]}";
    return p;
}

std::string OrderListParam(std::int64_t status, std::int64_t page_size, std::int64_t begin_ms, std::int64_t end_ms,
                           std::string_view pcursor) {
    std::string p = "{\"cpsOrderStatus\":" + std::to_string(status) + ",\"pageSize\":" + std::to_string(page_size) +
                    ",\"sortType\":1,\"queryType\":1,\"beginTime\":" + std::to_string(begin_ms) +
                    ",\"endTime\":" + std::to_string(end_ms) + ",\"pcursor\":";
    // The cursor is the only free text in this object, so it alone goes through the JSON text
    // writer; the numbers need no escaping.
    common::append_json_text(p, pcursor);
    p.push_back('}');
    return p;
}

// This call carries no sign: the app secret itself is a query value, so the URL built here must
// stay out of logs and error texts.
Answer<AccessTokenAnswer> GetAccessToken(std::string_view code) {
    const auto& c = common::config().kuaishou;
    return marked(get_json<AccessTokenAnswer>(make_url(c.open_base, "/oauth2/access_token",
                                                       {{"grant_type", "authorization_code"},
                                                        {"app_id", c.app_id},
                                                        {"app_secret", c.app_secret},
                                                        {"code", std::string(code)}})),
                  false);
}

Answer<UserInfoAnswer> GetUserInfo(std::string_view access_token) {
    const auto& c = common::config().kuaishou;
    return marked(get_json<UserInfoAnswer>(make_url(c.open_base, "/openapi/user_info",
                                                    {{"app_id", c.app_id}, {"access_token", std::string(access_token)}})),
                  false);
}

// Success covers the call as a whole: marked looks at the top-level error_msg only, so the result
// and errorMsg of each entry in data are left for the caller to check.
Answer<PickAnswer> PickSelection(std::string_view access_token, const std::vector<std::uint64_t>& item_ids) {
    return shop_call<PickAnswer>(kPickPath, kPickMethod, access_token, PickParam(item_ids));
}

// Fetches a single page and does not follow data.pcursor; a caller that wants more pages makes
// further calls.
Answer<OrderListAnswer> OrderList(std::string_view access_token, std::int64_t status, std::int64_t page_size,
                                  std::int64_t begin_ms, std::int64_t end_ms, std::string_view pcursor) {
    return shop_call<OrderListAnswer>(kOrderListPath, kOrderListMethod, access_token,
                                      OrderListParam(status, page_size, begin_ms, end_ms, pcursor));
}

}  // namespace outbound::kuaishou
