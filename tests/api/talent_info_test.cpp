// The talent's profile row and the counters of the "my" page over HTTP.
#include <gtest/gtest.h>

#include <string>

#include "harness.hpp"

namespace {

namespace json = boost::json;
using harness::Env;

// Two talents with fixed ids. The first logs in and is acted upon, while the second stays in the
// tables as a bystander, so a statement that forgets to filter by talent shows up in the results.
constexpr const char* kTalent = "213460001";
constexpr const char* kOther = "213460002";

// The values set here are the baseline that later assertions rely on: nickname Tina, income 12.5,
// point 3, age bracket 2, is_bind_info 0 and the fixed create_date. The id is concatenated into
// the SQL without escaping, so it must not contain a quote.
void add_talent(const std::string& id) {
    Env::get().sql("INSERT INTO brovik_talent_info (id, talent_wx_openid, avatar, talent_wx_nickname, income, point, "
                   "talent_phone_number, talent_age_bracket, talent_nationality, visit_store_region, is_bind_info, "
                   "create_date) VALUES ('" +
                   id + "', 'oid-" + id + "', 'https://a', 'Tina', 12.5, 3, '13800000000', 2, 1, 110000, 0, " +
                   "'2024-03-05 14:07:09')");
}

// Reads the row straight from the database rather than through the API, so a write is checked
// independently of the handler that made it. An unknown id gives an empty Row instead of an
// out-of-range access.
harness::Row talent_row(const std::string& id) {
    auto rows = Env::get().query("SELECT * FROM brovik_talent_info WHERE id = '" + id + "'");
    return rows.empty() ? harness::Row{} : rows[0];
}

class TalentInfo : public ::testing::Test {
protected:
    // Cleaning has to come before the inserts, because each test adds the same two ids again.
    void SetUp() override {
        Env::get().clean_tables();
        add_talent(kTalent);
        add_talent(kOther);
    }
};

// This endpoint replaces the profile rather than merging into it: columns missing from the body
// are overwritten with an empty string or 0. The flag does not follow the body either, since
// is_bind_info is sent as 0 and stored as 1.
TEST_F(TalentInfo, FirstFillingInWritesAllSevenColumnsAndSetsTheFlag) {
    auto c = Env::get().login(kTalent);
    auto r = c.post("/brovik/c/t/p/talent-info", json::object{{"talent_wx_nickname", "Nina"}, {"is_bind_info", 0}});
    EXPECT_EQ(r.body, R"({"code":0,"msg":"success","data":null})");
    auto row = talent_row(kTalent);
    EXPECT_EQ(row.str("talent_wx_nickname"), "Nina");
    EXPECT_EQ(row.str("avatar"), "");
    EXPECT_EQ(row.str("talent_phone_number"), "");
    EXPECT_EQ(row.str("talent_age_bracket"), "0");
    EXPECT_EQ(row.str("talent_nationality"), "0");
    EXPECT_EQ(row.str("visit_store_region"), "0");
    EXPECT_EQ(row.str("is_bind_info"), "1");
    EXPECT_EQ(talent_row(kOther).str("talent_wx_nickname"), "Tina");

    // A second post on the already bound row must work as well. The nationality is sent as the
    // string "2" and the age bracket as the number 3, so both JSON forms have to be accepted for
    // these integer fields.
    r = c.post("/brovik/c/t/p/talent-info",
               json::object{{"avatar", "https://b"}, {"talent_wx_nickname", "N"}, {"talent_phone_number", "139"},
                            {"talent_age_bracket", 3}, {"talent_nationality", "2"}, {"visit_store_region", 310000}});
    EXPECT_EQ(r.json().at("code").as_int64(), 0);
    row = talent_row(kTalent);
    EXPECT_EQ(row.str("avatar"), "https://b");
    EXPECT_EQ(row.str("talent_phone_number"), "139");
    EXPECT_EQ(row.str("talent_age_bracket"), "3");
    EXPECT_EQ(row.str("talent_nationality"), "2");
    EXPECT_EQ(row.str("visit_store_region"), "310000");
}

// Nickname and avatar are written even when absent, so the missing avatar becomes empty. The phone
// number, flag and age bracket in the body must be ignored, and the row keeps 13800000000, 0 and
// 2.
TEST_F(TalentInfo, UpdateChangesNicknameAndAvatarOnly) {
    auto c = Env::get().login(kTalent);
    auto r = c.post("/brovik/c/t/p/update-talent-info",
                    json::object{{"talent_wx_nickname", "Nina"}, {"talent_phone_number", "1"}, {"is_bind_info", 1},
                                 {"talent_age_bracket", 9}});
    EXPECT_EQ(r.body, R"({"code":0,"msg":"success","data":null})");
    auto row = talent_row(kTalent);
    EXPECT_EQ(row.str("talent_wx_nickname"), "Nina");
    EXPECT_EQ(row.str("avatar"), "");
    EXPECT_EQ(row.str("talent_phone_number"), "13800000000");
    EXPECT_EQ(row.str("talent_age_bracket"), "2");
    EXPECT_EQ(row.str("is_bind_info"), "0");
    EXPECT_NE(Env::get().stdout_text().find("插入成功"), std::string::npos);
}

TEST_F(TalentInfo, ProfileAnswersTheWholeRow) {
    auto c = Env::get().login(kTalent);
    auto r = c.get("/brovik/c/t/g/get-talent-info").json().as_object();
    ASSERT_EQ(r.at("code").as_int64(), 0) << r;
    const auto& d = r.at("data").as_object();
    // Joining the keys in the order they arrive pins both the set of fields and their sequence; a
    // new, dropped or moved column changes this string.
    std::string keys;
    for (const auto& kv : d) keys += std::string(kv.key()) + ",";
    EXPECT_EQ(keys,
              "id,talent_wx_openid,avatar,talent_wx_nickname,income,withdrawing,canwithdraw,withdrawed,point,"
              "talent_phone_number,talent_age_bracket,talent_nationality,visit_store_region,is_bind_info,"
              "is_bind_account,is_bind_location,is_bind_bank,in_blacklist,task_all,task_apply,task_execute,task_end,"
              "create_date,last_login_date,apply_num,user_type,");
    EXPECT_EQ(d.at("id").as_string(), kTalent);
    EXPECT_EQ(d.at("income").as_double(), 12.5);
    EXPECT_EQ(d.at("point").as_int64(), 3);
    EXPECT_EQ(d.at("create_date").as_string(), "2024-03-05 14:07:09");
    // add_talent leaves this column out, and its NULL must arrive as JSON null, not as an empty
    // string.
    EXPECT_TRUE(d.at("last_login_date").is_null());

    // Login works for an id that has no row, so the refusal comes from the profile read itself.
    auto unknown = Env::get().login("299999999");
    EXPECT_EQ(unknown.get("/brovik/c/t/g/get-talent-info").body,
              R"({"code":-2,"msg":"Get talent info failed","data":null})");
}

TEST_F(TalentInfo, Counters) {
    auto& env = Env::get();
    std::string t = kTalent, o = kOther;
    // Tasks in stages 1, 4, 5 and 16, and one of another talent.
    env.sql("INSERT INTO brovik_task_info (task_id, talent_id, task_stage) VALUES ('t1','" + t + "',1),('t4','" + t +
            "',4),('t5','" + t + "',5),('t16','" + t + "',16),('o1','" + o + "',1)");
    // The last row belongs to the other talent and must not be counted. Of the four remaining
    // teams, the two team counters cover three, and the answer has no field for the team total.
    env.sql("INSERT INTO brovvik_talent_team (team_id, talent_id, team_status) VALUES ('a','" + t + "',1),('b','" + t +
            "',2),('c','" + t + "',3),('d','" + t + "',3),('e','" + o + "',2)");
    // Sales tasks: sample taken (free_stage 3 and 5), selling, past deadline whatever its stage.
    env.sql("INSERT INTO brovvik_sec_task_info (task_id, talent_id, free_stage, sale_num_all, task_ddl) VALUES "
            "('s1','" + t + "',3,0,NULL),('s2','" + t + "',5,7,'2099-01-01 00:00:00'),('s3','" + t +
            "',1,0,'2000-01-01 00:00:00'),('s4','" + t + "',2,0,'2099-01-01 00:00:00'),('s5','" + o +
            "',3,1,'2000-01-01 00:00:00')");
    auto c = env.login(kTalent);
    // The task counters are not a partition: 1 + 2 + 2 makes 5 for four tasks. Among the sales
    // tasks, s1 and s2 are the samples, s2 is the one selling with 7 sales, and s3 is ended by its
    // deadline in 2000. The NULL deadline of s1 does not count as past, s4 adds to the total
    // alone, and s5 would raise several counters if the talent filter were lost.
    EXPECT_EQ(c.get("/brovik/c/t/g/get-my-info-num").body,
              R"({"code":0,"msg":"success","data":{"all_task_num":4,"apply_task_num":1,"exe_task_num":2,)"
              R"("end_task_num":2,"exe_team_num":1,"end_team_num":2,"all_sec_task_num":4,)"
              R"("get_sample_sec_task_num":2,"exe_sec_task_num":1,"end_sec_task_num":1}})");

    // Unlike the profile read, the counters answer success with zeros for an id that has no row.
    auto nobody = env.login("299999999");
    EXPECT_EQ(nobody.get("/brovik/c/t/g/get-my-info-num").body,
              R"({"code":0,"msg":"success","data":{"all_task_num":0,"apply_task_num":0,"exe_task_num":0,)"
              R"("end_task_num":0,"exe_team_num":0,"end_team_num":0,"all_sec_task_num":0,)"
              R"("get_sample_sec_task_num":0,"exe_sec_task_num":0,"end_sec_task_num":0}})");
}

TEST_F(TalentInfo, TextsOverTheirColumnAreRefusedAndNothingIsWritten) {
    auto c = Env::get().login(kTalent);
    // max is a count of characters, not bytes. The update path has no phone number case because
    // that endpoint does not write the column.
    struct Case {
        const char* path;
        const char* key;
        std::size_t max;
    } cases[] = {
        {"/brovik/c/t/p/talent-info", "avatar", 512},
        {"/brovik/c/t/p/talent-info", "talent_wx_nickname", 128},
        {"/brovik/c/t/p/talent-info", "talent_phone_number", 32},
        {"/brovik/c/t/p/update-talent-info", "avatar", 512},
        {"/brovik/c/t/p/update-talent-info", "talent_wx_nickname", 128},
    };
    // The cases share one row without a reset between them, so each leaves its longest accepted
    // text behind for the next.
    for (const auto& cs : cases) {
        SCOPED_TRACE(std::string(cs.path) + " " + cs.key);
        // At the limit, in characters (each of these takes three bytes), the text is taken.
        std::string fits;
        // For a limit of 128 this builds 384 bytes, so a length check in bytes would wrongly
        // refuse it.
        for (std::size_t i = 0; i < cs.max; ++i) fits += "字";
        auto r = c.post(cs.path, json::object{{cs.key, fits}});
        EXPECT_EQ(r.json().at("code").as_int64(), 0) << r.body;
        // Reading the text back catches a silent truncation that the success code alone would
        // hide.
        EXPECT_EQ(talent_row(kTalent).str(cs.key), fits);

        // The snapshot is taken after the accepted post, so it already holds the text at the
        // limit.
        auto before = talent_row(kTalent);
        // One more character, 513 for a limit of 512, must refuse the request as a whole. The age
        // bracket 7 would be acceptable to talent-info on its own, so comparing the full row also
        // shows that no partial write took place.
        r = c.post(cs.path, json::object{{cs.key, fits + "x"}, {"talent_age_bracket", 7}});
        EXPECT_EQ(r.body, std::string(R"({"code":-2,"msg":")") + cs.key + R"( too long","data":null})");
        EXPECT_EQ(talent_row(kTalent), before);
    }
}

}  // namespace
