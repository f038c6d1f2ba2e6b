// Fake of the Kuaidi100 real-time query (POST /poll/query.do, form fields customer, sign,
// param). The sign must be the upper-case hex MD5 of param + --kd100-key + --kd100-customer
// and customer must be --kd100-customer; otherwise Kuaidi100's error object is answered.
//
// The tracking number decides the answer:
//   SIGNED...   a parcel signed for (ischeck "1", state "3", three events)
//   NONE...     Kuaidi100's "no result" error object
//   SLOW...     held unanswered until released (POST /__fake/kuaidi100/release, or a reset;
//               at most 60 s), then the trace of an ordinary parcel; GET /__fake/kuaidi100/held
//               tells how many are held
//   any other   a parcel on its way (ischeck "0", state "0", two events naming the number)
// An empty com answers the error object of an unknown carrier.
#include <openssl/evp.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "fakes.hpp"

namespace fakes {
namespace {

namespace json = boost::json;

std::string md5_upper_hex(std::string_view s) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(s.data(), s.size(), md, &len, EVP_md5(), nullptr);
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out.push_back(hex[md[i] >> 4]);
        out.push_back(hex[md[i] & 0xf]);
    }
    return out;
}

Response kd_error(std::string_view code, std::string_view message) {
    return Response::json({{"result", false}, {"returnCode", code}, {"message", message}});
}

json::object event(std::string_view time, std::string_view context) {
    return {{"time", time}, {"ftime", time}, {"context", context}, {"location", ""}};
}

Response trace(const std::string& com, const std::string& num, bool signed_for) {
    json::array data;
    if (signed_for) data.push_back(event("2024-03-07 10:20:00", "【上海市】已签收，签收人凭取货码签收。"));
    data.push_back(event("2024-03-06 08:00:00", "【上海市】快件已到达上海转运中心，单号 " + num));
    data.push_back(event("2024-03-05 14:07:09", "【杭州市】商家已发货，单号 " + num));
    return Response::json({{"message", "ok"},
                           {"nu", num},
                           {"ischeck", signed_for ? "1" : "0"},
                           {"condition", "F00"},
                           {"com", com},
                           {"status", "200"},
                           {"state", signed_for ? "3" : "0"},
                           {"data", data}});
}

// The SLOW queries held now, and the round that a release ends.
struct Held {
    std::mutex mu;
    std::condition_variable released;
    std::uint64_t round = 0;
    int count = 0;

    void hold() {
        std::unique_lock lk(mu);
        const auto mine = round;
        ++count;
        released.wait_for(lk, std::chrono::seconds(60), [&] { return round != mine; });
        --count;
    }
    void release() {
        std::lock_guard lk(mu);
        ++round;
        released.notify_all();
    }
};

void setup(Registry& reg) {
    auto held = std::make_shared<Held>();
    reg.on_reset([held] { held->release(); });
    reg.control("POST", "/__fake/kuaidi100/release", [held](const Request&, const Fault*) {
        held->release();
        return Response::json({{"ok", true}});
    });
    reg.control("GET", "/__fake/kuaidi100/held", [held](const Request&, const Fault*) {
        std::lock_guard lk(held->mu);
        return Response::json({{"held", held->count}});
    });
    const std::string key = reg.options().get("kd100-key");
    const std::string customer = reg.options().get("kd100-customer");

    reg.route("kuaidi100", "POST", "/poll/query.do", [=](const Request& r, const Fault* f) {
        if (f) return kd_error(f->errcode ? std::to_string(f->errcode) : "500", f->errmsg.empty() ? "fault ordered by test" : f->errmsg);
        if (r.header("content-type").rfind("application/x-www-form-urlencoded", 0) != 0)
            return kd_error("400", "content type must be a form");
        auto form = r.form();
        if (form["customer"] != customer) return kd_error("601", "customer is not known");
        if (form["sign"] != md5_upper_hex(form["param"] + key + customer)) return kd_error("408", "验证签名失败");
        boost::system::error_code ec;
        auto param = json::parse(form["param"], ec);
        if (ec || !param.is_object() || !param.as_object().contains("com") || !param.as_object().contains("num") ||
            !param.at("com").is_string() || !param.at("num").is_string())
            return kd_error("400", "param must be {\"com\":..,\"num\":..}");
        std::string com(param.at("com").as_string()), num(param.at("num").as_string());
        if (com.empty()) return kd_error("400", "快递公司参数异常：快递公司编码不能为空");
        if (num.rfind("NONE", 0) == 0) return kd_error("500", "查询无结果，请隔段时间再查");
        if (num.rfind("SLOW", 0) == 0) held->hold();
        return trace(com, num, num.rfind("SIGNED", 0) == 0);
    });
}

FakeService registration("kuaidi100", setup);

}  // namespace
}  // namespace fakes
