/*
 * Looks up a parcel's trace with one signed form POST and checks the answer before handing it on.
 * GetKDDetails turns the carrier name into a code, builds the param text, signs it, and sends
 * param and sign together through http_request. ParseKdState then reads the body strictly, so a
 * caller gets either a checked KdState or an error whose kind says which stage failed. The helpers
 * share no mutable state; the key, customer and endpoint come from the configuration at each call.
 */
#include "outbound/kd100.hpp"

#include <cctype>

#include <openssl/evp.h>

#include "common/config.hpp"
#include "common/digest.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "outbound/http_client.hpp"

namespace outbound {

namespace json = boost::json;

// The extern declaration in the header gives this const map external linkage. std::less<> lets
// KD100Code search with a string_view without building a string first. The map is filled during
// static initialisation, so static initialisers in other files cannot rely on it.
const std::map<std::string, std::string, std::less<>> KD100Flags = {
    {"圆通速递", "yuantong"},
    {"韵达快递", "yunda"},
    {"申通快递", "shentong"},
    {"中通快递", "zhongtong"},
    {"顺丰速运", "shunfeng"},
    {"极兔", "jtexpress"},
    {"邮政快递包裹", "youzhengguonei"},
    {"EMS", "ems"},
    {"京东物流", "jd"},
    {"邮政标准快递", "youzhengbk"},
    {"丰网速运", "fengwang"},
    {"德邦快递", "debangkuaidi"},
    {"德邦物流", "debangwuliu"},
    {"丹鸟", "danniao"},
    {"飞豹快递", "feibaokuaidi"},
    {"中通快运", "zhongtongkuaiyun"},
    {"安能快运", "annengwuliu"},
    {"百世快递", "huitongkuaidi"},
    {"安得物流", "annto"},
    {"跨越速运", "kuayue"},
    {"特急送", "lntjs"},
    {"宅急送", "zhaijisong"},
    {"其它快递", "other"},
};

std::string KD100Code(std::string_view company_name) {
    auto it = KD100Flags.find(company_name);
    return it == KD100Flags.end() ? std::string() : it->second;
}

// The order of the two emplace calls is the order in the text, as a boost::json object keeps
// insertion order: "ems" and "1" give {"com":"ems","num":"1"}. KD100Sign hashes these exact bytes,
// so the same string has to be sent, not one serialized again.
std::string KD100Param(std::string_view com, std::string_view num) {
    json::object o;
    o.emplace("com", com);
    o.emplace("num", num);
    return common::serialize(o);
}

// The three parts are joined without separators: param {"com":"ems","num":"1"}, key "k" and
// customer "c" hash as {"com":"ems","num":"1"}kc.
std::string KD100Sign(std::string_view param, std::string_view key, std::string_view customer) {
    std::string input;
    input.reserve(param.size() + key.size() + customer.size());
    input.append(param).append(key).append(customer);
    std::string sign = common::md5_hex(input);
    // md5_hex gives lower-case digits. The cast to unsigned char is needed because std::toupper is
    // undefined for negative char values.
    for (auto& c : sign) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return sign;
}

common::Expected<KdState> ParseKdState(std::string_view body) {
    auto refused = [](std::string why) { return common::Error{common::ErrorKind::decode, std::move(why)}; };
    boost::system::error_code ec;
    json::value v = json::parse(body, ec);
    if (ec) return refused(ec.message());
    if (!v.is_object()) return refused("the answer is no JSON object");
    const auto& o = v.get_object();
    KdState st;
    // Members read as texts must be texts (or null); other members are ignored.
    for (auto [key, out] : {std::pair{"message", &st.message}, std::pair{"state", &st.state},
                            std::pair{"status", &st.status}, std::pair{"ischeck", &st.ischeck}}) {
        // An absent or null member leaves its empty default, while a wrong type fails the whole
        // answer: "state":3 is refused, "state":"3" is read.
        const json::value* m = o.if_contains(key);
        if (!m || m->is_null()) continue;
        if (!m->is_string()) return refused("member " + std::string(key) + " is no text");
        *out = m->get_string();
    }
    // Every answer of the query, a trace or an error, says what it is in message.
    if (st.message.empty()) return refused("the answer has no message");
    // The optional keeps two cases apart: with data absent or null st.data stays unset, and
    // "data":[] sets it to an empty list.
    if (const json::value* d = o.if_contains("data"); d && !d->is_null()) {
        if (!d->is_array()) return refused("member data is no list");
        // Items gather in a local list and reach st.data only once the whole list has been read;
        // one bad item refuses the answer.
        std::vector<KdDetailItem> items;
        for (const auto& e : d->get_array()) {
            if (!e.is_object()) return refused("an item of data is no object");
            KdDetailItem item;
            for (auto [key, out] : {std::pair{"time", &item.time}, std::pair{"context", &item.context}}) {
                const json::value* m = e.get_object().if_contains(key);
                if (!m || m->is_null()) continue;
                if (!m->is_string()) return refused(std::string("member ") + key + " of an item is no text");
                *out = m->get_string();
            }
            items.push_back(std::move(item));
        }
        st.data = std::move(items);
    }
    return st;
}

common::Expected<KdState> GetKDDetails(std::string_view company_name, std::string_view number) {
    const auto& cfg = common::config().kuaidi100;
    // A name outside the table does not stop the query; it goes out with an empty com.
    const std::string com = KD100Code(company_name);
    common::println("查询物流公司为 " + com + ", 快递为编号为 " + std::string(number) + " 的快递");
    const std::string param = KD100Param(com, number);
    const std::string sign = KD100Sign(param, cfg.key, cfg.customer);
    // The sign vouches for the query like a password: it is not printed.
    common::println("快递 sign: [not printed]");
    common::println("快递 paramjson:" + param);

    // The sign was made over the unescaped param; escaping happens only here, for transport, so
    // {"com" travels as %7B%22com%22.
    const std::string form = encode_query({{"customer", cfg.customer}, {"sign", sign}, {"param", param}});
    HttpOptions opts = default_options();
    // Only a positive setting replaces the general time-out; 0 or less keeps the one from
    // default_options().
    if (cfg.connect_timeout_ms > 0) opts.connect_timeout_ms = cfg.connect_timeout_ms;
    if (cfg.total_timeout_ms > 0) opts.total_timeout_ms = cfg.total_timeout_ms;
    opts.max_body_bytes = 1024 * 1024;
    // Must be open before http_request and outlive it, since the scope is what ties the call to
    // this service's wall.
    ServiceScope scope("kuaidi100");
    auto res = http_request("POST", cfg.endpoint, form,
                                      {{"Content-Type", "application/x-www-form-urlencoded"}}, opts);
    if (!res) {
        common::println("查询失败" + res.error().message);
        return res.error();
    }
    // Redirects are not followed, so a 302 ends here as a status error as well.
    if (!res->ok_status()) {
        common::println("查询失败HTTP status " + std::to_string(res->status));
        return common::Error{common::ErrorKind::status, "HTTP status " + std::to_string(res->status), res->status};
    }
    const std::string& body = res->body;
    common::println("postBody=" + body);
    auto state = ParseKdState(body);
    if (!state) {
        common::println("json.Unmarshal error" + state.error().message);
        return state;
    }
    common::println("resp=" + common::serialize(common::to_json(*state)));
    if (state->data)
        for (const auto& item : *state->data)
            common::println("v=" + common::serialize(common::to_json(item)));
    common::println(state->ischeck == "1" ? "查询成功，快递已签收" : "查询成功，快递尚未签收");
    return state;
}

}  // namespace outbound
