/*
 * Signs a talent in by WeChat or by SMS code and leaves a login entry in the session. Both ways
 * check their input, trade the login code for an open id and session key, fill a SignIn and end in
 * finish_sign_in, which does the database and session work. SMS sign-in needs SendSmsCode first:
 * it puts a code in Redis under a key made from the phone number, where LoginFromSms reads it
 * back, while a second key counts wrong entries.
 */
#include "app/service/brovik_talent_service/login.hpp"

#include <cstdio>
#include <optional>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "app/dao/brovik_talent_info.hpp"
#include "app/model/login.hpp"
#include "app/utils/uuid.hpp"
#include "common/random.hpp"
#include "common/config.hpp"
#include "common/datetime.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "db/db.hpp"
#include "frame/session.hpp"
#include "outbound/sms.hpp"
#include "outbound/wechat.hpp"
#include "redis/redis.hpp"

namespace brovik_talent_service {

namespace {

namespace json = boost::json;
using model::Fail;

constexpr unsigned kDuplicateKey = 1062;  // ER_DUP_ENTRY
// Bound on the ids drawn for one new talent when inserts report a duplicate key.
constexpr int kInsertTries = 3;

// A required parameter is present and not the empty text.
bool present(const frame::Request& req, std::string_view name) {
    const json::value* v = req.param(name);
    return v && !v->is_null() && !common::value_text(*v).empty();
}

// The body cannot be read as parameters: the front end sent something broken.
void print_if_unparsable(const frame::Request& req) {
    if (!req.body_readable()) common::println("前端数据解析错误");
}

// Login-code call with the failures shared by both sign-ins (-2, -3, -4).
std::optional<model::TalentHttpResult> exchange_code(std::string_view js_code, outbound::WxLoginResult& out) {
    // A reply comes back only on failure; nullopt means `out` has been filled, so callers can
    // return the reply as it stands.
    auto r = outbound::code2session(js_code);
    switch (r.status) {
        case outbound::Code2Session::Status::Transport:
            return Fail(-2, r.error);
        case outbound::Code2Session::Status::Decode:
            return Fail(-3, "decode json from wx fail");
        case outbound::Code2Session::Status::Ok:
            break;
    }
    // A decoded answer can still be a refusal: WeChat reports it as a non-zero errcode in the
    // body, so Status::Ok alone does not mean the login code was accepted.
    if (r.result.errcode != 0) {
        common::println("错误码：" + std::to_string(r.result.errcode) + "， 错误信息：" + r.result.errmsg);
        return Fail(-4, "errCode:" + std::to_string(r.result.errcode) + ", errmsg:" + r.result.errmsg);
    }
    out = std::move(r.result);
    return std::nullopt;
}

// What a new talent row gets besides the zeros.
struct NewTalent {
    std::string avatar;
    std::string nickname;
    bool nickname_ends_with_id = false;  // nickname + the new talent id
    std::string phone;
};

// What differs between the two sign-ins. WxLogin and LoginFromSms fill it, so finish_sign_in needs
// no test of which one called.
struct SignIn {
    std::string_view match_column;  // talent_phone_number or talent_wx_openid
    std::string match_value;        // never empty
    NewTalent fresh;
    bool answer_phone = true;  // the result carries the phone number
    std::string success_msg;
};

// The nickname is a parameter of its own because it may end with the id and then changes with each
// id drawn; t.nickname holds only the front part.
db::Map new_talent_row(const std::string& id, const std::string& openid, const std::string& nickname,
                       const NewTalent& t, const common::Timestamp& now) {
    return db::Map{
        {"id", id},
        {"talent_wx_openid", openid},
        {"avatar", t.avatar},
        {"talent_wx_nickname", nickname},
        {"income", 0},
        {"withdrawing", 0},
        {"canwithdraw", 0},
        {"withdrawed", 0},
        {"point", 0},
        {"talent_phone_number", t.phone},
        {"talent_age_bracket", 0},
        {"talent_nationality", 0},
        {"visit_store_region", 0},
        {"is_bind_info", 0},
        {"is_bind_account", 0},
        {"is_bind_location", 0},
        {"is_bind_bank", 0},
        {"in_blacklist", 0},
        {"task_all", 0},
        {"task_apply", 0},
        {"task_execute", 0},
        {"task_end", 0},
        {"create_date", now},
        {"last_login_date", now},
        {"apply_num", 0},
        {"user_type", 0},
    };
}

// Steps shared by both sign-ins once WeChat has named the caller: find or create the
// talent (-5 to -8), make the token (-9), store the login entry (-10).
model::TalentHttpResult finish_sign_in(frame::Request& req, const outbound::WxLoginResult& wx, const SignIn& s) {
    // The column name is one of two literals set in this file; only the value comes from outside.
    auto found = dao::BrovikTalentInfo.Ctx()
                     .Fields("id", "avatar", "talent_wx_nickname", "talent_phone_number", "in_blacklist")
                     .Where(s.match_column, s.match_value)
                     .Limit(1)
                     .One();
    if (!found.ok()) return Fail(-5, "get talent info failed");

    model::LoginResultData data;
    std::string talent_id;
    const db::Row& row = *found;
    if (!row.empty()) {
        // Tested before the login date is written, so a blacklisted talent's row stays untouched
        // and no token is made.
        if (row["in_blacklist"].to_int() > 0) return Fail(-6, "in black list");
        talent_id = row["id"].to_string();
        // A known talent gets the stored profile back; an avatar or nickname sent with this
        // sign-in does not overwrite it.
        data.avatar = row["avatar"].to_string();
        data.nickname = row["talent_wx_nickname"].to_string();
        data.phone = row["talent_phone_number"].to_string();
        auto upd = dao::BrovikTalentInfo.Ctx()
                       .Where("id", talent_id)
                       .Update(db::Map{{"last_login_date", common::Timestamp::now()}});
        if (!upd.ok()) return Fail(-8, "update talent last login date failed");
    } else {
        db::Status st;
        // Each pass draws a new id and rebuilds the nickname to match. A duplicate key leads to
        // another pass, three in all; another error leaves the loop at once. Either way st keeps
        // the last result for the test below.
        for (int i = 0; i < kInsertTries; ++i) {
            talent_id = utils::GetTalentId();
            std::string nickname = s.fresh.nickname_ends_with_id ? s.fresh.nickname + talent_id : s.fresh.nickname;
            st = dao::BrovikTalentInfo.Ctx().Insert(new_talent_row(talent_id, wx.openid, nickname, s.fresh, common::Timestamp::now()));
            if (st.ok()) {
                data.avatar = s.fresh.avatar;
                data.nickname = nickname;
                data.phone = s.fresh.phone;
                break;
            }
            if (st.code() != kDuplicateKey) break;  // only an id collision is worth another id
        }
        if (!st.ok()) return Fail(-7, "get talentId failed");
    }
    // Stands after both branches so that it covers found and new talents alike.
    if (!s.answer_phone) data.phone.clear();

    // The token depends on these two values alone: signing in again with both unchanged gives the
    // same token and so the same session key.
    data.token = LoginToken(wx.openid, wx.session_key);
    if (data.token.empty()) return Fail(-9, "generate key failed");

    // The database writes are already done here, so a new row or login date stays even when the
    // reply is -10.
    try {
        req.session().set(data.token, json::object{{"talentId", talent_id},
                                                   {"wxOpenId", wx.openid},
                                                   {"wxSessionKey", wx.session_key}});
    } catch (const std::exception&) {
        return Fail(-10, "set session failed");
    }
    return model::Ok(common::to_json(data), s.success_msg);
}

// Counts a wrong code; the fifth wrong attempt deletes the stored code.
void count_wrong_attempt(const std::string& phone) {
    try {
        auto key = SmsAttemptsKey(phone);
        // INCR makes a missing counter start at 1, so only the first wrong entry sets the expiry
        // and later ones do not prolong it.
        long long n = rds::incr(key);
        if (n == 1) rds::expire(key, kSmsCodeSeconds);
        if (n >= kSmsMaxWrongAttempts) {
            // With the code gone, even the right digits fail until a new code is sent. The counter
            // goes too, so counting starts again from nothing.
            rds::del(SmsCodeKey(phone));
            rds::del(key);
        }
    } catch (const rds::Error&) {
        // without Redis there is no stored code either
    }
}

// CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not show how many
// leading digits were right. The sizes are compared first because it reads a.size() bytes from
// both texts.
bool same_code(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string SmsCodeKey(std::string_view phone) { return "c_user:" + std::string(phone); }
std::string SmsAttemptsKey(std::string_view phone) { return "c_user_attempts:" + std::string(phone); }

std::string LoginToken(std::string_view openid, std::string_view session_key) {
    std::string input;
    input.append(openid).append(session_key);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    bool ok = EVP_Digest(input.data(), input.size(), md, &len, EVP_md5(), nullptr) == 1;
    // The joined copy contains the session key, so it is wiped whether or not the digest
    // succeeded.
    OPENSSL_cleanse(input.data(), input.size());
    if (!ok) return "";
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    // Two digits per byte, high half first: 0x3f becomes "3f". The 16 bytes of an MD5 give 32
    // characters.
    for (unsigned int i = 0; i < len; ++i) {
        out.push_back(hex[md[i] >> 4]);
        out.push_back(hex[md[i] & 15]);
    }
    return out;
}

model::TalentHttpResult WxLogin(frame::Request& req) {
    model::WxLoginInfo in;
    req.parse(in);
    // gender has to be sent, though nothing below reads it; getPhoneCode may be missing.
    if (!present(req, "code") || !present(req, "nickname") || !present(req, "avatar") || !present(req, "gender"))
        return Fail(-1, "param error");

    outbound::WxLoginResult wx;
    if (auto failed = exchange_code(in.code, wx)) return *failed;

    // An empty result is no error here: it only switches the match below from the phone number to
    // the open id.
    std::string phone = outbound::getPhoneNum(in.getPhoneCode);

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
    s.fresh = {in.avatar, in.nickname, false, phone};
    s.success_msg = "success";
    return finish_sign_in(req, wx, s);
}

// The zero padding keeps the length at six: a draw of 42 gives "000042".
std::string GetCode() {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06lld", static_cast<long long>(common::random_int(0, 999999)));
    return buf;
}

// Clearing the counter gives the new code its full number of tries; entries counted against the
// previous code would otherwise use them up.
void SetRedis(std::string_view phone, std::string_view code) {
    try {
        rds::setex(SmsCodeKey(phone), kSmsCodeSeconds, code);
        rds::del(SmsAttemptsKey(phone));
    } catch (const rds::Error&) {
        common::println("redis存储错误");
    }
}

// The code is stored only once the message has gone out, so a failed send leaves an earlier code
// in force. SendCode reports failure as a non-empty text.
model::TalentHttpResult SendSmsCode(frame::Request& req) {
    print_if_unparsable(req);
    model::SendcodeReq in;
    req.parse(in);
    std::string code = GetCode();
    if (!outbound::sms::SendCode(in.phone, code).empty()) return Fail(-1, "短信发送失败");
    SetRedis(in.phone, code);
    return {1, "sendSmsCodeSuccess", nullptr};
}

model::TalentHttpResult LoginFromSms(frame::Request& req) {
    print_if_unparsable(req);
    model::LoginReq in;
    req.parse(in);

    // No code is ever good for an empty phone number: it would match talents without one.
    if (in.phone.empty()) return Fail(-1, "验证码错误");
    // A missing, expired, unreadable or wrong code gives the same -1 and text, so the reply does
    // not tell which it was. All this comes before WeChat is asked, so a wrong code costs no
    // outside call.
    std::optional<std::string> stored;
    try {
        stored = rds::get(SmsCodeKey(in.phone));
    } catch (const rds::Error&) {
        stored.reset();
    }
    if (!stored || stored->empty()) return Fail(-1, "验证码错误");
    if (!same_code(in.vcode, *stored)) {
        count_wrong_attempt(in.phone);
        return Fail(-1, "验证码错误");
    }

    outbound::WxLoginResult wx;
    if (auto failed = exchange_code(in.code, wx)) return *failed;

    SignIn s;
    s.match_column = "talent_phone_number";
    s.match_value = in.phone;
    // This request brings no profile, so a new talent gets the configured avatar and a fixed
    // nickname; `true` has the new talent id appended to it.
    s.fresh = {common::config().sms.default_avatar, "Pelora用户", true, in.phone};
    s.answer_phone = false;
    s.success_msg = "SmsLoginSuccess";
    return finish_sign_in(req, wx, s);
}

}  // namespace brovik_talent_service
