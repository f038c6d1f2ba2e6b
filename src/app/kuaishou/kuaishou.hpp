#pragma once
// The talent's Kuaishou account: binding it through Kuaishou's authorisation page (opened in a
// headless browser whose QR code the talent scans), the callback that stores the binding,
// the checks of the binding, the shop window and the sales figures.
//
// The authorisation carries a one-time state: 128 random bits kept in Redis for
// kStateSeconds under StateKey(state), with the talent id as value. Only the callback that
// brings a known state binds, and only for that state's talent; the state is used up by it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/describe.hpp>
#include <boost/json/value.hpp>

#include "app/model/talent_tables.hpp"
#include "app/operation.hpp"
#include "frame/login.hpp"
#include "outbound/kuaishou.hpp"

namespace kuaishou {

// The parameters of Kuaishou's redirect, read as the values they came as (a value that is no
// text is taken as its JSON text).
struct AuthCallback {
    boost::json::value code;
    boost::json::value state;
};
BOOST_DESCRIBE_STRUCT(AuthCallback, (), (code, state))

// The item of the shop window call.
struct WindowItem {
    std::string product_id;
};
BOOST_DESCRIBE_STRUCT(WindowItem, (), (product_id))

// GET /brovik/c/t/g/display-qrcode: the QR code image (its src) of the authorisation page.
app::Result<std::string> GetQrcode(const frame::Login& login);
// Any method on /kuaishouauth: Kuaishou's redirect after the talent agreed; an answer of its own.
app::Result<app::Page> KuaishouAuth(const app::Parsed<AuthCallback>& in);
// GET /brovik/c/t/g/check-account, check-new-account, check-token-exp, get-talent-account-kuaishou
app::Result<model::KuaishouUserInfo> CheckAccount(const frame::Login& login);
app::Result<> CheckNewAccount(const frame::Login& login);
app::Result<outbound::kuaishou::UserInfoAnswer> CheckTokenExp(const frame::Login& login);
app::Result<std::vector<model::KuaishouUserInfo>> GetTalentAccountKuaishou(const frame::Login& login);
// GET /brovik/c/t/g/add-window?product_id=, get-kuaishou-fans-num
app::Result<outbound::kuaishou::PickAnswer> AddWindow(const frame::Login& login, const app::Parsed<WindowItem>& in);
app::Result<outbound::kuaishou::UserInfo> GetKuaishouFansNum(const frame::Login& login);
// GET /brovik/c/t/g/query-sales-for30-days, query-sales-for90-days, query-ok-sale-num.
// A figure any of whose Kuaishou calls failed (the request's deadline for outside calls and
// the cap on requests waiting on Kuaishou included) answers code -3 with kSalesFailed.
app::Result<std::int64_t> QuerySalesFor30Days(const frame::Login& login);
app::Result<std::int64_t> QuerySalesFor90Days(const frame::Login& login);
app::Result<std::int64_t> QueryOkSaleNum(const frame::Login& login);

// Items sold through the account between two times (ms since 1970): orders of the statuses
// 30, 50 and 60, every product's num counted once. nullopt when any page of any status could
// not be had (a failed call, an answer whose code is not "1", a list that does not end): a
// partial count is no count. The calls stop at the first such page.
std::optional<std::int64_t> GetSaleNumByDayInterval(std::string_view access_token, std::int64_t begin_ms,
                                                    std::int64_t end_ms);
// The same for status 60 alone.
std::optional<std::int64_t> GetSaleNumByDayInterval_Ok(std::string_view access_token, std::int64_t begin_ms,
                                                       std::int64_t end_ms);
// Windows of 7 days from now - days: `full` whole ones (the last cut at now), then one to now.
std::vector<std::pair<std::int64_t, std::int64_t>> SaleWindows(std::int64_t now_ms, int days, int full);

inline constexpr std::string_view kSalesFailed = "获取快手销售量出错";

std::string StateKey(std::string_view state);
inline constexpr long long kStateSeconds = 300;
// The CSS selector of the QR code image on the authorisation page.
inline constexpr std::string_view kQrSelector = "body > div > div > div > div.qr-code-main > img:nth-child(1)";
inline constexpr std::string_view kAuthScope =
    "merchant_distribution,merchant_refund,merchant_item,merchant_order,user_info,merchant_servicemarket,"
    "merchant_user,merchant_logistics";

}  // namespace kuaishou
