#include "app/signin/login.hpp"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <optional>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "app/dao/brovik_talent_info.hpp"
#include "app/model/talent_tables.hpp"
#include "app/signin/sms_limits.hpp"
#include "app/utils/ids.hpp"
#include "common/config.hpp"
#include "common/datetime.hpp"
#include "common/digest.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "db/db.hpp"
#include "frame/session.hpp"
#include "outbound/sms.hpp"
#include "outbound/wechat.hpp"
#include "redis/redis.hpp"

namespace signin {

namespace {

namespace json = boost::json;
using app::Fail;
using SignInResult = app::Result<LoginResultData>;

constexpr int kInsertTries = 3;

// The request's gender: present, not empty and an integer.
bool gender_given(const json::value& gender) {
    std::int64_t g = 0;
    return !gender.is_null() && !common::value_text(gender).empty() && common::read_value(gender, g).empty();
}

// The body cannot be read as parameters: the front end sent something broken.
template <class T>
void print_if_unparsable(const app::Parsed<T>& in) {
    if (!in.body_readable) common::println("前端数据解析错误");
}

// Login-code call with the failures shared by both sign-ins (-2, -3, -4).
common::Expected<outbound::WxLoginResult> exchange_code(std::string_view js_code) {
    auto r = outbound::code2session(js_code);
    if (r) return r;
    const common::Error& e = r.error();
    switch (e.kind) {
        case common::ErrorKind::refused:
            common::println("错误码：" + std::to_string(e.code) + "， 错误信息：" + e.message);
            return Fail(-4, "errCode:" + std::to_string(e.code) + ", errmsg:" + e.message);
        case common::ErrorKind::decode:
            return Fail(-3, "decode json from wx fail");
        default:  // no answer: its reason
            return Fail(-2, e.message);
    }
}

// What a new talent row gets besides the zeros.
struct NewTalent {
    std::string avatar;
    std::string nickname;
    bool nickname_ends_with_id = false;  // nickname + the new talent id
    std::string phone;
};

struct SignIn {
    std::string_view match_column;  // talent_phone_number or talent_wx_openid
    std::string match_value;        // never empty
    bool by_phone() const { return match_column == dao::BrovikTalentInfo.Columns.TalentPhoneNumber; }
    NewTalent fresh;
    bool answer_phone = true;  // the result carries the phone number
    std::string success_msg;
};

// The row of a new talent: the given values, every other column 0 or empty.
model::BrovikTalentInfo new_talent_row(const std::string& id, const std::string& openid, const std::string& nickname,
                                       const NewTalent& t, const common::Timestamp& now) {
    model::BrovikTalentInfo row;
    row.id = id;
    row.talent_wx_openid = openid;
    row.avatar = t.avatar;
    row.talent_wx_nickname = nickname;
    row.talent_phone_number = t.phone;
    row.create_date = now;
    row.last_login_date = now;
    return row;
}

// Name of the MariaDB lock under which the talent of one open id or phone number is found
// or created, so that simultaneous first logins (from any instance) make one talent.
std::string sign_in_lock_name(const SignIn& s) {
    // MD5 hex (as the token is made) keeps the name within MariaDB's 64 characters.
    return "talent-sign-in:" + LoginToken(s.match_column, s.match_value);
}

constexpr int kSignInLockSeconds = 10;

// The lowest-id talent that a sign-in names. By open id: the talent with that open id. By a
// phone number that the sign-in proved: the talent whose stored number is proven and equal
// to it; failing that, the caller's own talent (same open id) that typed the number, whose
// number this sign-in now proves. Any other talent that typed the number is not the caller.
// An empty row when none matches. Failures: -5 (a read), -8 (proving the number).
common::Expected<db::Row> find_talent(db::Tx& tx, const outbound::WxLoginResult& wx, const SignIn& s) {
    auto read = [](db::Result<db::Row> r) -> common::Expected<db::Row> {
        if (!r.ok()) return Fail(-5, "get talent info failed");
        return std::move(*r);
    };
    const auto& c = dao::BrovikTalentInfo.Columns;
    const auto talents = dao::BrovikTalentInfo.Ctx()
                             .Tx(tx)
                             .Fields(c.Id, c.Avatar, c.TalentWxNickname, c.TalentPhoneNumber, c.InBlacklist)
                             .OrderAsc(c.Id)
                             .Limit(1);
    if (!s.by_phone()) return read(talents.Where(s.match_column, s.match_value).One());

    auto proven = talents.Where("talent_phone_number = ? and unproven_phone_number <> talent_phone_number", s.match_value)
                      .One();
    if (!proven.ok() || !proven->empty()) return read(std::move(proven));
    auto own = talents.Where("talent_phone_number = ? and talent_wx_openid = ?", s.match_value, wx.openid).One();
    if (!own.ok() || own->empty() || (*own)[c.InBlacklist].to_int() > 0) return read(std::move(own));
    // Proven only while the number is still the one matched (a typed write may have moved it).
    auto upd = dao::BrovikTalentInfo.Ctx()
                   .Tx(tx)
                   .Where("id = ? and talent_phone_number = ?", (*own)[c.Id].to_string(), s.match_value)
                   .Update(db::Map{{std::string(c.UnprovenPhoneNumber), ""}});
    if (!upd.ok()) return Fail(-8, "update talent last login date failed");
    return std::move(*own);
}

// Steps shared by both sign-ins once WeChat has named the caller: find or create the
// talent (-5 to -8), make the token (-9), store the login entry (-10).
SignInResult finish_sign_in(frame::Session& session, const outbound::WxLoginResult& wx, const SignIn& s) {
    db::Row row;
    common::Expected<> failed;  // the answer of the step that failed
    LoginResultData data;
    std::string talent_id;
    // Find or create under the lock; where several rows match, the lowest id is the talent.
    db::Status locked = db::WithLock(sign_in_lock_name(s), kSignInLockSeconds, [&](db::Tx& tx) -> db::Status {
        failed = {};  // a run again after a conflict starts afresh
        auto found = find_talent(tx, wx, s);
        if (!found) {
            failed = found.error();
            return db::Status::Error(found.error().message);
        }
        row = std::move(*found);
        if (!row.empty()) return {};
        // A drawn id that is taken is drawn again among the free ones of its minute (one digit
        // wider once that minute's ids of the current width are all taken); a second collision
        // can only be a sign-in of another caller inserting the same id at the same moment.
        db::Status st;
        talent_id = utils::GetTalentId();
        const std::string prefix = talent_id.substr(0, talent_id.size() - utils::kTalentIdTail);
        for (int i = 0; i < kInsertTries; ++i) {
            if (i > 0) {
                auto free = utils::FreeTailId(dao::BrovikTalentInfo.Ctx().Tx(tx), dao::BrovikTalentInfo.Columns.Id,
                                              prefix, utils::kTalentIdTail);
                if (!free.ok()) {
                    st = free.status();
                    break;
                }
                talent_id = std::move(*free);
            }
            std::string nickname = s.fresh.nickname_ends_with_id ? s.fresh.nickname + talent_id : s.fresh.nickname;
            st = dao::BrovikTalentInfo.Ctx().Tx(tx).Insert(
                new_talent_row(talent_id, wx.openid, nickname, s.fresh, common::Timestamp::now()));
            if (st.ok()) {
                data.avatar = s.fresh.avatar;
                data.nickname = nickname;
                data.phone = s.fresh.phone;
                break;
            }
            if (!st.duplicate_key()) break;  // only an id collision is worth another id
        }
        if (!st.ok()) failed = Fail(-7, "get talentId failed");
        return {};
    });
    if (!failed) return Fail(failed.error());
    if (!locked.ok()) return Fail(-5, "get talent info failed");

    if (!row.empty()) {
        if (row["in_blacklist"].to_int() > 0) return Fail(-6, "in black list");
        talent_id = row["id"].to_string();
        data.avatar = row["avatar"].to_string();
        data.nickname = row["talent_wx_nickname"].to_string();
        data.phone = row["talent_phone_number"].to_string();
        auto upd = dao::BrovikTalentInfo.Ctx()
                       .Where("id", talent_id)
                       .Update(db::Map{{"last_login_date", common::Timestamp::now()}});
        if (!upd.ok()) return Fail(-8, "update talent last login date failed");
    }
    if (!s.answer_phone) data.phone.clear();

    data.token = LoginToken(wx.openid, wx.session_key);
    if (data.token.empty()) return Fail(-9, "generate key failed");

    try {
        session.set(data.token, json::object{{"talentId", talent_id},
                                                   {"wxOpenId", wx.openid},
                                                   {"wxSessionKey", wx.session_key}});
    } catch (const std::exception&) {
        return Fail(-10, "set session failed");
    }
    return app::Ok(std::move(data), s.success_msg);
}

// Counts one comparison against the stored code, in one atomic step: the attempts key is
// raised and, when it is new, made to expire with the code; past the limit the code is
// deleted. Replies [attempts, code]; [0, nil] when no code is stored (nothing counted).
constexpr std::string_view kCountAttemptScript = R"(
local code = redis.call('GET', KEYS[1])
if not code then return {0, false} end
local n = redis.call('INCR', KEYS[2])
if n == 1 then
  local ttl = redis.call('PTTL', KEYS[1])
  if ttl <= 0 then ttl = tonumber(ARGV[1]) * 1000 end
  redis.call('PEXPIRE', KEYS[2], ttl)
end
if n > tonumber(ARGV[2]) then
  redis.call('DEL', KEYS[1], KEYS[2])
  return {n, false}
end
return {n, code}
)";

struct Attempt {
    long long number = 0;  // comparisons of this code so far, this one included
    std::optional<std::string> code;  // nullopt: nothing to compare with
};

// Throws rds::Error when Redis cannot answer.
Attempt count_attempt(const std::string& phone) {
    std::string seconds = std::to_string(kSmsCodeSeconds), limit = std::to_string(kSmsMaxAttempts);
    rds::Reply r = rds::command({"EVAL", kCountAttemptScript, "2", SmsCodeKey(phone), SmsAttemptsKey(phone), seconds, limit});
    if (r.is_error() || r.type != rds::Reply::Type::Array || r.elements.size() != 2) throw rds::Error("redis: " + r.str);
    Attempt a;
    a.number = r.elements[0].integer;
    if (r.elements[1].type == rds::Reply::Type::String) a.code = std::move(r.elements[1].str);
    return a;
}

bool same_code(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string SmsCodeKey(std::string_view phone) { return "c_user:" + std::string(phone); }
std::string SmsAttemptsKey(std::string_view phone) { return "c_user_attempts:" + std::string(phone); }

std::string LoginToken(std::string_view openid, std::string_view session_key) {
    std::string input;
    input.append(openid).append(session_key);
    std::string token = common::md5_hex(input);
    OPENSSL_cleanse(input.data(), input.size());
    return token;
}

SignInResult WxLogin(frame::Session& session, const app::Parsed<WxLoginInfo>& in) {
    if (!in.ok()) return Fail(-1, "param error");
    if (in->code.empty() || in->nickname.empty() || in->avatar.empty() || !gender_given(in->gender))
        return Fail(-1, "param error");

    auto exchanged = exchange_code(in->code);
    if (!exchanged) return Fail(exchanged.error());
    const outbound::WxLoginResult& wx = *exchanged;

    std::string phone = outbound::getPhoneNum(in->getPhoneCode);

    SignIn s;
    // Without a phone number the talent is known by the WeChat open id: an empty stored
    // phone number must never match.
    if (phone.empty()) {
        s.match_column = "talent_wx_openid";
        s.match_value = wx.openid;
    } else {
        s.match_column = "talent_phone_number";
        s.match_value = phone;
    }
    s.fresh = {in->avatar, in->nickname, false, phone};
    s.success_msg = "success";
    return finish_sign_in(session, wx, s);
}

std::string GetCode() {
    // Uniform over 000000-999999: 32 random bits, drawing again above the last whole
    // multiple of 10^6 below 2^32.
    constexpr std::uint64_t kRange = 1000000;
    constexpr std::uint64_t kLimit = (std::uint64_t{1} << 32) / kRange * kRange;
    std::uint32_t v = 0;
    do {
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1) throw std::runtime_error("random source failed");
    } while (v >= kLimit);
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06u", static_cast<unsigned>(v % kRange));
    return buf;
}

bool IsMainlandMobile(std::string_view phone) {
    if (phone.size() != 11 || phone.front() != '1') return false;
    for (char c : phone)
        if (c < '0' || c > '9') return false;
    return true;
}

bool SetRedis(std::string_view phone, std::string_view code) {
    try {
        // The code and a fresh count of attempts, together.
        std::string seconds = std::to_string(kSmsCodeSeconds);
        std::string key = SmsCodeKey(phone), attempts = SmsAttemptsKey(phone);
        auto r = rds::pipeline({{"MULTI"}, {"SETEX", key, seconds, code}, {"DEL", attempts}, {"EXEC"}});
        for (const auto& reply : r)
            if (reply.is_error()) throw rds::Error(reply.str);
        // EXEC answers nil when the transaction was discarded
        if (r.empty() || r.back().type != rds::Reply::Type::Array) throw rds::Error("transaction not run");
        for (const auto& reply : r.back().elements)
            if (reply.is_error()) throw rds::Error(reply.str);
        return true;
    } catch (const rds::Error& e) {
        common::println("redis存储错误");
        common::server_log().error("sms code not stored: {}", e.what());
        return false;
    }
}

app::Result<> SendSmsCode(const app::Peer& peer, const app::Parsed<SendcodeReq>& in) {
    print_if_unparsable(in);
    const std::string& phone = in->phone;
    // Only a mainland mobile number gets a message: no list of receivers, no other form.
    if (!IsMainlandMobile(phone)) return Fail(-1, "短信发送失败");
    // A send that a limit refuses stores no code and reaches no gateway.
    if (auto limit = ReserveSmsSend(common::config().sms, phone, peer.address); limit != SmsLimit::None) {
        static constexpr const char* kWhy[] = {"", "interval per number", "daily per number", "hourly per address",
                                               "Redis unavailable"};
        common::server_log().warn("sms code not sent: {}", kWhy[static_cast<int>(limit)]);
        return Fail(-1, "短信发送失败");
    }
    // The code is stored before it is sent: a code the talent receives can always be checked.
    // A code that cannot be stored is not sent; one whose sending failed is removed.
    std::string code = GetCode();
    if (!SetRedis(phone, code)) {
        common::server_log().error("sms code not sent: the code could not be stored");
        return Fail(-1, "短信发送失败");
    }
    if (auto sent = outbound::sms::SendCode(phone, code); !sent) {
        common::server_log().error("sms code not sent: gateway: {}", sent.error().message);
        try {
            auto removed = rds::command({"DEL", SmsCodeKey(phone), SmsAttemptsKey(phone)});
            if (removed.is_error()) throw rds::Error(removed.str);
        } catch (const rds::Error& e) {
            common::server_log().error("sms code not removed after a failed send: {}", e.what());
        }
        return Fail(-1, "短信发送失败");
    }
    return app::Result<>(1, "sendSmsCodeSuccess");
}

SignInResult LoginFromSms(frame::Session& session, const app::Parsed<LoginReq>& parsed) {
    print_if_unparsable(parsed);
    const LoginReq& in = *parsed;

    // No code is ever good for an empty phone number: it would match talents without one.
    if (in.phone.empty()) return Fail(-1, "验证码错误");
    // Every comparison is counted before it is made, so that parallel guesses cannot pass
    // the limit; without Redis nothing can be counted and the code is refused.
    Attempt attempt;
    try {
        attempt = count_attempt(in.phone);
    } catch (const rds::Error&) {
        return Fail(-1, "验证码错误");
    }
    if (!attempt.code || attempt.code->empty()) return Fail(-1, "验证码错误");
    if (!same_code(in.vcode, *attempt.code)) {
        if (attempt.number >= kSmsMaxAttempts) {
            try {
                rds::command({"DEL", SmsCodeKey(in.phone), SmsAttemptsKey(in.phone)});
            } catch (const rds::Error&) {
                // the code expires by itself; no further comparison is allowed meanwhile
            }
        }
        return Fail(-1, "验证码错误");
    }

    auto exchanged = exchange_code(in.code);
    if (!exchanged) return Fail(exchanged.error());
    const outbound::WxLoginResult& wx = *exchanged;

    SignIn s;
    s.match_column = "talent_phone_number";
    s.match_value = in.phone;
    s.fresh = {common::config().sms.default_avatar, "Pelora用户", true, in.phone};
    s.answer_phone = false;
    s.success_msg = "SmsLoginSuccess";
    return finish_sign_in(session, wx, s);
}

app::Result<> IsLogin() {
    common::println("islogin接口检查");
    return app::Result<>(0, "success！", boost::json::value());
}

}  // namespace signin
