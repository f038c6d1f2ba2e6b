// Talent teams over HTTP: forming one, finding it, the leader's list and a team's tasks.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "harness.hpp"

namespace {

namespace json = boost::json;
using harness::Env;

// Drives the team endpoints of a running server over HTTP and checks both the JSON they answer and
// the rows they leave in the database. Before each test the fixture reseeds the tables with two
// talents, one project and one selection, then logs in as the first talent, so a test starts with
// no teams. Teams are formed through add() or a direct post and read back through teams(). Tests
// that call seed() again inside a loop keep the client from the first login, so they need its
// session to outlast clean_tables().
constexpr const char* kTalent = "213460001";
constexpr const char* kAdd = "/brovik/c/t/p/add-vesk-team";

const char* const kPhotos =
    R"([{"product_photo_id":1,"product_id":3,"symbol":1,"photo_url":"https://first","photo_uid":"a","created_at":"2024-03-01 00:00:00"},)"
    R"({"product_photo_id":2,"product_id":3,"symbol":2,"photo_url":"https://other","photo_uid":"b","created_at":"2024-03-01 00:00:00"},)"
    R"({"product_photo_id":3,"product_id":3,"symbol":1,"photo_url":"https://second","photo_uid":"c","created_at":"2024-03-01 00:00:00"}])";

void seed() {
    auto& env = Env::get();
    env.clean_tables();
    env.sql("INSERT INTO brovik_talent_info (id) VALUES ('213460001'), ('213460002')");
    // The project is on platform 2 and the selection on 4, so a team row shows which of the two
    // tables its fields were copied from.
    env.sql("INSERT INTO project_info (project_id, project_name, project_platform, product_photo_snap) VALUES "
            "('901234', 'Project', 2, '" + std::string(kPhotos) + "')");
    env.sql("INSERT INTO brovvik_selection_info (selection_id, selection_name, platform, product_photo_snap) VALUES "
            "('775456', 'Selection', 4, '[]')");
}

std::vector<harness::Row> teams() { return Env::get().query("SELECT * FROM brovvik_talent_team ORDER BY id"); }

class Team : public ::testing::Test {
protected:
    harness::Client c;
    void SetUp() override {
        seed();
        c = Env::get().login(kTalent);
    }
    // Data that is not a string comes back as "", so after a failed call the caller's own checks
    // on the id fail, where as_string() would throw.
    std::string add(const json::object& body) {
        auto r = c.post(kAdd, body).json();
        EXPECT_EQ(r.at("code"), 0) << r;
        return r.at("data").is_string() ? std::string(r.at("data").as_string()) : "";
    }
};

TEST_F(Team, ProjectTeamIsFormedOnce) {
    // Asking for a team that was never formed is no error: code 0 with an empty id and num 0.
    EXPECT_EQ(c.get("/brovik/c/t/g/get-lead-vesk-team-id?project_type=1&project_id=901234").body,
              R"({"code":0,"msg":"success","data":{"team_id":"","num":0}})");
    json::object body{{"project_type", 1}, {"project_id", "901234"}, {"selection_id", ""}};
    std::string id = add(body);
    EXPECT_EQ(id.size(), 10u);
    // The prefix fits the last three characters of the project id and the last two of the talent
    // id: "901234" and "213460001" give "234" + "01". The other five characters are not pinned
    // down.
    EXPECT_EQ(id.substr(0, 5), "23401");
    // Posting the same project again must answer the id of the first team; the row count below
    // shows that no second row was added.
    EXPECT_EQ(add(body), id);

    auto rows = teams();
    ASSERT_EQ(rows.size(), 1u);
    const auto& t = rows[0];
    EXPECT_EQ(t.str("team_id"), id);
    EXPECT_EQ(t.str("talent_id"), kTalent);
    EXPECT_EQ(t.str("leader_tid"), kTalent);
    EXPECT_EQ(t.str("project_id"), "901234");
    EXPECT_EQ(t.str("selection_id"), "");
    EXPECT_EQ(t.str("project_type"), "1");
    EXPECT_EQ(t.str("project_name"), "Project");
    EXPECT_EQ(t.str("project_photo"), "https://second");  // the last main photo
    EXPECT_EQ(t.str("platform"), "2");
    EXPECT_EQ(t.str("team_status"), "1");
    // These are strings, so the four columns are joined, not summed: four "0" values make "0000".
    EXPECT_EQ(t.str("num_apply") + t.str("num_apply_success") + t.str("num_end") + t.str("point_income"), "0000");
    EXPECT_EQ(t.str("money_income"), "0.000000");
    EXPECT_FALSE(t.is_null("create_at"));
    EXPECT_TRUE(t.is_null("end_at"));

    EXPECT_EQ(c.get("/brovik/c/t/g/get-lead-vesk-team-id?project_type=1&project_id=901234").body,
              R"({"code":0,"msg":"success","data":{"team_id":")" + id + R"(","num":1}})");
    // The team is listed among the leader's formed teams.
    auto list = c.get("/brovik/c/t/g/get-brovvik-team-list?status=1").json().at("data").as_object();
    // The new row has team_status 1, so status=1 finds it.
    EXPECT_EQ(list.at("num"), 1);
    ASSERT_TRUE(list.at("vesk_team_list").is_array());
    EXPECT_EQ(list.at("vesk_team_list").as_array()[0].at("team_id").as_string(), id);
}

TEST_F(Team, SelectionTeamAndPhotoChoice) {
    struct Case {
        const char* what;
        const char* snap;
        const char* photo;
    } cases[] = {
        {"no photos", "[]", ""},
        {"null", "null", ""},
        {"no main photo", R"([{"symbol":2,"photo_url":"https://x"}])", ""},
        {"two main photos", kPhotos, "https://second"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        // Without a fresh seed the second case would get the team of the first one back, with the
        // photo chosen then.
        seed();
        // No WHERE is needed, since seed() leaves a single selection row.
        Env::get().sql("UPDATE brovvik_selection_info SET product_photo_snap = '" + std::string(cs.snap) + "'");
        std::string id = add(json::object{{"project_type", 2}, {"selection_id", "775456"}});
        // "775456" and "213460001" give "456" + "01", the same pattern as for a project.
        EXPECT_EQ(id.substr(0, 5), "45601");
        auto rows = teams();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].str("project_photo"), cs.photo);
        EXPECT_EQ(rows[0].str("project_name"), "Selection");
        EXPECT_EQ(rows[0].str("platform"), "4");
        EXPECT_EQ(rows[0].str("project_type"), "2");
    }
    // The team of the last case is still there, as nothing reseeds after the loop.
    EXPECT_EQ(c.get("/brovik/c/t/g/get-lead-vesk-team-id?project_type=2&selection_id=775456").json()
                  .at("data").at("num"),
              1);
}

TEST_F(Team, BadSnapshotOrUnknownProjectWritesNothing) {
    // Empty text, broken JSON, an object in place of an array, numbers as elements and a symbol
    // given as a string are all refused alike. The JSON texts "[]" and "null" are not among them:
    // the test above forms teams without a photo from those.
    for (const char* snap : {"", "not json", R"({"symbol":1})", "[1,2]", R"([{"symbol":"1"}])"}) {
        SCOPED_TRACE(snap);
        Env::get().sql("UPDATE project_info SET product_photo_snap = '" + std::string(snap) + "'");
        EXPECT_EQ(c.post(kAdd, json::object{{"project_type", 1}, {"project_id", "901234"}}).body,
                  R"({"code":-3,"msg":"json Unmarshal failed","data":null})");
    }
    EXPECT_EQ(c.post(kAdd, json::object{{"project_type", 1}, {"project_id", "nope"}}).body,
              R"({"code":-3,"msg":"data query failed","data":null})");
    EXPECT_EQ(c.post(kAdd, json::object{{"project_type", 2}, {"selection_id", "nope"}}).body,
              R"({"code":-3,"msg":"data query failed","data":null})");
    // No such project exists either, yet the answer is about the length and not "data query
    // failed", so the length is checked before the lookup.
    EXPECT_EQ(c.post(kAdd, json::object{{"project_type", 1}, {"project_id", std::string(65, '1')}}).body,
              R"({"code":-2,"msg":"project_id too long","data":null})");
    EXPECT_EQ(c.post(kAdd, json::object{{"project_type", 2}, {"selection_id", std::string(65, '1')}}).body,
              R"({"code":-2,"msg":"selection_id too long","data":null})");
    // Nothing reseeds within this test, so one look at the end covers every refusal above.
    EXPECT_TRUE(teams().empty());
}

TEST_F(Team, FormedAtOnceGivesOneTeam) {
    constexpr int kThreads = 6;
    // Whether the posts really overlap depends on timing, so the race is run several times.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        seed();
        // Both kinds run on one seed, which is why each round ends with two teams, one per kind.
        for (json::object body : {json::object{{"project_type", 1}, {"project_id", "901234"}},
                                  json::object{{"project_type", 2}, {"selection_id", "775456"}}}) {
            std::vector<std::thread> threads;
            // Sized up front, so each thread writes only its own element and no lock is needed.
            // The threads also hold body by reference and are joined before it goes out of scope.
            std::vector<std::string> ids(kThreads);
            for (int i = 0; i < kThreads; ++i)
                threads.emplace_back([&, i, cc = c]() mutable {
                    auto r = cc.post(kAdd, body).json();
                    if (r.at("code") == 0) ids[i] = std::string(r.at("data").as_string());
                });
            for (auto& t : threads) t.join();
            // A failed post leaves its slot empty, which adds "" to the set and makes its size 2.
            // If all six failed the size would still be 1, and the next check catches that.
            EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u);
            EXPECT_FALSE(ids[0].empty());
        }
        EXPECT_EQ(teams().size(), 2u);
    }
}

TEST_F(Team, ListCountsAskedStateAndSumsEndedTeams) {
    auto& env = Env::get();
    EXPECT_EQ(c.get("/brovik/c/t/g/get-brovvik-team-list").body,
              R"({"code":-2,"msg":"parse param error","data":null})");
    EXPECT_EQ(c.get("/brovik/c/t/g/get-brovvik-team-list?status=1").body,
              R"({"code":0,"msg":"success","data":{"vesk_team_list":null,"num":0,"point_income":0,"money_income":0}})");
    // Two ended teams and one running team of this talent, and one ended team of another. The
    // large amounts of the last two would show at once if they got into a sum.
    env.sql("INSERT INTO brovvik_talent_team (id, team_id, talent_id, leader_tid, team_status, point_income, "
            "money_income, create_at) VALUES "
            "(1, 'e1', '213460001', '213460001', 3, 5, 1.5, '2024-03-01 00:00:00'), "
            "(2, 'e2', '213460001', '213460001', 3, 7, 2.25, NULL), "
            "(3, 'r1', '213460001', '213460001', 2, 100, 100, NULL), "
            "(4, 'o1', '213460002', '213460002', 3, 1000, 1000, NULL)");
    auto running = c.get("/brovik/c/t/g/get-brovvik-team-list?status=2").json().at("data").as_object();
    EXPECT_EQ(running.at("num"), 1);
    // num and the list follow the status asked for, but the sums come from the ended teams
    // whatever was asked: 5 + 7 = 12 points and 1.5 + 2.25 = 3.75 money. The running team's own
    // 100 is left out.
    EXPECT_EQ(running.at("point_income"), 12);
    EXPECT_EQ(running.at("money_income").to_number<double>(), 3.75);
    ASSERT_EQ(running.at("vesk_team_list").as_array().size(), 1u);
    EXPECT_EQ(json::serialize(running.at("vesk_team_list").as_array()[0]),
              R"({"id":3,"team_id":"r1","talent_id":"213460001","project_id":"","selection_id":"","project_type":0,)"
              R"("project_name":"","project_photo":"","platform":0,"team_status":2,"num_apply":0,)"
              R"("num_apply_success":0,"num_end":0,"point_income":100,"money_income":100,"create_at":null,)"
              R"("end_at":null})");
    auto ended = c.get("/brovik/c/t/g/get-brovvik-team-list?status=3").json().at("data").as_object();
    EXPECT_EQ(ended.at("num"), 2);
    EXPECT_EQ(ended.at("vesk_team_list").as_array().size(), 2u);
    EXPECT_EQ(ended.at("point_income"), 12);
}

TEST_F(Team, DetailOfATeamsTasks) {
    auto& env = Env::get();
    // The id in here must not reach the answer; only the avatar and the nickname do.
    const std::string snap = R"({"avatar":"https://av","talent_wx_nickname":"Nina","id":"213460009"})";
    // Project tasks of team T in stages 2, 5, 15, 16 (two by team_id, two by lead_team_id), one of another team.
    env.sql("INSERT INTO brovik_task_info (task_id, talent_id, task_stage, team_id, lead_team_id, team_point, "
            "team_income, cur_default_type, talent_personal_info_snap) VALUES "
            "('a', '1', 2, 'T', '', 1, 1.5, 3, '" + snap + "'), ('b', '1', 5, '', 'T', 2, 2.5, 0, 'bad'), "
            "('c', '1', 15, 'T', '', 3, 3.5, 0, ''), ('d', '1', 16, '', 'T', 4, 4.5, 0, ''), "
            "('e', '1', 5, 'U', '', 9, 9, 0, '')");
    // Sales tasks of team T in stages 3, 6, 9.
    env.sql("INSERT INTO brovvik_sec_task_info (task_id, talent_id, task_stage, team_id, lead_team_id, team_point, "
            "team_income, task_reward, talent_personal_info_snap) VALUES "
            "('s1', '1', 3, 'T', '', 1, 10, 20, ''), ('s2', '1', 6, '', 'T', 2, 30, 50, '" + snap + "'), "
            "('s3', '1', 9, 'T', '', 3, 0, 99, ''), ('s4', '1', 6, 'U', '', 9, 9, 9, '')");
    // Joins the point_income digits of the tasks into one string, so "1234" shows both which tasks
    // came back and in what order. This works because each task has a single digit of its own,
    // with 9 kept for tasks of the other team.
    auto points = [&](const std::string& q) {
        auto r = c.get("/brovik/c/t/g/get-brovvik-team-detail?" + q).json();
        if (r.at("code") != 0) return "code " + json::serialize(r.at("code")) + " " + std::string(r.at("msg").as_string());
        if (r.at("data").is_null()) return std::string("null");
        std::string out;
        for (const auto& t : r.at("data").as_array()) out += json::serialize(t.at("point_income"));
        return out;
    };
    // Stage 1 asks for all tasks of the team. For type 1, stages 2, 3 and 4 stand for task_stage
    // 5, 15 and 16; for type 2, stages 2 and 3 stand for 6 and 9, and 4 is refused. Tasks a and
    // s1, at task_stage 2 and 3, therefore show up under stage 1 only.
    struct Case {
        const char* query;
        const char* points;
    } cases[] = {
        {"id=T&type=1&stage=1", "1234"}, {"id=T&type=1&stage=2", "2"},  {"id=T&type=1&stage=3", "3"},
        {"id=T&type=1&stage=4", "4"},    {"id=T&type=2&stage=1", "123"}, {"id=T&type=2&stage=2", "2"},
        {"id=T&type=2&stage=3", "3"},    {"id=X&type=1&stage=1", "null"},
        {"id=T&type=2&stage=4", "code -2 parse param error"}, {"id=T&type=3&stage=1", "code -2 parse param error"},
        {"id=T&type=1&stage=5", "code -2 parse param error"}, {"type=1&stage=1", "code -2 parse param error"},
        {"id=T&stage=1", "code -2 parse param error"},         {"id=T&type=1", "code -2 parse param error"},
    };
    for (const auto& cs : cases) EXPECT_EQ(points(cs.query), cs.points) << cs.query;

    auto proj = c.get("/brovik/c/t/g/get-brovvik-team-detail?id=T&type=1&stage=1").json().at("data").as_array();
    EXPECT_EQ(common::serialize(proj[0]),
              R"({"avatar":"https://av","talent_wx_nickname":"Nina","point_income":1,"money_income":1.5,)"
              R"("task_stage":2,"cur_default_status":3})");
    // Task b holds a snapshot that is not JSON; it is still listed, with an empty avatar.
    EXPECT_EQ(proj[1].at("avatar"), "");
    auto sec = c.get("/brovik/c/t/g/get-brovvik-team-detail?id=T&type=2&stage=2").json().at("data").as_array();
    // The money of a sales task is not team_income as it stands: s2 has team_income 30 and
    // task_reward 50, and 15 fits 30 percent of 50. For a project task, as in the check above,
    // team_income is passed on as it is.
    EXPECT_EQ(common::serialize(sec[0]),
              R"({"avatar":"https://av","talent_wx_nickname":"Nina","point_income":2,"money_income":15,)"
              R"("task_stage":6,"cur_default_status":0})");
}

}  // namespace
