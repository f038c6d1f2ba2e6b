// The project catalogue over HTTP: the filtered, paged list, one project's detail with its
// view counters in Redis, and the favourite toggle.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace {

namespace json = boost::json;
using harness::Env;

constexpr const char* kTalent = "213450001";
constexpr const char* kOther = "213450002";
// Paging is read from the query string, while filters come as a JSON body of the same GET or as
// lists in the query, such as platform[]=1.
constexpr const char* kList = "/brovik/c/g/get-project-list";

// Project ids of this run: decimal numbers that no earlier run left counters under in Redis.
std::string pid(int n) {
    // The base is drawn once per process, so pid(1) is the same id in every test of a run. Bases
    // lie 1000 apart, so runs with different draws do not overlap while n stays below 1000: a draw
    // of hex a gives base 5000010000 and pid(1) 5000010001.
    static const long long base = 5000000000LL + std::stoll(harness::random_hex(3), nullptr, 16) * 1000;
    return std::to_string(base + n);
}

// One row of project_info. The defaults pass the list's base condition, so a test sets just the
// fields it is about. Tests fill it by position, as in Project{pid(2), 7, 1, 0, 2, 3}, so
// reordering the members would silently change what those tests insert.
struct Project {
    std::string id;
    // 4 is the lowest status that the list shows; 3 is left out.
    int status = 4;
    int type = 1;
    // The value 2 hides a project from the list, while 1 does not.
    int fail_reason = 0;
    int platform = 1;
    int form = 1;
    // A comma-separated list of forms, such as "3,1,2", kept as text in one column.
    std::string fee_form = "1";
    std::string name = "项目";
    // Projects that share this deadline and a status are listed by id.
    std::string ddl = "2030-01-01 00:00:00";
};

// The texts go into the statement as they are, so name must already be written as the inside of a
// MySQL string literal: a backslash has to be doubled and a quote would end the literal.
void add(const Project& p) {
    Env::get().sql("INSERT INTO project_info (project_id, project_name, project_status, project_type, fail_reason, "
                   "project_platform, project_form, fee_form, recruit_ddl, enterprise_id) VALUES ('" +
                   p.id + "', '" + p.name + "', " + std::to_string(p.status) + ", " + std::to_string(p.type) + ", " +
                   std::to_string(p.fail_reason) + ", " + std::to_string(p.platform) + ", " + std::to_string(p.form) +
                   ", '" + p.fee_form + "', '" + p.ddl + "', '7')");
}

// Adds one fee tier to a project. Follower range and offer are the same for each tier, so tiers of
// a project differ by strategy_id; recruit_strategy_id is left to the table.
void add_tier(const std::string& project, int strategy_id, int fee_form = 2) {
    Env::get().sql("INSERT INTO recruit_strategy (project_id, strategy_id, fee_form, followers_low, followers_up, offer) "
                   "VALUES ('" + project + "', " + std::to_string(strategy_id) + ", " + std::to_string(fee_form) +
                   ", 0, 1000, 100)");
}

// Returns the ids in list order, so callers can compare order as well as content. The list sends
// project_id as a JSON number, which is turned back into text to match pid(). Data must be an
// object: at() throws on the null data of a failed answer, so check the code first.
std::vector<std::string> ids_of(const json::value& data) {
    std::vector<std::string> out;
    const auto& list = data.at("ProjectInfos");
    // A null list counts as no projects; as_array() would throw on it.
    if (list.is_null()) return out;
    for (const auto& p : list.as_array()) out.push_back(std::to_string(p.at("project_id").to_number<long long>()));
    return out;
}

// Sends a GET that may carry a JSON body. The content type is set just when there is a body, so an
// empty one makes a plain GET. The reply has to be JSON.
json::value get_json(harness::Client& c, const std::string& path, const std::string& body = "") {
    harness::Headers h;
    if (!body.empty()) h.emplace_back("Content-Type", "application/json");
    return c.request("GET", path, body, h).json();
}

// The day in the local time zone as eight digits, such as 20300102, which is the form used in the
// browsing history keys. The server has to see the same local day for the keys to match.
std::string today() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
    return buf;
}

// Since pid() repeats its ids within a run, each test starts with cleaned tables and without the
// view counters and viewed markers of the first twenty ids. Otherwise a talent's marker from an
// earlier test would keep a new opening from being counted.
class Catalogue : public ::testing::Test {
protected:
    void SetUp() override {
        Env::get().clean_tables();
        // Covers pid(0) to pid(19). A test that reads counters or markers must stay within these
        // ids. The daily browsing history is not cleared here.
        for (int n = 0; n < 20; ++n) {
            Env::get().redis({"DEL", "project:view:" + pid(n)});
            Env::get().redis({"DEL", "user:viewed:" + std::string(kTalent) + ":" + pid(n)});
            Env::get().redis({"DEL", "user:viewed:" + std::string(kOther) + ":" + pid(n)});
        }
    }
    // A client that no test logs in; the list answers without a login.
    harness::Client anon;
};

// The expected codes separate the causes: -1 for bad paging, -2 for a malformed filter, -4 when
// nothing matches and -5 for a page past the end. A filter given as a plain value (feeform=1) is
// refused, while the list form (feeform[]=1) is accepted. The greatest index is the largest signed
// 64-bit number, so computing idx + 1 or an offset from it without a check would overflow.
TEST_F(Catalogue, BadParametersAndFilters) {
    // One listed project makes exactly one page, so idx=0 succeeds and idx=1 is already too far.
    // Its default name does not contain "12", hence -4 for the numeric search.
    add(Project{pid(1)});
    struct Case {
        std::string query;
        std::string body;  // JSON body of the GET, if any
        long long code;
        std::string msg;
    } cases[] = {
        {"", "", -1, "参数错误"},
        {"?idx=0", "", -1, "参数错误"},
        {"?idx=0&cnt=0", "", -1, "参数错误"},
        {"?cnt=5", "", -1, "参数错误"},
        {"?idx=-3&cnt=5", "", -1, "参数错误"},
        {"?idx=0&cnt=-5", "", -1, "参数错误"},
        {"?idx=0&cnt=5&feeform=1", "", -2, "搜索条件稿费形式错误"},
        {"?idx=0&cnt=5&projectform=1", "", -2, "搜索条件任务形式错误"},
        {"?idx=0&cnt=5&platform=1", "", -2, "搜索条件平台类型错误"},
        // checked in the order fee form, project form, platform
        {"?idx=0&cnt=5&platform=1&feeform=1", "", -2, "搜索条件稿费形式错误"},
        {"?idx=0&cnt=5", R"({"platform":[true]})", -2, "搜索条件平台类型错误"},
        {"?idx=0&cnt=5", R"({"projectform":[[1]]})", -2, "搜索条件任务形式错误"},
        {"?idx=0&cnt=5", R"({"feeform":[null]})", -2, "搜索条件稿费形式错误"},
        {"?idx=0&cnt=5", R"({"searchvalue":{"a":1}})", -2, "参数错误"},
        {"?idx=0&cnt=5", R"({"searchvalue":["x"]})", -2, "参数错误"},
        // a present but empty list lets nothing through
        {"?idx=0&cnt=5", R"({"feeform":[]})", -4, "has no fullproject"},
        {"?idx=0&cnt=5", R"({"platform":[]})", -4, "has no fullproject"},
        {"?idx=0&cnt=5", R"({"projectform":[]})", -4, "has no fullproject"},
        // numbers count as their decimal text
        {"?idx=0&cnt=5", R"({"platform":[1],"projectform":[1],"feeform":[1]})", 0, "success"},
        {"?idx=0&cnt=5&platform[]=1&projectform[]=1&feeform[]=1", "", 0, "success"},
        {"?idx=0&cnt=5", R"({"searchvalue":12})", -4, "has no fullproject"},
        {"?idx=1&cnt=5", "", -5, "over max page"},
        // the greatest page index is beyond the last page too
        {"?idx=9223372036854775807&cnt=1", "", -5, "over max page"},
        {"?idx=9223372036854775807&cnt=1", R"({"feeform":["1"]})", -5, "over max page"},
    };
    for (const auto& cs : cases) {
        auto r = get_json(anon, kList + cs.query, cs.body);
        EXPECT_EQ(r.at("code").to_number<long long>(), cs.code) << cs.query << " " << cs.body;
        EXPECT_EQ(r.at("msg").as_string(), cs.msg) << cs.query << " " << cs.body;
        // A refused request must carry null data, not an empty object or list.
        if (cs.code != 0) {
            EXPECT_TRUE(r.at("data").is_null()) << cs.query << " " << cs.body;
        }
    }
}

// Projects 3, 4 and 5 each break one part of the base condition and meet the rest, so each part is
// tested by itself. The remaining statuses are 4, 5 and 7 for projects 1, 6 and 2, which gives
// that order and shows that status sorts before id.
TEST_F(Catalogue, BaseConditionAndFilters) {
    add(Project{pid(1), 4, 1, 0, 1, 1, "1", "春季面霜"});
    add(Project{pid(2), 7, 1, 0, 2, 3, "1", "夏季防晒"});
    add(Project{pid(3), 3, 1, 0, 1, 1, "1", "未到招募"});       // status below 4
    add(Project{pid(4), 4, 1, 2, 1, 1, "1", "失败原因2"});      // fail_reason 2
    add(Project{pid(5), 4, 2, 0, 1, 1, "1", "专项项目"});       // special project
    // A fail_reason of 1 stays listed, so the condition excludes the value 2 and not every nonzero
    // reason.
    add(Project{pid(6), 5, 1, 1, 4, 2, "1", "春季口红"});

    struct Case {
        std::string body;
        std::vector<std::string> ids;  // in list order
    } cases[] = {
        {"", {pid(1), pid(6), pid(2)}},
        {R"({"platform":["1","4"]})", {pid(1), pid(6)}},
        {R"({"projectform":["3"]})", {pid(2)}},
        {R"({"searchvalue":"春季"})", {pid(1), pid(6)}},
        {R"({"searchvalue":"春季","platform":["4"]})", {pid(6)}},
    };
    for (const auto& cs : cases) {
        auto r = get_json(anon, std::string(kList) + "?idx=0&cnt=10", cs.body);
        // Stops here on a failure, because ids_of would throw on null data and hide the answer
        // that is printed.
        ASSERT_EQ(r.at("code").to_number<long long>(), 0) << cs.body << r;
        EXPECT_EQ(ids_of(r.at("data")), cs.ids) << cs.body;
    }
    // Compares the whole serialized text, so the order of the keys and the explicit null are fixed
    // too.
    auto none = get_json(anon, std::string(kList) + "?idx=0&cnt=10", R"({"searchvalue":"冬季"})");
    EXPECT_EQ(json::serialize(none), R"({"code":-4,"msg":"has no fullproject","data":null})");
}

// A project matches when its form list contains each wanted form, in any position. For ["1","3"],
// "3,1,2" matches, while "1,2" lacks 3 and "3" lacks 1.
TEST_F(Catalogue, FeeFormFilterNeedsEveryWantedForm) {
    add(Project{pid(1), 4, 1, 0, 1, 1, "3,1,2"});
    add(Project{pid(2), 4, 1, 0, 1, 1, "1,2"});
    add(Project{pid(3), 4, 1, 0, 1, 1, "3"});
    // Guards against matching by substring: the text contains the digit 3, but its elements are 13
    // and 1, so it must not match form 3.
    add(Project{pid(4), 4, 1, 0, 1, 1, "13,1"});
    add(Project{pid(5), 3, 1, 0, 1, 1, "1,3"});  // fails the base condition

    struct Case {
        std::string fee;
        std::vector<std::string> ids;
    } cases[] = {
        {R"(["1","3"])", {pid(1)}},
        {R"(["1"])", {pid(1), pid(2), pid(4)}},
        {R"([3])", {pid(1), pid(3)}},
        {R"(["2","3"])", {pid(1)}},
        {R"(["4"])", {}},
    };
    for (const auto& cs : cases) {
        auto r = get_json(anon, std::string(kList) + "?idx=0&cnt=10", R"({"feeform":)" + cs.fee + "}");
        // When nothing matches, the answer is -4 with null data rather than an empty page, so
        // there is no list to read ids from.
        if (cs.ids.empty()) {
            EXPECT_EQ(json::serialize(r), R"({"code":-4,"msg":"has no fullproject","data":null})") << cs.fee;
            continue;
        }
        ASSERT_EQ(r.at("code").to_number<long long>(), 0) << cs.fee << r;
        EXPECT_EQ(ids_of(r.at("data")), cs.ids) << cs.fee;
    }
}

TEST_F(Catalogue, PagingAndOrder) {
    // 11 projects; order: status, then deadline, then id
    for (int n = 1; n <= 11; ++n) {
        Project p{pid(n)};
        // Projects 1 to 4 get the higher status and must come last although their ids are the
        // lowest.
        p.status = n <= 4 ? 6 : 4;
        // Odd numbers get the later deadline, so within a status the even ones come first.
        p.ddl = "2030-01-" + std::string(n % 2 ? "02" : "01") + " 00:00:00";
        add(p);
    }
    // Collects the pages one after another, so a project repeated or lost at a page boundary shows
    // up in the final comparison.
    std::vector<std::string> all;
    for (int page = 0; page < 3; ++page) {
        auto r = get_json(anon, std::string(kList) + "?idx=" + std::to_string(page) + "&cnt=5");
        ASSERT_EQ(r.at("code").to_number<long long>(), 0) << r;
        // The page count is rounded up: 11 projects at 5 a page make 3 pages, of 5, 5 and 1.
        EXPECT_EQ(r.at("data").at("max_page").to_number<long long>(), 3);
        auto ids = ids_of(r.at("data"));
        EXPECT_EQ(ids.size(), page < 2 ? 5u : 1u);
        all.insert(all.end(), ids.begin(), ids.end());
    }
    // Status 4 comes first: 6, 8, 10 with the earlier deadline, then 5, 7, 9, 11. Status 6 follows
    // in the same way: 2, 4, then 1, 3.
    std::vector<std::string> want = {pid(6), pid(8), pid(10), pid(5), pid(7), pid(9), pid(11),
                                     pid(2), pid(4), pid(1), pid(3)};
    EXPECT_EQ(all, want);
    // Page indexes start at 0, so with three pages index 2 is the last and 3 is refused.
    EXPECT_EQ(json::serialize(get_json(anon, std::string(kList) + "?idx=3&cnt=5")),
              R"({"code":-5,"msg":"over max page","data":null})");
    // an exact multiple has no extra page
    auto r = get_json(anon, std::string(kList) + "?idx=0&cnt=11");
    EXPECT_EQ(r.at("data").at("max_page").to_number<long long>(), 1);
}

// Fixes the full JSON of a list item, including field order and number format. Columns such as
// talent_type and the project's own fee_form are filled here but must not appear in the item.
TEST_F(Catalogue, ListItemAndTiersAndViewCounter) {
    Env::get().sql("INSERT INTO project_info (project_id, project_name, project_status, project_type, project_platform, "
                   "project_form, recruit_ddl, content_type, project_detail, recruit_num, apply_num, enterprise_id, "
                   "product_id, fee_form, product_snap, product_photo_snap, talent_type) VALUES ('" +
                   pid(1) + "', 'Alpha', 4, 1, 2, 1, '2030-01-02 03:04:05', 2, 'd', 10, 3, '88', 5, '2', '{}', '[]', 'x')");
    // Its deadline is earlier than Alpha's, so this project is items[0] and Alpha is items[1].
    add(Project{pid(2)});
    // The tiers are inserted in reverse, 21 before 20, so the expected order 20, 21 cannot come
    // from insertion order. selected_number is set to show that it stays out of the answer.
    Env::get().sql("INSERT INTO recruit_strategy (recruit_strategy_id, project_id, strategy_id, fee_form, followers_low, "
                   "followers_up, recruit_number, offer, t_offer, service_charge, selected_number) VALUES "
                   "(21, '" + pid(1) + "', 2, 2, 1000, 5000, 4, 300.00, 360.00, 60.00, 9),"
                   "(20, '" + pid(1) + "', 1, 2, 0, 1000, 3, 100.00, 120.00, 20.00, 9)");
    // The counter lives in Redis, not in the project row; the list must return it as watched_num.
    Env::get().redis({"SET", "project:view:" + pid(1), "7"});

    auto r = get_json(anon, std::string(kList) + "?idx=0&cnt=5");
    ASSERT_EQ(r.at("code").to_number<long long>(), 0) << r;
    const auto& items = r.at("data").at("ProjectInfos").as_array();
    ASSERT_EQ(items.size(), 2u);
    // The project's own project_id is a number, but inside each tier it is a string. Amounts lose
    // their trailing zeros: 300.00 is written as 300.
    EXPECT_EQ(json::serialize(items[1]),
              R"({"project_id":)" + pid(1) +
                  R"(,"project_name":"Alpha","project_status":4,"project_platform":2,"project_form":1,)"
                  R"("recruit_ddl":"2030-01-02 03:04:05","project_type":1,"content_type":2,"project_detail":"d",)"
                  R"("recruit_num":10,"apply_num":3,"enterprise_id":88,"product_id":5,"watched_num":7,"RecruitStrategys":[)"
                  R"({"recruit_strategy_id":20,"fee_form":2,"strategy_id":1,"followers_low":0,"followers_up":1000,)"
                  R"("recruit_number":3,"offer":100,"t_offer":120,"project_id":")" +
                  pid(1) +
                  R"(","service_charge":20},)"
                  R"({"recruit_strategy_id":21,"fee_form":2,"strategy_id":2,"followers_low":1000,"followers_up":5000,)"
                  R"("recruit_number":4,"offer":300,"t_offer":360,"project_id":")" +
                  pid(1) + R"(","service_charge":60}],"product_snap":"{}","product_photo_snap":"[]"})");
    // a project without tiers and without a counter
    EXPECT_TRUE(items[0].at("RecruitStrategys").is_null());
    EXPECT_EQ(items[0].at("watched_num").to_number<long long>(), 0);
    EXPECT_EQ(r.at("data").at("max_page").to_number<long long>(), 1);
}

// The server reports in a response header how many statements a request ran. Loading tiers project
// by project would raise that number from the one-project list to the nine-project list, so equal
// counts show that the reads are batched.
TEST_F(Catalogue, ListCostsTheSameStatementsForOneOrManyProjects) {
    add(Project{pid(1)});
    add_tier(pid(1), 1);
    auto one = anon.request("GET", std::string(kList) + "?idx=0&cnt=10", "", {});
    ASSERT_EQ(one.json().at("code").to_number<long long>(), 0);
    for (int n = 2; n <= 9; ++n) {
        add(Project{pid(n)});
        add_tier(pid(n), 1);
        add_tier(pid(n), 2);
    }
    auto many = anon.request("GET", std::string(kList) + "?idx=0&cnt=10", "", {});
    ASSERT_EQ(ids_of(many.json().at("data")).size(), 9u);
    // Without this check two missing headers would compare as equal and the test would pass
    // without measuring anything.
    ASSERT_FALSE(one.header("X-Statement-Count").empty());
    EXPECT_EQ(one.header("X-Statement-Count"), many.header("X-Statement-Count"));

    // with the fee-form filter too
    auto body = R"({"feeform":["1"]})";
    harness::Headers h{{"Content-Type", "application/json"}};
    auto filtered_many = anon.request("GET", std::string(kList) + "?idx=0&cnt=10", body, h);
    // The filtered case runs the other way round: the large catalogue is measured first, then cut
    // down to one project and measured again.
    Env::get().sql("DELETE FROM project_info WHERE project_id <> '" + pid(1) + "'");
    auto filtered_one = anon.request("GET", std::string(kList) + "?idx=0&cnt=10", body, h);
    ASSERT_EQ(ids_of(filtered_one.json().at("data")).size(), 1u);
    EXPECT_EQ(filtered_one.header("X-Statement-Count"), filtered_many.header("X-Statement-Count"));
}

// The first talent opens the project twice and counts once; the second talent raises the counter
// to 2. The marker user:viewed, kept per talent and project, tells a first opening from a repeated
// one.
TEST_F(Catalogue, DetailCountsEachTalentOnceAndKeepsBrowsingHistory) {
    add(Project{pid(1), 4, 1, 0, 4});
    Env::get().sql("INSERT INTO project_photo (project_photo_id, photo_url, photo_uid, project_id, file_name) VALUES "
                   "(31, 'https://img/1.png', 'u1', '" + pid(1) + "', 'a.png')");
    add_tier(pid(1), 1);
    const std::string browse = "browseProject:" + today() + ":" + kTalent;
    // The fixture does not clear this key. An entry left by an earlier test or run of the same day
    // would make the set larger than 1.
    Env::get().redis({"DEL", browse});

    auto a = Env::get().login(kTalent);
    auto b = Env::get().login(kOther);
    const std::string path = "/brovik/c/t/g/get-project-detail?projectid=" + pid(1);
    for (int i = 0; i < 2; ++i) {
        auto r = a.get(path).json();
        ASSERT_EQ(r.at("code").to_number<long long>(), 0) << r;
    }
    EXPECT_EQ(Env::get().redis({"GET", "project:view:" + pid(1)}), "1");
    EXPECT_EQ(Env::get().redis({"GET", "user:viewed:" + std::string(kTalent) + ":" + pid(1)}), "1");
    auto r = b.get(path).json();
    EXPECT_EQ(Env::get().redis({"GET", "project:view:" + pid(1)}), "2");
    // The history is a Redis set, so opening the project twice leaves one member.
    EXPECT_EQ(Env::get().redis({"SCARD", browse}), "1");
    EXPECT_EQ(Env::get().redis({"SISMEMBER", browse, pid(1)}), "1");
    // Seven days are 7 * 86400 = 604800 seconds. The bound is 800 seconds lower, which leaves room
    // for the time that passes before the TTL is read.
    EXPECT_GT(std::stoll(Env::get().redis({"TTL", browse})), 604000);

    const auto& d = r.at("data");
    // The detail sends project_id as a string, unlike the list, where it is a number.
    EXPECT_EQ(d.at("project_id").as_string(), pid(1));
    EXPECT_EQ(json::serialize(d.at("ProjectPhoto")),
              R"([{"project_photo_id":31,"photo_url":"https://img/1.png","photo_uid":"u1","project_id":")" + pid(1) +
                  R"(","file_name":"a.png"}])");
    EXPECT_EQ(d.at("RecruitStrategy").as_array().size(), 1u);
    EXPECT_EQ(d.at("PlatformInfo").at("platform_id").to_number<long long>(), 4);
    EXPECT_EQ(d.at("PlatformInfo").at("platform_name").as_string(), "快手");

    // the list shows the counter
    auto list = get_json(anon, std::string(kList) + "?idx=0&cnt=5");
    // The list must show the same counter that the detail openings have just raised.
    EXPECT_EQ(list.at("data").at("ProjectInfos").at(0).at("watched_num").to_number<long long>(), 2);
    EXPECT_NE(Env::get().stdout_text().find("展示单个种草商品"), std::string::npos);
}

// A missing id and the id 0 are both parse errors, whereas a well-formed id without a project is a
// success with null data. pid(9) is not added here, and the opening must leave no trace of it.
TEST_F(Catalogue, DetailOfUnknownOrMissingProject) {
    auto a = Env::get().login(kTalent);
    EXPECT_EQ(json::serialize(a.get("/brovik/c/t/g/get-project-detail").json()),
              R"({"code":-2,"msg":"parse param error","data":null})");
    EXPECT_EQ(json::serialize(a.get("/brovik/c/t/g/get-project-detail?projectid=0").json()),
              R"({"code":-2,"msg":"parse param error","data":null})");
    // unknown project: success with null, and no key in Redis (counter, marker, history)
    EXPECT_EQ(json::serialize(a.get("/brovik/c/t/g/get-project-detail?projectid=" + pid(9)).json()),
              R"({"code":0,"msg":"success","data":null})");
    EXPECT_EQ(Env::get().redis({"EXISTS", "project:view:" + pid(9)}), "0");
    EXPECT_EQ(Env::get().redis({"EXISTS", "user:viewed:" + std::string(kTalent) + ":" + pid(9)}), "0");
    // Asks for the member and not for the key, because other openings by this talent today may
    // already have created the set.
    EXPECT_EQ(Env::get().redis({"SISMEMBER", "browseProject:" + today() + ":" + kTalent, pid(9)}), "0");
    // without a login
    harness::Client none;
    // The same unknown id gave code 0 with a login, so the login is checked before the project is
    // looked up.
    EXPECT_EQ(none.get("/brovik/c/t/g/get-project-detail?projectid=" + pid(9)).json().at("code").to_number<long long>(), 600);
}

// Favourites are not deleted: the `delete` column flips between 0 (favourite) and 1 (withdrawn) on
// one row per talent and project. The answer is the same in both directions, so the state has to
// be read from the table. No project row is added, so the toggle does not need one.
TEST_F(Catalogue, FavouriteToggles) {
    auto a = Env::get().login(kTalent);
    const std::string path = "/brovik/c/t/p/project-collection?project_id=" + pid(1);
    const char* want[] = {"0", "1", "0"};
    for (const char* w : want) {
        auto r = a.post(path, json::object{});
        EXPECT_EQ(json::serialize(r.json()), R"({"code":0,"msg":"collection success","data":null})");
        auto rows = Env::get().query("SELECT `delete` AS d, talent_id, create_time FROM brovvik_project_collect_info");
        // Still one row after each call: the second and third calls update it instead of inserting
        // another. The query has no WHERE, so the table must be empty when the test begins.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].str("d"), w);
        EXPECT_EQ(rows[0].str("talent_id"), kTalent);
        EXPECT_FALSE(rows[0].is_null("create_time"));
    }
    // another talent's favourite is a row of its own
    auto b = Env::get().login(kOther);
    b.post(path, json::object{});
    // After three calls the first talent's row is back at 0, and the second talent's single call
    // made another 0.
    EXPECT_EQ(Env::get().scalar("SELECT COUNT(*) FROM brovvik_project_collect_info WHERE `delete` = 0"), "2");
}

// No success without the write: a project id longer than its column is refused before any
// write, and a failed insert or update answers its failure.
TEST_F(Catalogue, FavouriteFailuresAreAnswered) {
    auto& env = Env::get();
    auto a = env.login(kTalent);
    const std::string base = "/brovik/c/t/p/project-collection?project_id=";
    // 65 characters is one over the limit; the next call shows that exactly 64 are still accepted.
    EXPECT_EQ(json::serialize(a.post(base + std::string(65, '7'), json::object{}).json()),
              R"({"code":-4,"msg":"project_id too long","data":null})");
    EXPECT_EQ(json::serialize(a.post(base + std::string(64, '7'), json::object{}).json()),
              R"({"code":0,"msg":"collection success","data":null})");
    // Removes the row of the accepted 64-digit id, so that the snapshots below cover just the rows
    // of pid(1).
    env.sql("DELETE FROM brovvik_project_collect_info");
    // The INSERT round starts with an empty table, so the toggle tries to insert and answers -3.
    // The UPDATE round first creates a row, so the toggle tries to update and answers -2.
    for (const char* when : {"INSERT", "UPDATE"}) {
        SCOPED_TRACE(when);
        // Clears a trigger left over from an interrupted run; it would make CREATE TRIGGER fail or
        // refuse the row that the UPDATE round needs.
        env.sql("DROP TRIGGER IF EXISTS fail_collect");
        if (std::string(when) == "UPDATE") a.post(base + pid(1), json::object{});  // the row the update meets
        // A snapshot of ids and flags, such as 5000010001:0, to show below that the refused write
        // changed nothing.
        const std::string before =
            env.scalar("SELECT GROUP_CONCAT(CONCAT(project_id, ':', `delete`)) FROM brovvik_project_collect_info");
        // SIGNAL in a BEFORE trigger makes the statement fail, which gives a database error on the
        // write alone while reads keep working.
        env.sql(std::string("CREATE TRIGGER fail_collect BEFORE ") + when +
                " ON brovvik_project_collect_info FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'");
        EXPECT_EQ(json::serialize(a.post(base + pid(1), json::object{}).json()),
                  std::string(R"({"code":)") + (std::string(when) == "INSERT" ? "-3" : "-2") +
                      R"(,"msg":"database error","data":null})");
        EXPECT_EQ(env.scalar("SELECT GROUP_CONCAT(CONCAT(project_id, ':', `delete`)) FROM brovvik_project_collect_info"),
                  before);
        // Has to go before other tests use the table, since the trigger would refuse their writes
        // as well.
        env.sql("DROP TRIGGER fail_collect");
    }
}

}  // namespace

namespace {

// Redis unreachable: the list answers code 0 with "Redis error" and no data.
TEST_F(Catalogue, ListWithoutRedis) {
    // With a project present, a server that ignored the Redis failure would return a page instead
    // of this answer.
    add(Project{pid(1)});
    // Only this extra server is pointed at the unreachable Redis; the shared one keeps its own.
    // Since the code is 0 here, a caller recognises the failure by the message and the null data.
    int port = Env::get().start_extra_server("[redis.default]\nhost = \"127.0.0.1\"\nport = 1\npool_size = 2\n", "noredis");
    auto r = harness::http("GET", std::string(kList) + "?idx=0&cnt=5", "", {}, port);
    Env::get().stop_extra(port);
    EXPECT_EQ(r.body, R"({"code":0,"msg":"Redis error","data":null})");
}

// The project table cannot be read: with or without the fee-form filter the list answers -3.
TEST_F(Catalogue, ListWhenTheDatabaseFails) {
    add(Project{pid(1)});
    // Renaming the table makes reads of it fail without stopping the database. It must be renamed
    // back before the test ends, so the loop uses EXPECT, which continues after a mismatch, and
    // not ASSERT, which would return early.
    Env::get().sql("RENAME TABLE project_info TO project_info_away");
    for (const char* body : {"", R"({"feeform":["1"]})"}) {
        auto r = get_json(anon, std::string(kList) + "?idx=0&cnt=5", body);
        EXPECT_EQ(json::serialize(r), R"({"code":-3,"msg":"查询数据库失败","data":null})") << body;
    }
    Env::get().sql("RENAME TABLE project_info_away TO project_info");
    // The list works again once the table is back, so the failure was not remembered.
    EXPECT_EQ(get_json(anon, std::string(kList) + "?idx=0&cnt=5").at("code").to_number<long long>(), 0);
}

// A JSON list of n texts: "1", "2", ... (each repeated `copies` times).
std::string text_list(int n, int copies = 1) {
    // Starts with the bracket, so a size above 1 means that an element is already there and a
    // comma is needed. text_list(2, 2) gives ["1","1","2","2"].
    std::string out = "[";
    for (int i = 1; i <= n; ++i)
        for (int k = 0; k < copies; ++k) out += std::string(out.size() > 1 ? "," : "") + "\"" + std::to_string(i) + "\"";
    return out + "]";
}

// Lists are read once per distinct value and refused beyond 64 of them, the search text
// beyond 100 characters; every answer comes at once.
TEST_F(Catalogue, BoundedFiltersAndSearchText) {
    // Platform, form and fee form are all 1, so a long list that contains "1" still finds this
    // project, except for the fee-form list, where every one of the 64 values would have to be
    // offered.
    add(Project{pid(1), 4, 1, 0, 1, 1, "1", "项目"});
    // 100 characters but 300 bytes in UTF-8. That this text is accepted and one more character is
    // refused shows that the limit counts characters, not bytes.
    std::string chinese100;
    for (int i = 0; i < 100; ++i) chinese100 += "春";
    struct Case {
        std::string body;
        long long code;
        std::string msg;
    } cases[] = {
        {R"({"platform":)" + text_list(65) + "}", -2, "搜索条件平台类型错误"},
        {R"({"projectform":)" + text_list(65) + "}", -2, "搜索条件任务形式错误"},
        {R"({"feeform":)" + text_list(65) + "}", -2, "搜索条件稿费形式错误"},
        // duplicates count once: 64 distinct values in 6400 elements
        {R"({"platform":)" + text_list(64, 100) + R"(,"projectform":)" + text_list(64, 100) + "}", 0, "success"},
        {R"({"feeform":)" + text_list(64, 100) + "}", -4, "has no fullproject"},  // no project offers all 64
        {R"({"feeform":)" + text_list(1, 5000) + "}", 0, "success"},
        {R"({"searchvalue":")" + std::string(101, 'a') + R"("})", -2, "参数错误"},
        {R"({"searchvalue":")" + chinese100 + "春\"}", -2, "参数错误"},
        {R"({"searchvalue":")" + chinese100 + "\"}", -4, "has no fullproject"},  // 100 characters are fine
    };
    for (const auto& cs : cases) {
        // Bodies run to thousands of elements, so a failure message shows just the start.
        SCOPED_TRACE(cs.body.substr(0, 60));
        auto start = std::chrono::steady_clock::now();
        auto r = get_json(anon, std::string(kList) + "?idx=0&cnt=5", cs.body);
        // The work must depend on the distinct values and not on the raw length: 6400 elements
        // hold 64 values, and 5000 copies of "1" hold one.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(r.at("code").to_number<long long>(), cs.code);
        EXPECT_EQ(r.at("msg").as_string(), cs.msg);
    }
}

// '%', '_', '\' and '!' in the search text match only themselves.
TEST_F(Catalogue, SearchTextHasNoWildcards) {
    // Each name with a special character is followed by a near twin that would match if the
    // character acted as a wildcard or escape: "_" would also find "axb". The doubled backslash is
    // for the SQL literal, which stores c\d; the search text doubles it for JSON.
    const char* names[] = {"100%off", "100 off", "a_b", "axb", R"(c\\d)", "cd", "wow!", "wow"};
    for (int i = 0; i < 8; ++i) add(Project{pid(i + 1), 4, 1, 0, 1, 1, "1", names[i]});
    struct Case {
        std::string search;
        std::vector<std::string> ids;
    } cases[] = {
        {"%", {pid(1)}}, {"_", {pid(3)}}, {R"(\\)", {pid(5)}}, {"!", {pid(7)}}, {"0%o", {pid(1)}}, {"w", {pid(7), pid(8)}},
    };
    for (const auto& cs : cases) {
        auto r = get_json(anon, std::string(kList) + "?idx=0&cnt=10", R"({"searchvalue":")" + cs.search + "\"}");
        ASSERT_EQ(r.at("code").to_number<long long>(), 0) << cs.search << r;
        auto ids = ids_of(r.at("data"));
        // Sorted because this test is about which projects match, not about their order.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, cs.ids) << cs.search;
    }
}

// With the page size held at 100, 120 projects make two pages, of 100 and 20, and index 2 is past
// the end. The filtered and the unfiltered list must agree on this.
TEST_F(Catalogue, PageSizeAbove100ReadsAs100) {
    // One statement inserts all 120 rows instead of 120 separate calls.
    std::string values;
    for (int n = 1; n <= 120; ++n)
        values += std::string(values.empty() ? "" : ",") + "('" + pid(n) + "', 'p', 4, 1, 0, 1, 1, '1', '2030-01-01', '7')";
    Env::get().sql("INSERT INTO project_info (project_id, project_name, project_status, project_type, fail_reason, "
                   "project_platform, project_form, fee_form, recruit_ddl, enterprise_id) VALUES " + values);
    for (const char* body : {"", R"({"feeform":["1"]})"}) {
        SCOPED_TRACE(body);
        auto first = get_json(anon, std::string(kList) + "?idx=0&cnt=1000000", body);
        ASSERT_EQ(first.at("code").to_number<long long>(), 0) << first;
        EXPECT_EQ(first.at("data").at("max_page").to_number<long long>(), 2);
        EXPECT_EQ(ids_of(first.at("data")).size(), 100u);
        auto second = get_json(anon, std::string(kList) + "?idx=1&cnt=1000000", body);
        EXPECT_EQ(ids_of(second.at("data")).size(), 20u);
        EXPECT_EQ(get_json(anon, std::string(kList) + "?idx=2&cnt=1000000", body).at("code").to_number<long long>(), -5);
    }
}

// The printed condition is the one that ran, in its usual text; request text in printed
// lines has its control characters escaped, so it cannot start a line of its own.
TEST_F(Catalogue, PrintedLines) {
    add(Project{pid(1), 4, 1, 0, 1, 1, "1", "春季面霜"});
    auto& env = Env::get();
    // The captured output keeps growing, so its length is noted first and just the text printed
    // after it is examined.
    std::size_t before = env.stdout_text().size();
    auto r = get_json(anon, std::string(kList) + "?idx=0&cnt=10",
                      R"({"platform":["1","4"],"projectform":["1"],"searchvalue":"春季"})");
    ASSERT_EQ(r.at("code").to_number<long long>(), 0) << r;
    std::string out = env.stdout_text().substr(before);
    // The leading and trailing newlines make the match cover a whole line. The search text is
    // printed with its surrounding % signs, and the lists in brackets without commas.
    EXPECT_NE(out.find("\nwhereStr: project_status >= 4 and fail_reason <> 2 and project_type = 1 and project_platform "
                       "in [1 4] and project_form in [1] and project_name like %春季%\n"),
              std::string::npos)
        << out;

    before = env.stdout_text().size();
    get_json(anon, std::string(kList) + "?idx=0&cnt=10", R"({"searchvalue":"x\nwhereStr: forged\u001b[2J"})");
    out = env.stdout_text().substr(before);
    EXPECT_NE(out.find("searchValue: x\\nwhereStr: forged\\x1b[2J\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("\nwhereStr: forged"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
}

// Simultaneous first openings of a project by one talent raise its view counter once.
TEST_F(Catalogue, SimultaneousFirstOpeningsCountOnce) {
    add(Project{pid(1)});
    auto a = Env::get().login(kTalent);
    constexpr int kThreads = 10;
    std::vector<std::thread> threads;
    // Starts from a value the checks below reject, so a thread that stored no answer is noticed.
    std::vector<long long> codes(kThreads, -100);
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Each thread works on its own copy of the logged-in client, and writes to its own
            // element of codes, so the threads share no mutable state on the test's side.
            harness::Client c = a;
            codes[i] = c.get("/brovik/c/t/g/get-project-detail?projectid=" + pid(1)).json().at("code").to_number<long long>();
        });
    for (auto& t : threads) t.join();
    for (long long code : codes) EXPECT_EQ(code, 0);
    // All ten requests may arrive before any marker exists. Checking the marker and setting it in
    // two separate steps could let several of them count, so the first setter has to be decided in
    // one atomic step.
    EXPECT_EQ(Env::get().redis({"GET", "project:view:" + pid(1)}), "1");
}

}  // namespace

namespace {

// The catalogue's count is kept in Redis for count_cache_ms, one entry per filter that every
// instance shares: a project added meanwhile shows in the pages of neither instance (the
// last page is "over max page") until the entry expires; another filter is counted anew.
TEST_F(Catalogue, CountIsSharedByInstancesUntilItExpires) {
    auto& env = Env::get();
    for (int n = 1; n <= 2; ++n) add(Project{pid(n), 4, 1, 0, 1, 1, "1", "缓存项目"});
    // Four seconds must be enough for the steps up to the wait below, which rely on the entries
    // still being there.
    const std::string cfg = "[catalogue]\ncount_cache_ms = 4000\n";
    const int a = env.start_extra_server(cfg, "count-a");
    const int b = env.start_extra_server(cfg, "count-b");
    // With cnt=1 the page count equals the number of projects counted, so max_page shows directly
    // which count was used.
    auto page = [&](int port, int idx, const std::string& body) {
        return json::parse(harness::http("GET", std::string(kList) + "?idx=" + std::to_string(idx) + "&cnt=1", body,
                                         {{"Content-Type", "application/json"}}, port)
                               .body);
    };
    const std::string search = R"({"searchvalue":"缓存"})";
    // This first request stores the count 2 for the search. The project added next would make it
    // 3.
    ASSERT_EQ(page(a, 0, search).at("data").at("max_page"), 2);
    add(Project{pid(3), 4, 1, 0, 1, 1, "1", "缓存项目"});

    // The other instance answers from the entry the first one made.
    EXPECT_EQ(page(b, 0, search).at("data").at("max_page"), 2);
    // Index 2 would be the third project; the stored count of 2 puts it past the end although the
    // row exists.
    EXPECT_EQ(json::serialize(page(b, 2, search)), R"({"code":-5,"msg":"over max page","data":null})");
    // Another filter has an entry of its own (the same values in another order share one).
    EXPECT_EQ(page(b, 0, R"({"searchvalue":"缓存","platform":["1","4"]})").at("data").at("max_page"), 3);
    // This project is on platform 4 and matches the next filter too, so a fresh count would be 4.
    // The expected 3 shows that ["4","1","4"] was reduced to the same entry as ["1","4"].
    add(Project{pid(4), 4, 1, 0, 4, 1, "1", "缓存项目"});
    EXPECT_EQ(page(a, 0, R"({"searchvalue":"缓存","platform":["4","1","4"]})").at("data").at("max_page"), 3);

    // Once the entry has expired the project is counted, on both instances.
    EXPECT_TRUE(harness::wait_until([&] { return page(b, 0, search).at("data").at("max_page") == 4; },
                                    std::chrono::seconds(15)));
    // Index 3 is the fourth project, which the other instance can now reach as well.
    EXPECT_EQ(page(a, 3, search).at("code"), 0);
    env.stop_extra(a);
    env.stop_extra(b);
}

}  // namespace
