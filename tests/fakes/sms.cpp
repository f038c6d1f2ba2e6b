// Fake of the SMS gateway (WSSE UsernameToken authentication, form body).
// A request is refused with 401 unless Authorization is the exact WSSE text and the
// X-WSSE digest, recomputed from --sms-app-secret, matches; 400 when the form lacks
// from, to or templateId. The last message per receiver is kept for GET /__fake/sms/last.
#include <mutex>

#include <memory>

#include "fakes.hpp"

namespace fakes {
namespace {

namespace json = boost::json;

// One accepted message. code is the first element of templateParas when that is a string, and
// count is how many messages this receiver has had since the last reset.
struct Sent {
    std::string from, to, templateId, templateParas, signature, statusCallback, code;
    long long count = 0;
};

// Shared by the send, lookup and reset handlers, which can run on different connection threads, so
// last is touched only while mu is held.
struct SmsState {
    std::mutex mu;
    std::map<std::string, Sent> last;  // by receiver without +86
};

// Makes "+8613800138000" and "13800138000" the same map key. Only a leading "+86" goes; a bare
// "86" stays.
std::string strip_cc(std::string m) { return m.rfind("+86", 0) == 0 ? m.substr(3) : m; }

// Values of UsernameToken Username="..",PasswordDigest="..",Nonce="..",Created="..".
std::map<std::string, std::string> parse_wsse(std::string_view v) {
    std::map<std::string, std::string> out;
    const std::string_view prefix = "UsernameToken ";
    // A wrong prefix gives an empty map, which the caller refuses because Nonce is then empty.
    if (v.substr(0, prefix.size()) != prefix) return out;
    v.remove_prefix(prefix.size());
    // Each pass takes one key="value" pair off the front. A malformed tail ends the loop and keeps
    // the pairs read so far; a repeated key keeps its last value.
    while (!v.empty()) {
        auto eq = v.find("=\"");
        if (eq == std::string_view::npos) break;
        auto end = v.find('"', eq + 2);
        if (end == std::string_view::npos) break;
        // From the second pair on, this text still starts with the separating comma, as in
        // ",Nonce", so commas and spaces are trimmed before it becomes a key.
        std::string key(v.substr(0, eq));
        while (!key.empty() && (key.front() == ',' || key.front() == ' ')) key.erase(0, 1);
        out[key] = std::string(v.substr(eq + 2, end - eq - 2));
        v.remove_prefix(end + 1);
    }
    return out;
}

Response sms_error(int status, std::string_view code, std::string_view description) {
    return Response::json({{"code", code}, {"description", description}}, status);
}

void setup(Registry& reg) {
    // The handlers hold copies of this pointer, which keeps the state alive after setup returns.
    auto state = std::make_shared<SmsState>();
    const std::string key = reg.options().get("sms-app-key");
    const std::string secret = reg.options().get("sms-app-secret");

    reg.on_reset([state] {
        std::lock_guard lk(state->mu);
        state->last.clear();
    });

    reg.route("sms", "POST", "/sms/batchSendSms/v1", [=](const Request& r, const Fault* f) {
        // An ordered fault is answered before any authentication. Its errmsg goes out as the
        // gateway code, not as the description; the numeric errcode is not used.
        if (f) return sms_error(400, f->errmsg.empty() ? "E200015" : f->errmsg, "fault ordered by test");
        if (r.header("authorization") != R"(WSSE realm="SDP",profile="UsernameToken",type="Appkey")")
            return sms_error(401, "E000004", "Authorization header is invalid");
        auto w = parse_wsse(r.header("x-wsse"));
        // operator[] yields an empty string for a missing field, so absent fields fail here too.
        // The digest input is Nonce, Created and secret joined in that order with no separator.
        if (w["Username"] != key || w["Nonce"].empty() || w["Created"].empty() ||
            w["PasswordDigest"] != sha256_base64(w["Nonce"] + w["Created"] + secret))
            return sms_error(401, "E000004", "Authentication failed");
        // A prefix match, so a trailing "; charset=UTF-8" is accepted.
        if (r.header("content-type").rfind("application/x-www-form-urlencoded", 0) != 0)
            return sms_error(400, "E000005", "content type must be a form");
        auto form = r.form();
        if (form["from"].empty() || form["to"].empty() || form["templateId"].empty())
            return sms_error(400, "E000005", "from, to and templateId are required");
        Sent s;
        s.from = form["from"];
        s.to = form["to"];
        s.templateId = form["templateId"];
        s.templateParas = form["templateParas"];
        s.signature = form["signature"];
        s.statusCallback = form["statusCallback"];
        boost::system::error_code ec;
        auto paras = json::parse(s.templateParas, ec);
        // Empty templateParas also sets ec, but it is optional and passes; only non-empty text
        // must be a JSON array.
        if (!s.templateParas.empty() && (ec || !paras.is_array()))
            return sms_error(400, "E000005", "templateParas must be a JSON array");
        // For ["4821","5"] code becomes "4821"; for [4821] it stays empty, as the element is a
        // number.
        if (!ec && paras.is_array() && !paras.get_array().empty() && paras.get_array()[0].is_string())
            s.code = paras.get_array()[0].get_string();
        std::string msg_id = random_hex(16);
        {
            std::lock_guard lk(state->mu);
            auto& slot = state->last[strip_cc(s.to)];
            // Read the old count before the slot is overwritten: a new receiver starts at 0 and
            // gets 1, the next message gets 2.
            s.count = slot.count + 1;
            slot = s;
        }
        return Response::json({{"code", "000000"},
                               {"description", "Success"},
                               {"result", json::array{{{"originTo", s.to},
                                                       {"from", s.from},
                                                       {"smsMsgId", msg_id},
                                                       {"status", "000000"}}}}});
    });

    reg.control("GET", "/__fake/sms/last", [state](const Request& r, const Fault*) {
        auto q = r.query_params();
        std::lock_guard lk(state->mu);
        // The same stripping as on storing, so either form of the number finds the entry.
        auto it = state->last.find(strip_cc(q["mobile"]));
        if (it == state->last.end()) return Response::json(json::object{}, 404);
        const Sent& s = it->second;
        return Response::json({{"from", s.from},
                               {"to", s.to},
                               {"templateId", s.templateId},
                               {"templateParas", s.templateParas},
                               {"signature", s.signature},
                               {"statusCallback", s.statusCallback},
                               {"code", s.code},
                               {"count", s.count}});
    });
}

// Constructed during static initialisation, this adds setup to the list that main runs through
// before it accepts connections.
FakeService registration("sms", setup);

}  // namespace
}  // namespace fakes
