#include "app/kuaishou/kuaishou.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>

#include "app/dao/platform_kuaishou_user_info.hpp"
#include "app/utils/talent_row.hpp"
#include "common/config.hpp"
#include "common/datetime.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "common/random.hpp"
#include "db/db.hpp"
#include "outbound/browser.hpp"
#include "outbound/browser_registry.hpp"
#include "outbound/http_client.hpp"
#include "outbound/kuaishou.hpp"
#include "redis/redis.hpp"

namespace kuaishou {

namespace {

namespace json = boost::json;
namespace ks = outbound::kuaishou;
using app::Fail;

constexpr std::int64_t kDayMs = 86400000;
constexpr std::int64_t kPageSize = 100;
constexpr int kMaxPages = 1000;              // pages of one status in one window
constexpr std::int64_t kKuaishouPlatform = 4;
constexpr std::size_t kMaxCodeLength = 255;  // the code column

const auto& kCols = dao::PlatformKuaishouUserInfo.Columns;

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Go's way of writing a duration in seconds: "1.234567s".
std::string seconds_text(double s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6gs", s);
    return buf;
}

bool is_state(std::string_view s) {
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string authorize_url(std::string_view state) {
    const auto& c = common::config().kuaishou;
    return outbound::make_url(c.auth_base, "/oauth2/connect",
                              {{"state", std::string(state)},
                               {"app_id", c.app_id},
                               {"redirect_uri", c.redirect_uri},
                               {"scope", std::string(kAuthScope)},
                               {"response_type", "code"}});
}

void forget_state(const std::string& state) {
    try {
        rds::del(StateKey(state));
    } catch (const rds::Error&) {
        // it expires by itself
    }
}

// A binding as answers and diagnostics show it: the tokens and the authorisation code left empty.
model::KuaishouUserInfo shown(model::KuaishouUserInfo row) {
    row.code.clear();
    row.access_token.clear();
    row.refresh_token.clear();
    return row;
}

// The talent's stored access token; nullopt without a binding.
db::Result<std::optional<std::string>> read_token(const std::string& talent_id) {
    auto row = dao::PlatformKuaishouUserInfo.Ctx().Fields(kCols.AccessToken).Where(kCols.TalentId, talent_id).One();
    if (!row.ok()) return row.status();
    if (row->empty()) return std::optional<std::string>();
    return std::optional<std::string>((*row)[kCols.AccessToken].to_string());
}

// Replaces the talent's binding by row: the old rows go and the new one comes in one
// transaction behind the lock of the talent's row, so two bindings of one talent at the same
// time run one after the other and leave one row.
db::Status save_binding(const model::KuaishouUserInfo& row) {
    return dao::PlatformKuaishouUserInfo.Transaction([&](db::Tx& tx) -> db::Status {
        if (auto locked = utils::LockTalent(tx, row.talent_id); !locked.ok()) return locked.status();
        auto q = dao::PlatformKuaishouUserInfo.Ctx().Tx(tx);
        if (auto del = q.Where(kCols.TalentId, row.talent_id).Delete(); !del.ok()) return del.status();
        return q.Insert(row);
    });
}

// Items of one order status in one window, page by page; nullopt when a page could not be
// had (a failed call, an answer whose code is not "1", a cursor that does not lead on): what
// the earlier pages gave is not the count.
std::optional<std::int64_t> count_status(std::string_view token, std::int64_t status, std::int64_t begin_ms,
                                         std::int64_t end_ms) {
    std::int64_t total = 0;
    std::string cursor;
    for (int page = 0; page < kMaxPages; ++page) {
        auto a = ks::OrderList(token, status, kPageSize, begin_ms, end_ms, cursor);
        if (!a) {
            common::println("Error calling Corderlist: " + a.error().message);
            return std::nullopt;
        }
        common::println("response********" + common::serialize(common::to_json(*a)));
        if (a->code != "1") {
            common::println("Corderlist response error: " + a->msg);
            return std::nullopt;
        }
        for (const auto& order : a->data.orderView)
            for (const auto& product : order.cpsOrderProductView) total += product.num;
        if (a->data.pcursor == "nomore") return total;
        // a cursor that does not move on would ask for the same pages again
        if (a->data.pcursor.empty() || a->data.pcursor == cursor) break;
        cursor = a->data.pcursor;
    }
    common::println("Corderlist response error: the order list does not end");
    return std::nullopt;
}

// The sum over the windows of a period; statuses 30, 50, 60 or 60 alone. nullopt at the
// first interval that could not be counted.
std::optional<std::int64_t> period_sales(std::string_view token, int days, int full, bool ok_only) {
    std::int64_t sum = 0;
    if (token.empty()) return 0;  // without a binding every call would be refused
    for (const auto& [b, e] : SaleWindows(now_ms(), days, full)) {
        auto n = ok_only ? GetSaleNumByDayInterval_Ok(token, b, e) : GetSaleNumByDayInterval(token, b, e);
        if (!n) return std::nullopt;
        sum += *n;
    }
    return sum;
}

// Steps 2 to 5 of the three figures.
app::Result<std::int64_t> sales_figure(const frame::Login& login, int days, int full, bool ok_only,
                                       bool report_unbound) {
    auto talent = login.talent_id();  // a failure leaves the id empty
    auto t = read_token(talent.value_or(""));
    if (!t.ok()) common::println("Error querying access_token:" + t.message());
    else if (!*t && report_unbound) common::println("can not find talentId's bindinfo :" + talent.value_or(""));
    auto sum = period_sales(t.ok() ? t->value_or("") : "", days, full, ok_only);
    if (!sum) return Fail(-3, std::string(kSalesFailed));
    return app::Ok(*sum, "获取30天销售量成功");
}

// The talent's binding (its first row), or the failure the check answers with.
app::Result<model::KuaishouUserInfo> read_binding(const std::string& talent_id, std::int64_t code,
                                                  std::string_view msg) {
    std::optional<model::KuaishouUserInfo> row;
    auto st = dao::PlatformKuaishouUserInfo.Ctx().Where(kCols.TalentId, talent_id).Limit(1).Scan(row);
    if (!st.ok() || !row) return Fail(code, std::string(msg));
    return app::Ok(std::move(*row));
}

// The Kuaishou account of the talent's stored token, or the failure the call answers with.
app::Result<ks::UserInfoAnswer> stored_account(const std::string& talent_id, std::int64_t read_code,
                                               std::int64_t call_code, std::string_view call_msg) {
    auto t = read_token(talent_id);
    if (!t.ok()) return Fail(read_code, "query database fail");
    auto info = ks::GetUserInfo(t->value_or(""));
    if (!info) return Fail(call_code, std::string(call_msg));
    return app::Ok(std::move(*info));
}

}  // namespace

std::string StateKey(std::string_view state) { return "kuaishou_auth_state:" + std::string(state); }

std::vector<std::pair<std::int64_t, std::int64_t>> SaleWindows(std::int64_t now, int days, int full) {
    std::vector<std::pair<std::int64_t, std::int64_t>> w;
    const std::int64_t start = now - days * kDayMs;
    for (int k = 0; k < full; ++k) w.emplace_back(start + 7 * k * kDayMs, std::min(start + 7 * (k + 1) * kDayMs, now));
    w.emplace_back(start + 7 * full * kDayMs, now);
    return w;
}

std::optional<std::int64_t> GetSaleNumByDayInterval(std::string_view token, std::int64_t begin_ms,
                                                    std::int64_t end_ms) {
    std::int64_t total = 0;
    for (std::int64_t status : {30, 50, 60}) {
        auto n = count_status(token, status, begin_ms, end_ms);
        if (!n) return std::nullopt;
        total += *n;
    }
    return total;
}

std::optional<std::int64_t> GetSaleNumByDayInterval_Ok(std::string_view token, std::int64_t begin_ms,
                                                       std::int64_t end_ms) {
    return count_status(token, 60, begin_ms, end_ms);
}

app::Result<std::string> GetQrcode(const frame::Login& login) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent id failed");
    common::print_error_line("here");
    const auto start = std::chrono::steady_clock::now();
    const auto& cfg = common::config();

    // A slot first: the talent's earlier browser closes, and a full house opens nothing.
    auto& browsers = outbound::browser::registry();
    std::string state = common::random_hex(16);
    auto slot = browsers.Reserve(*talent, state);
    if (!slot) return Fail(-2, "too many authorisations at once, try again later");
    try {
        rds::setex(StateKey(state), kStateSeconds, *talent);
    } catch (const rds::Error&) {
        browsers.Release(*slot);
        return Fail(-3, "save authorisation state failed");
    }

    const std::string url = authorize_url(state);
    auto launched = outbound::browser::Browser::Launch(outbound::browser::configured_launch());
    std::unique_ptr<outbound::browser::Browser> browser = launched ? std::move(*launched) : nullptr;
    // A newer QR code of the talent kills this browser where it stands and takes its slot.
    if (browser && !browsers.Attach(*slot, browser.get())) {
        forget_state(state);
        browsers.Release(*slot, std::move(browser));
        return Fail(-5, "authorisation replaced by a newer one");
    }
    const auto deadline = start + std::chrono::seconds(cfg.browser.page_timeout > 0 ? cfg.browser.page_timeout : 20);
    outbound::browser::PageRead read =
        browser ? outbound::browser::OpenAndReadAttribute(*browser, url, std::string(kQrSelector), "src", deadline)
                : outbound::browser::PageRead(launched.error());
    if (!read) {
        forget_state(state);
        if (!browsers.Release(*slot, std::move(browser))) return Fail(-5, "authorisation replaced by a newer one");
        common::server_log().warn("display-qrcode: {}", read.error().message);
        return Fail(-4, read.error().message);
    }

    common::print_error_line("text-----> " + read->value_or(""));
    common::print_error_line(std::string("ok-----> ") + (read->has_value() ? "true" : "false"));
    common::print_error_line("url-----> " + authorize_url("***"));  // the state stays out of the output
    common::println("代码运行时间:" +
                    seconds_text(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()));

    // The page stays open for the talent to scan, until the callback or the end of its lifetime.
    if (!browsers.Keep(*slot, std::move(browser))) {
        forget_state(state);
        return Fail(-5, "authorisation replaced by a newer one");
    }
    return app::Ok(std::move(*read).value_or(""));
}

app::Result<app::Page> KuaishouAuth(const app::Parsed<AuthCallback>& in) {
    common::println("****进入rounter中的/kuaishouauth*******");
    // what the redirect brings is all there is: a parameter that cannot be read is left empty
    const std::string code = common::value_text(in->code);
    const std::string state = common::value_text(in->state);
    app::Page res;
    res.content_type = "application/json";
    auto answer = [&](int status, std::string body = {}) {
        res.status = status;
        res.body = std::move(body);
        return app::Ok(std::move(res));
    };
    auto refuse = [&](std::string_view text, std::string_view why) {
        common::server_log().warn("/kuaishouauth: {}", why);
        std::string body;
        common::append_json_text(body, text);
        return answer(400, std::move(body));
    };
    if (!is_state(state)) return refuse("invalid state", "malformed state");
    if (code.empty() || code.size() > kMaxCodeLength) return refuse("invalid code", "missing or oversized code");

    // The state names the talent, once.
    std::string talent_id;
    try {
        rds::Reply r = rds::command({"GETDEL", StateKey(state)});
        if (r.type == rds::Reply::Type::String) talent_id = r.str;
    } catch (const rds::Error& e) {
        common::server_log().error("/kuaishouauth: redis: {}", e.what());
        return answer(500);
    }
    if (talent_id.empty()) return refuse("invalid state", "unknown or used state");
    outbound::browser::registry().CloseTag(state);  // its browser has done its work

    ks::AccessTokenAnswer token = ks::GetAccessToken(code).value_or(ks::AccessTokenAnswer{});
    ks::UserInfoAnswer user;  // without tokens there is no account to ask about
    if (token.result == 1) user = ks::GetUserInfo(token.access_token).value_or(ks::UserInfoAnswer{});
    std::string body = common::serialize(common::to_json(user));

    auto stop = [&](std::string_view text) {
        common::server_log().error("/kuaishouauth: {}", text);
        return answer(500, std::move(body));
    };
    if (token.result != 1) return stop("授权结果出错了");
    if (user.result != 1) return stop("获取用户信息出错了");

    model::KuaishouUserInfo row;
    row.talent_id = talent_id;
    row.code = code;
    row.access_token = token.access_token;
    row.refresh_token = token.refresh_token;
    row.open_id = token.open_id;
    row.platform_id = kKuaishouPlatform;
    row.nick_name = user.user_info.name;
    row.head_uri = user.user_info.head;
    row.fan = user.user_info.fan;
    row.expired = false;
    auto now = common::Timestamp::now();
    row.create_time = now;
    row.update_time = now;
    // A binding that was not stored is a failed callback: the talent is not bound.
    if (auto st = save_binding(row); !st.ok()) {
        body += common::serialize(json::object{{"error", st.message()}});
        return stop("binding not stored");
    }
    return answer(200, std::move(body));
}

app::Result<model::KuaishouUserInfo> CheckAccount(const frame::Login& login) {
    common::println("into check");
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent id failed");
    auto row = read_binding(*talent, -1, "Query failed");
    if (!row.data) return row;
    model::KuaishouUserInfo visible = shown(*row.data);
    common::println("userInfo*********" + common::serialize(common::to_json(visible)));
    if (!ks::GetUserInfo(row.data->access_token).ok()) return Fail(-2, "accessToken过期");
    return app::Ok(std::move(visible));
}

app::Result<> CheckNewAccount(const frame::Login& login) {
    common::println("***********into checknewaccount");
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent id failed");
    const double now = static_cast<double>(now_ms()) / 1000.0;
    auto row = read_binding(*talent, -2, "platform_kuaishou_user_info query failed");
    if (!row.data) return Fail(row.code, std::move(row.msg));
    double elapsed = now;  // a row without creation time is old
    const auto& created = row.data->create_time;
    if (created && !created->zero()) elapsed = now - static_cast<double>(created->to_time_t());
    common::println("***********kifasfa" + seconds_text(elapsed));
    if (elapsed <= 3.0) return app::Ok();
    return Fail(-20, "No valid data found");
}

app::Result<ks::UserInfoAnswer> CheckTokenExp(const frame::Login& login) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent id failed");
    return stored_account(*talent, -1, -2, "accessToken过期");
}

app::Result<std::vector<model::KuaishouUserInfo>> GetTalentAccountKuaishou(const frame::Login& login) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    std::vector<model::KuaishouUserInfo> rows;
    if (auto st = dao::PlatformKuaishouUserInfo.Ctx().Where(kCols.TalentId, *talent).Scan(rows); !st.ok())
        return Fail(-2, "query database error");
    if (rows.empty()) return Fail(-3, "未绑定任何平台");
    for (auto& r : rows) r = shown(std::move(r));
    return app::Ok(std::move(rows));
}

app::Result<ks::PickAnswer> AddWindow(const frame::Login& login, const app::Parsed<WindowItem>& in) {
    // a product id that cannot be read is no number, refused below
    const std::string& product_id = in->product_id;
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent id failed");
    auto t = read_token(*talent);
    if (!t.ok()) return Fail(-2, "query database fail");

    // The item id goes into the call's JSON as a number: only a decimal number is one.
    std::uint64_t item = 0;
    const char* b = product_id.data();
    const char* e = b + product_id.size();
    auto parsed = std::from_chars(b, e, item);
    bool number = !product_id.empty() && parsed.ec == std::errc() && parsed.ptr == e &&
                  std::all_of(b, e, [](char c) { return c >= '0' && c <= '9'; });
    if (!number) return Fail(-3, "未開通、商品不存在或已下线");

    auto a = ks::PickSelection(t->value_or(""), {item});
    if (!a) return Fail(-3, "未開通、商品不存在或已下线");
    return app::Ok(std::move(*a), "加入橱窗成功");
}

app::Result<ks::UserInfo> GetKuaishouFansNum(const frame::Login& login) {
    auto talent = login.talent_id();
    common::println("********&&&&&&&&&&，tid" + talent.value_or(""));
    if (!talent.ok()) return Fail(-1, "Get talent id failed");
    auto account = stored_account(*talent, -2, -3, "获取快手用户信息出错");
    if (!account.data) return Fail(account.code, std::move(account.msg));
    return app::Ok(std::move(account.data->user_info), "获取快手用户信息成功");
}

app::Result<std::int64_t> QuerySalesFor30Days(const frame::Login& login) {
    common::println("into querySalesFor30Days");
    return sales_figure(login, 30, 4, false, false);
}

app::Result<std::int64_t> QuerySalesFor90Days(const frame::Login& login) { return sales_figure(login, 90, 12, false, true); }

app::Result<std::int64_t> QueryOkSaleNum(const frame::Login& login) { return sales_figure(login, 90, 12, true, true); }

}  // namespace kuaishou
