// Fake of the Kuaishou open platform, its authorisation page and its shop open API.
//
// Options: --ks-app-id, --ks-app-secret, --ks-sign-secret (what the fake accepts).
//
// Authorisation page GET /oauth2/connect (app_id, redirect_uri, state, response_type=code):
// the QR code image sits at "body > div > div > div > div.qr-code-main > img:nth-child(1)"
// with src kQrSrc. What the page does is ordered with
//   POST /__fake/kuaishou/page {"qr":"shown"|"late"|"none", "consent":true|false,
//                               "delay_ms":N, "user":"name", "fan":N}
// "late" adds the image 1 s after load, "none" never shows it; with consent the page sends
// the browser to redirect_uri?code=<new code>&state=<state> delay_ms after load, as a talent
// who scanned and agreed would (the code belongs to the given user).
//
// Open platform: /oauth2/access_token takes a code the fake issued, once; /openapi/user_info
// takes an access token it issued. Codes and tokens can also be had directly:
//   POST /__fake/kuaishou/code  {"user":"name","fan":N}  -> {"code":..}
//   POST /__fake/kuaishou/token {"user":"name","fan":N}  -> {"access_token":..}
//
// Shop API (/open/distribution/selection/pick, /open/distribution/cps/distributor/order/cursor/list):
// appkey, method, version 1, signMethod MD5, timestamp and the MD5 sign are checked, then the
// access token. Order pages are scripted per status:
//   POST /__fake/kuaishou/orders {"status":30, "time":ms (optional), "pages":[page, ...]}
//   page: {"orders":[[1,2],[3]]}  two orders, of products with num 1 and 2, and of num 3
//         {"fail":true}           error_msg other than SUCCESS
//         {"code":"0","msg":"x"}  error_msg SUCCESS but code "0"
// Page i answers the cursor "" (i = 0) or "page-<i>"; its pcursor is "page-<i+1>", or
// "nomore" on the last page. With "time", the pages answer only windows with
// beginTime <= time < endTime (others get one empty page). A status without script: one
// empty page. GET /__fake/kuaishou/orders/calls lists every order-list call's param.
//
// A slow Kuaishou: POST /__fake/kuaishou/slow {"delay_ms":N, "hold":true|false} makes every
// call of the open platform and the shop API wait N ms before it is answered, and with hold
// also wait until hold is turned off again (or the fake is reset; at most 60 s). GET
// /__fake/kuaishou/slow answers {"held":N}: the calls waiting on the hold now (a call whose
// client has given up still waits, and counts, until it is let go).
#include <openssl/evp.h>

#include <cctype>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "fakes.hpp"

namespace fakes {
namespace {

namespace json = boost::json;

// The QR code image of the authorisation page.
constexpr std::string_view kQrSrc =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

struct Profile {
    std::string user;
    std::int64_t fan = 0;
};

struct OrderScript {
    json::array pages;
    std::optional<std::int64_t> time;
};

struct KsState {
    std::mutex mu;
    std::string qr = "shown";
    bool consent = false;
    std::int64_t delay_ms = 300;
    Profile consenting{"ks-user", 100};
    std::map<std::string, Profile> codes;   // unused codes
    std::map<std::string, Profile> tokens;  // access tokens
    std::map<std::int64_t, OrderScript> orders;
    json::array order_calls;
    // the slow Kuaishou
    std::condition_variable released;
    std::int64_t slow_ms = 0;
    bool hold = false;
    std::uint64_t hold_round = 0;  // a new round lets go every call of the earlier ones
    int held = 0;

    // Called first by every route of the API: waits as ordered.
    void wait_as_ordered() {
        std::unique_lock lk(mu);
        const auto delay = std::chrono::milliseconds(slow_ms);
        if (delay.count() > 0) {
            lk.unlock();
            std::this_thread::sleep_for(delay);
            lk.lock();
        }
        if (!hold) return;
        const auto round = hold_round;
        ++held;
        released.wait_for(lk, std::chrono::seconds(60), [&] { return !hold || hold_round != round; });
        --held;
    }
};

std::string md5_hex(std::string_view s) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(s.data(), s.size(), md, &n, EVP_md5(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out.push_back(hex[md[i] >> 4]);
        out.push_back(hex[md[i] & 15]);
    }
    return out;
}

Profile profile_of(const Request& r) {
    Profile p;
    auto o = r.json_object();
    if (o) {
        if (auto v = o->if_contains("user"); v && v->is_string()) p.user = v->get_string();
        if (auto v = o->if_contains("fan"); v && v->is_int64()) p.fan = v->get_int64();
    }
    if (p.user.empty()) p.user = "ks-user";
    return p;
}

std::string open_id_of(const std::string& user) { return "ks_open_" + sha256_hex("ks:" + user).substr(0, 24); }

json::object user_info_of(const Profile& p) {
    return {{"name", p.user},
            {"sex", "F"},
            {"fan", p.fan},
            {"follow", 7},
            {"head", "https://img.fake-kuaishou.example/" + p.user + ".jpg"},
            {"bigHead", "https://img.fake-kuaishou.example/" + p.user + "-big.jpg"},
            {"city", "杭州"}};
}

Response open_error(std::int64_t result, std::string_view msg) {
    return Response::json({{"result", result}, {"error", "invalid"}, {"error_msg", msg}});
}

Response shop_error(std::string_view error_msg, std::string_view code = "400", std::string_view msg = "failed") {
    return Response::json({{"result", 0},
                           {"msg", msg},
                           {"error_msg", error_msg},
                           {"code", code},
                           {"sub_msg", ""},
                           {"sub_code", ""}});
}

// A script value inside a JSON text (for the page's script): "</" cannot end the script.
std::string script_text(std::string_view s) {
    std::string out = json::serialize(json::value(s));
    std::string safe;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '<') safe += "\\u003c";
        else safe.push_back(out[i]);
    }
    return safe;
}

std::string percent(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string html_attr(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '"') out += "&quot;";
        else if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else out.push_back(c);
    }
    return out;
}

void setup(Registry& reg) {
    auto st = std::make_shared<KsState>();
    const std::string app_id = reg.options().get("ks-app-id", "ks-test-app");
    const std::string app_secret = reg.options().get("ks-app-secret", "ks-test-secret");
    const std::string sign_secret = reg.options().get("ks-sign-secret", "ks-test-sign");

    reg.on_reset([st] {
        std::lock_guard lk(st->mu);
        st->qr = "shown";
        st->consent = false;
        st->delay_ms = 300;
        st->consenting = {"ks-user", 100};
        st->codes.clear();
        st->tokens.clear();
        st->orders.clear();
        st->order_calls = json::array{};
        st->slow_ms = 0;
        st->hold = false;
        ++st->hold_round;
        st->released.notify_all();
    });

    reg.control("POST", "/__fake/kuaishou/slow", [st](const Request& r, const Fault*) {
        auto o = r.json_object();
        if (!o) return Response::json({{"error", "need a JSON object"}}, 400);
        std::lock_guard lk(st->mu);
        if (auto v = o->if_contains("delay_ms"); v && v->is_int64()) st->slow_ms = v->get_int64();
        if (auto v = o->if_contains("hold"); v && v->is_bool()) {
            st->hold = v->get_bool();
            if (!st->hold) {
                ++st->hold_round;
                st->released.notify_all();
            }
        }
        return Response::json({{"ok", true}});
    });
    reg.control("GET", "/__fake/kuaishou/slow", [st](const Request&, const Fault*) {
        std::lock_guard lk(st->mu);
        return Response::json({{"held", st->held}});
    });

    reg.control("POST", "/__fake/kuaishou/page", [st](const Request& r, const Fault*) {
        auto o = r.json_object();
        if (!o) return Response::json({{"error", "need a JSON object"}}, 400);
        std::lock_guard lk(st->mu);
        if (auto v = o->if_contains("qr"); v && v->is_string()) st->qr = v->get_string();
        if (auto v = o->if_contains("consent"); v && v->is_bool()) st->consent = v->get_bool();
        if (auto v = o->if_contains("delay_ms"); v && v->is_int64()) st->delay_ms = v->get_int64();
        st->consenting = profile_of(r);
        return Response::json({{"ok", true}});
    });
    reg.control("POST", "/__fake/kuaishou/code", [st](const Request& r, const Fault*) {
        std::string code = "KSC_" + random_hex(16);
        std::lock_guard lk(st->mu);
        st->codes[code] = profile_of(r);
        return Response::json({{"code", code}});
    });
    reg.control("POST", "/__fake/kuaishou/token", [st](const Request& r, const Fault*) {
        std::string token = "KSAT_" + random_hex(16);
        std::lock_guard lk(st->mu);
        st->tokens[token] = profile_of(r);
        return Response::json({{"access_token", token}});
    });
    reg.control("POST", "/__fake/kuaishou/orders", [st](const Request& r, const Fault*) {
        auto o = r.json_object();
        if (!o || !o->contains("status") || !(*o)["status"].is_int64() || !o->contains("pages") ||
            !(*o)["pages"].is_array())
            return Response::json({{"error", "need {\"status\":N,\"pages\":[...]}"}}, 400);
        OrderScript s;
        s.pages = (*o)["pages"].get_array();
        if (auto t = o->if_contains("time"); t && t->is_int64()) s.time = t->get_int64();
        std::lock_guard lk(st->mu);
        st->orders[(*o)["status"].get_int64()] = std::move(s);
        return Response::json({{"ok", true}});
    });
    reg.control("GET", "/__fake/kuaishou/orders/calls", [st](const Request&, const Fault*) {
        std::lock_guard lk(st->mu);
        return Response::json(st->order_calls);
    });

    reg.route("kuaishou", "GET", "/oauth2/connect", [=](const Request& r, const Fault*) {
        auto q = r.query_params();
        Response res;
        res.content_type = "text/html; charset=utf-8";
        if (q["app_id"] != app_id || q["response_type"] != "code" || q["redirect_uri"].empty() || q["state"].empty()) {
            res.status = 400;
            res.body = "<html><body><p>invalid request</p></body></html>";
            return res;
        }
        std::string qr, script;
        {
            std::lock_guard lk(st->mu);
            if (st->qr == "shown") qr = "<img src=\"" + html_attr(kQrSrc) + "\"><img src=\"logo.png\">";
            if (st->qr == "late")
                script += "setTimeout(function(){var i=document.createElement('img');i.src=" + script_text(kQrSrc) +
                          ";document.querySelector('div.qr-code-main').appendChild(i);},1000);";
            if (st->consent) {
                std::string code = "KSC_" + random_hex(16);
                st->codes[code] = st->consenting;
                std::string target = q["redirect_uri"] + "?code=" + code + "&state=" + percent(q["state"]);
                script += "setTimeout(function(){location.href=" + script_text(target) + ";}," +
                          std::to_string(st->delay_ms) + ");";
            }
        }
        res.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>快手授权</title></head><body>"
                   "<div><div><div><div class=\"qr-code-main\">" +
                   qr + "</div><p>请使用快手App扫码授权</p></div></div></div>";
        if (!script.empty()) res.body += "<script>" + script + "</script>";
        res.body += "</body></html>";
        return res;
    });

    reg.route("kuaishou", "GET", "/oauth2/access_token", [=](const Request& r, const Fault* f) {
        st->wait_as_ordered();
        if (f) return open_error(f->errcode ? f->errcode : 100200100, f->errmsg.empty() ? "fake failure" : f->errmsg);
        auto q = r.query_params();
        if (q["grant_type"] != "authorization_code") return open_error(100200101, "invalid grant_type");
        if (q["app_id"] != app_id || q["app_secret"] != app_secret) return open_error(100200102, "invalid app");
        Profile p;
        {
            std::lock_guard lk(st->mu);
            auto it = st->codes.find(q["code"]);
            if (it == st->codes.end()) return open_error(100200103, "invalid code");
            p = it->second;
            st->codes.erase(it);
        }
        std::string token = "KSAT_" + random_hex(16), refresh = "KSRT_" + random_hex(16);
        {
            std::lock_guard lk(st->mu);
            st->tokens[token] = p;
        }
        return Response::json({{"result", 1},
                               {"access_token", token},
                               {"expires_in", 172800},
                               {"refresh_token", refresh},
                               {"refresh_token_expires_in", 15552000},
                               {"open_id", open_id_of(p.user)},
                               {"scopes", json::array{"user_info", "merchant_distribution"}}});
    });

    reg.route("kuaishou", "GET", "/openapi/user_info", [=](const Request& r, const Fault* f) {
        st->wait_as_ordered();
        if (f) return open_error(f->errcode ? f->errcode : 100200100, f->errmsg.empty() ? "fake failure" : f->errmsg);
        auto q = r.query_params();
        if (q["app_id"] != app_id) return open_error(100200102, "invalid app");
        Profile p;
        {
            std::lock_guard lk(st->mu);
            auto it = st->tokens.find(q["access_token"]);
            if (it == st->tokens.end()) return open_error(100200100, "access_token invalid");
            p = it->second;
        }
        return Response::json({{"result", 1}, {"user_info", user_info_of(p)}});
    });

    // The checks every shop call passes before its own work; the param on success.
    auto shop_checks = [=](const Request& r, std::string_view method, std::optional<json::object>& param)
        -> std::optional<Response> {
        auto q = r.query_params();
        if (q["appkey"] != app_id) return shop_error("invalid appkey");
        if (q["method"] != method) return shop_error("invalid method");
        if (q["version"] != "1" || q["signMethod"] != "MD5" || q["timestamp"].empty() ||
            q["timestamp"].find_first_not_of("0123456789") != std::string::npos)
            return shop_error("invalid version, signMethod or timestamp");
        std::string input;
        for (const char* k : {"access_token", "appkey", "method", "param", "signMethod", "timestamp", "version"})
            input += std::string(k) + "=" + q[k] + "&";
        input += "signSecret=" + sign_secret;
        if (q["sign"] != md5_hex(input)) return shop_error("sign invalid", "401", "签名错误");
        {
            std::lock_guard lk(st->mu);
            if (!st->tokens.count(q["access_token"])) return shop_error("access_token invalid", "402");
        }
        boost::system::error_code ec;
        auto v = json::parse(q["param"], ec);
        if (ec || !v.is_object()) return shop_error("param is not a JSON object");
        param = v.get_object();
        return std::nullopt;
    };

    reg.route("kuaishou", "GET", "/open/distribution/selection/pick", [=](const Request& r, const Fault* f) {
        st->wait_as_ordered();
        if (f) return shop_error(f->errmsg.empty() ? "fake failure" : f->errmsg);
        std::optional<json::object> param;
        if (auto refused = shop_checks(r, "open.distribution.selection.pick", param)) return *refused;
        auto ids = param->if_contains("itemIds");
        if (!ids || !ids->is_array() || ids->get_array().empty() || param->size() != 1)
            return shop_error("itemIds required");
        json::array data;
        for (const auto& id : ids->get_array()) {
            if (!id.is_int64() && !id.is_uint64()) return shop_error("itemIds must be numbers");
            data.push_back({{"result", 1}, {"itemId", id}, {"errorMsg", ""}});
        }
        return Response::json({{"result", 1},
                               {"msg", "成功"},
                               {"error_msg", "SUCCESS"},
                               {"code", "1"},
                               {"data", data},
                               {"sub_msg", ""},
                               {"sub_code", ""}});
    });

    reg.route("kuaishou", "GET", "/open/distribution/cps/distributor/order/cursor/list", [=](const Request& r,
                                                                                            const Fault* f) {
        st->wait_as_ordered();
        if (f) return shop_error(f->errmsg.empty() ? "fake failure" : f->errmsg);
        std::optional<json::object> param;
        if (auto refused = shop_checks(r, "open.distribution.cps.distributor.order.cursor.list", param)) return *refused;
        static const char* kKeys[] = {"cpsOrderStatus", "pageSize", "sortType", "queryType", "beginTime", "endTime",
                                      "pcursor"};
        std::size_t i = 0;
        for (const auto& kv : *param) {
            if (i >= 7 || kv.key() != kKeys[i]) return shop_error("param members out of order");
            ++i;
        }
        if (i != 7 || !(*param)["pcursor"].is_string()) return shop_error("param incomplete");
        for (int k = 0; k < 6; ++k)
            if (!(*param)[kKeys[k]].is_int64()) return shop_error("param numbers expected");
        std::int64_t status = (*param)["cpsOrderStatus"].get_int64();
        std::int64_t begin = (*param)["beginTime"].get_int64(), end = (*param)["endTime"].get_int64();
        std::string cursor(param->at("pcursor").get_string());

        json::object page;
        std::size_t index = 0, count = 1;
        {
            std::lock_guard lk(st->mu);
            st->order_calls.push_back(*param);
            auto it = st->orders.find(status);
            if (it != st->orders.end() && (!it->second.time || (begin <= *it->second.time && *it->second.time < end))) {
                if (!cursor.empty()) {
                    if (cursor.rfind("page-", 0) != 0) return shop_error("invalid pcursor");
                    index = std::stoul(cursor.substr(5));
                }
                count = it->second.pages.size();
                if (index >= count) return shop_error("invalid pcursor");
                page = it->second.pages[index].as_object();
            }
        }
        if (page.contains("fail")) return shop_error("FAIL", "500", "系统错误");
        if (auto c = page.if_contains("code")) {
            std::string msg = page.contains("msg") ? std::string(page["msg"].as_string()) : "error";
            return Response::json({{"code", *c},
                                   {"msg", msg},
                                   {"sub_code", ""},
                                   {"sub_msg", ""},
                                   {"result", 1},
                                   {"error_msg", "SUCCESS"},
                                   {"data", {{"pcursor", "nomore"}, {"orderView", json::array{}}}}});
        }
        json::array orders;
        if (auto o = page.if_contains("orders"); o && o->is_array()) {
            for (const auto& order : o->get_array()) {
                json::array products;
                for (const auto& n : order.as_array()) products.push_back({{"num", n}, {"itemId", 1001}});
                orders.push_back({{"oid", 1}, {"cpsOrderStatus", status}, {"cpsOrderProductView", products}});
            }
        }
        std::string next = index + 1 < count ? "page-" + std::to_string(index + 1) : "nomore";
        return Response::json({{"code", "1"},
                               {"msg", "成功"},
                               {"sub_code", ""},
                               {"sub_msg", ""},
                               {"result", 1},
                               {"error_msg", "SUCCESS"},
                               {"data", {{"pcursor", next}, {"orderView", orders}}}});
    });
}

FakeService registration("kuaishou", setup);

}  // namespace
}  // namespace fakes
