#pragma once
// Client of the Kuaishou open platform (origin kuaishou.open_base) and of its shop open API
// (origin kuaishou.shop_base), with the app id, app secret and sign secret of [kuaishou].
// Every call is a GET answered with JSON. A call fails on a transport error, an HTTP status
// other than 200, an answer that is not a JSON object, or the answer's own failure mark;
// error texts never hold a token, code or secret, and nothing here logs a URL.
// Kuaishou stands behind its wall (http_client.hpp): at most [kuaishou] max_waiting_requests
// requests wait on it at once (a request takes a slot with its first call and keeps it to its
// end; beyond the cap a call fails at once), and its breaker stops calls after failures.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/describe.hpp>

#include "common/expected.hpp"

namespace outbound::kuaishou {

// Answer of /oauth2/access_token.
struct AccessTokenAnswer {
    std::int64_t result = 0;
    std::string access_token;
    std::int64_t expires_in = 0;
    std::string refresh_token;
    std::int64_t refresh_token_expires_in = 0;
    std::string open_id;
    std::vector<std::string> scopes;
    std::string error_msg;
};
BOOST_DESCRIBE_STRUCT(AccessTokenAnswer, (),
                      (result, access_token, expires_in, refresh_token, refresh_token_expires_in, open_id, scopes,
                       error_msg))

struct UserInfo {
    std::string name;
    std::string sex;
    std::int64_t fan = 0;
    std::int64_t follow = 0;
    std::string head;
    std::string bigHead;
    std::string city;
};
BOOST_DESCRIBE_STRUCT(UserInfo, (), (name, sex, fan, follow, head, bigHead, city))

// Answer of /openapi/user_info.
struct UserInfoAnswer {
    std::int64_t result = 0;
    std::string error_msg;
    UserInfo user_info;
};
BOOST_DESCRIBE_STRUCT(UserInfoAnswer, (), (result, error_msg, user_info))

struct PickResult {
    std::int64_t result = 0;
    std::int64_t itemId = 0;
    std::string errorMsg;
};
BOOST_DESCRIBE_STRUCT(PickResult, (), (result, itemId, errorMsg))

// Answer of the shop-window call (open.distribution.selection.pick).
struct PickAnswer {
    std::int64_t result = 0;
    std::string msg;
    std::string error_msg;
    std::string code;
    std::vector<PickResult> data;
    std::string sub_msg;
    std::string sub_code;
};
BOOST_DESCRIBE_STRUCT(PickAnswer, (), (result, msg, error_msg, code, data, sub_msg, sub_code))

struct OrderProduct {
    std::int64_t num = 0;
};
BOOST_DESCRIBE_STRUCT(OrderProduct, (), (num))

struct Order {
    std::vector<OrderProduct> cpsOrderProductView;
};
BOOST_DESCRIBE_STRUCT(Order, (), (cpsOrderProductView))

struct OrderPage {
    std::string pcursor;
    std::vector<Order> orderView;
};
BOOST_DESCRIBE_STRUCT(OrderPage, (), (pcursor, orderView))

// Answer of the order list (open.distribution.cps.distributor.order.cursor.list).
struct OrderListAnswer {
    std::string code;
    std::string msg;
    std::string sub_code;
    std::string sub_msg;
    std::int64_t result = 0;
    std::string error_msg;
    OrderPage data;
};
BOOST_DESCRIBE_STRUCT(OrderListAnswer, (), (code, msg, sub_code, sub_msg, result, error_msg, data))

// A call's decoded answer, or its failure: transport (no answer; why), status (an HTTP status
// other than 200, as the code), decode (an answer that is not a JSON object), refused (the
// answer's own failure mark; its error_msg as the message).
template <class T>
using Answer = common::Expected<T>;

// 1. Tokens for an authorisation code: fails when error_msg is not empty.
Answer<AccessTokenAnswer> GetAccessToken(std::string_view code);
// 2. The account's user information: fails when error_msg is not empty.
Answer<UserInfoAnswer> GetUserInfo(std::string_view access_token);
// 3. Adds items to the shop window: succeeds only when error_msg is "SUCCESS".
Answer<PickAnswer> PickSelection(std::string_view access_token, const std::vector<std::uint64_t>& item_ids);
// 4. One page of the distributor's orders of one status between two times (ms since 1970):
//    succeeds only when error_msg is "SUCCESS".
Answer<OrderListAnswer> OrderList(std::string_view access_token, std::int64_t status, std::int64_t page_size,
                                  std::int64_t begin_ms, std::int64_t end_ms, std::string_view pcursor);

// Pieces of a shop call, exposed for tests.
using Params = std::vector<std::pair<std::string, std::string>>;
// MD5 (32 lower-case hex digits) of the sorted "key=value&" pairs followed by
// "signSecret=<secret>"; values unescaped.
std::string Sign(Params params, std::string_view sign_secret);
// The query keys of a shop call, sign included, in the order they are sent (unescaped).
Params ShopQuery(std::string_view app_key, std::string_view access_token, std::string_view method,
                 std::string_view param_json, std::string_view sign_secret, std::int64_t timestamp_ms);
// {"itemIds":[1,2]}
std::string PickParam(const std::vector<std::uint64_t>& item_ids);
// {"cpsOrderStatus":..,"pageSize":..,"sortType":1,"queryType":1,"beginTime":..,"endTime":..,"pcursor":".."}
std::string OrderListParam(std::int64_t status, std::int64_t page_size, std::int64_t begin_ms, std::int64_t end_ms,
                           std::string_view pcursor);

inline constexpr std::string_view kPickPath = "/open/distribution/selection/pick";
inline constexpr std::string_view kPickMethod = "open.distribution.selection.pick";
inline constexpr std::string_view kOrderListPath = "/open/distribution/cps/distributor/order/cursor/list";
inline constexpr std::string_view kOrderListMethod = "open.distribution.cps.distributor.order.cursor.list";

}  // namespace outbound::kuaishou
