// Sign-in by phone number (SMS code, WeChat's phone number) over HTTP against numbers that
// talents typed: a number typed into a default address or the profile is still stored as
// the talent's contact number, but signs nobody in until a sign-in proves it for that
// talent; numbers proven by a sign-in or written by another program keep signing in.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fakes_client.hpp"
#include "harness.hpp"

namespace {

namespace json = boost::json;

// The lowest talent id of these tests: a sign-in that took the lowest id among all rows of
// a number would pick this talent.
constexpr const char* kTyper = "100000001";
constexpr const char* kTyperWx = "tom";  // the typing talent's WeChat user (login codes "tom#N")

enum class By { Sms, WeChat };
enum class Typed { Address, DefaultAddress, Profile };

const char* name(By b) { return b == By::Sms ? "SMS" : "WeChat phone number"; }
const char* name(Typed t) {
    switch (t) {
        case Typed::Address: return "address added as the default";
        case Typed::DefaultAddress: return "address made the default";
        case Typed::Profile: return "profile";
    }
    return "";
}

class PhoneSignIn : public fakes_client::SignInTest {
protected:
    std::set<std::string>& secrets() override {
        static std::set<std::string> s{"sms-test-secret", "wx-test-appsecret", "PasswordDigest", "FAKE_AT_"};
        return s;
    }

    // Numbers of these tests start with 16.
    static std::string new_phone() { return SignInTest::new_phone("16"); }

    // Signs in with the phone number as the WeChat user of wx_code: by a code sent to the
    // number (read back from the gateway fake), or by WeChat's phone-number call (the fake
    // answers the digits of the phone code). The talent id of the login entry; "" when the
    // sign-in failed.
    std::string sign_in(By by, const std::string& wx_code, const std::string& phone) {
        harness::Client c;
        harness::HttpResponse r;
        if (by == By::Sms) {
            allow_resend(phone);
            env.redis({"DEL", "sms_limit:addr:127.0.0.1"});
            auto sent = c.post("/brovik/c/p/send-sms-code", json::object{{"phone", phone}});
            EXPECT_EQ(sent.json().at("code").as_int64(), 1) << sent.body;
            std::string code = sent_code(phone);
            if (code.empty()) return "";
            r = sms_login(c, wx_code, phone, code);
        } else {
            r = c.post("/brovik/c/p/login", {{"code", wx_code}, {"nickname", "n"}, {"avatar", "a"}, {"gender", 1},
                                             {"getPhoneCode", phone}});
        }
        if (!c.session.empty()) secrets().insert(c.session);
        if (r.json().at("code").as_int64() != 0) {
            ADD_FAILURE() << r.body;
            return "";
        }
        std::string token(r.json().at("data").at("token").as_string());
        secrets().insert(token);
        return std::string(json::parse(env.redis({"GET", c.session})).at(token).at("talentId").as_string());
    }

    // The typing talent: the lowest id, WeChat user kTyperWx, no phone number yet.
    harness::Client add_typer() {
        env.sql("INSERT INTO brovik_talent_info (id, talent_wx_openid) VALUES ('" + std::string(kTyper) + "', '" +
                fakes_client::wx_identity(std::string(kTyperWx) + "#1").openid + "')");
        return env.login(kTyper);
    }

    // The talent types the number through one of the writes that copy it into its row.
    void type_number(harness::Client& c, Typed how, const std::string& phone) {
        auto address = [](const std::string& p, int tag) {
            return json::object{{"region_code", 110101}, {"detail_addr", "路1号"}, {"phone_number", p},
                                {"receiver_name", "王"},  {"default_tag", tag}};
        };
        harness::HttpResponse r;
        switch (how) {
            case Typed::Address:
                r = c.post("/brovik/c/t/p/add-talent-address", address(phone, 1));
                break;
            case Typed::DefaultAddress: {
                ASSERT_EQ(c.post("/brovik/c/t/p/add-talent-address", address("13900000000", 1)).json().at("code"), 0);
                ASSERT_EQ(c.post("/brovik/c/t/p/add-talent-address", address(phone, 0)).json().at("code"), 0);
                std::string id = env.scalar("SELECT MAX(address_id) FROM brovik_talent_delivery_address");
                r = c.post("/brovik/c/t/p/change-default-delivery-addr", json::object{{"address_id", std::stoll(id)}});
                break;
            }
            case Typed::Profile:
                r = c.post("/brovik/c/t/p/talent-info", json::object{{"talent_wx_nickname", "T"}, {"talent_phone_number", phone}});
                break;
        }
        ASSERT_EQ(r.json().at("code").as_int64(), 0) << r.body;
    }

    std::string column(const std::string& col, const std::string& id) {
        return env.scalar("SELECT " + col + " FROM brovik_talent_info WHERE id = '" + id + "'");
    }
};

// The owner of a number that another talent typed signs in to a talent of their own, by
// either sign-in, whichever write typed it; the typed number stays the typing talent's
// contact number.
TEST_F(PhoneSignIn, TypedNumberSignsItsOwnerInToATalentOfTheirOwn) {
    for (Typed how : {Typed::Address, Typed::DefaultAddress, Typed::Profile}) {
        for (By by : {By::Sms, By::WeChat}) {
            SCOPED_TRACE(std::string(name(how)) + ", " + name(by));
            env.clean_tables();
            auto typer = add_typer();
            const std::string phone = new_phone();
            type_number(typer, how, phone);
            ASSERT_EQ(column("talent_phone_number", kTyper), phone);

            std::string owner = sign_in(by, "owen#1", phone);
            EXPECT_NE(owner, kTyper);
            EXPECT_FALSE(owner.empty());
            EXPECT_EQ(column("talent_phone_number", owner), phone);
            EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovik_talent_info"), "2");
            // and keeps it; the typing talent's row is not proven by the owner's sign-in
            EXPECT_EQ(sign_in(by == By::Sms ? By::WeChat : By::Sms, "owen#2", phone), owner);
            EXPECT_EQ(column("unproven_phone_number", kTyper), phone);
        }
    }
}

// A proven talent keeps signing in by its number after a talent with a lower id typed it:
// a row that another program inserted without the marker column, and talents that signed
// in by SMS or by WeChat's phone number.
TEST_F(PhoneSignIn, ProvenTalentKeepsSigningInAfterAnotherTalentTypesItsNumber) {
    for (const char* proven_by : {"another program", "SMS", "WeChat phone number"}) {
        SCOPED_TRACE(proven_by);
        env.clean_tables();
        const std::string phone = new_phone();
        std::string proven;
        if (std::string(proven_by) == "another program") {
            proven = "900000002";
            env.sql("INSERT INTO brovik_talent_info (id, talent_wx_openid, talent_phone_number, talent_wx_nickname) "
                    "VALUES ('900000002', 'o-other-program', '" + phone + "', 'Proven')");
        } else {
            proven = sign_in(std::string(proven_by) == "SMS" ? By::Sms : By::WeChat, "pia#1", phone);
        }
        ASSERT_GT(proven, kTyper);
        auto typer = add_typer();
        type_number(typer, Typed::Address, phone);

        for (By by : {By::Sms, By::WeChat}) {
            SCOPED_TRACE(name(by));
            EXPECT_EQ(sign_in(by, "pia#2", phone), proven);
            EXPECT_EQ(sign_in(by, "paul#1", phone), proven);  // another WeChat user, the same number
        }
        EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovik_talent_info"), "2");
    }
}

// A talent proves the number it typed by signing in with it (the same WeChat user): it
// signs in to itself, and the number then signs in like any proven one. Retyping a proven
// number keeps it proven; a number that another program writes over a typed one is proven.
TEST_F(PhoneSignIn, ATalentProvesItsOwnTypedNumberBySigningIn) {
    for (By by : {By::Sms, By::WeChat}) {
        SCOPED_TRACE(name(by));
        env.clean_tables();
        auto typer = add_typer();
        const std::string phone = new_phone();
        type_number(typer, Typed::Profile, phone);
        EXPECT_EQ(sign_in(by, std::string(kTyperWx) + "#2", phone), kTyper);
        EXPECT_EQ(column("unproven_phone_number", kTyper), "");
        EXPECT_EQ(sign_in(by, "ulla#1", phone), kTyper);
        EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovik_talent_info"), "1");

        // the proven number typed again, as a default address: still proven
        type_number(typer, Typed::Address, phone);
        EXPECT_EQ(column("unproven_phone_number", kTyper), "");
        // another number typed, then written over by another program
        const std::string other = new_phone();
        type_number(typer, Typed::Profile, other);
        EXPECT_EQ(column("unproven_phone_number", kTyper), other);
        const std::string rewritten = new_phone();
        env.sql("UPDATE brovik_talent_info SET talent_phone_number = '" + rewritten + "' WHERE id = '" +
                std::string(kTyper) + "'");
        EXPECT_EQ(sign_in(by, "vera#1", rewritten), kTyper);
        EXPECT_EQ(env.scalar("SELECT COUNT(*) FROM brovik_talent_info"), "1");
    }
}

}  // namespace
