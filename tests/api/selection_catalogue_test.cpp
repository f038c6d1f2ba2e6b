// The selection catalogue over HTTP: the filtered, searched and paged list with every
// association, one selection with the rows of a chosen product, and one product.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.hpp"

namespace {

namespace json = boost::json;
using harness::Env;

// The list tests append their query string to this path and send filters as the JSON body of a
// GET. They use a client without a login, so the list has to answer anonymously, while the detail
// paths in the last test need a session.
constexpr const char* kList = "/brovik/c/g/get-selection-list";
constexpr const char* kTalent = "214560001";

// One row to insert. The defaults make a row that the list shows, so a test sets only what it is
// about. Tests also fill it by position, as in {"s1", "a", 6, 0, 1, 1, 1}, so moving a field would
// silently put values into other columns.
struct Selection {
    std::string id;
    std::string name = "选品";
    // 6, 7 and 8 are listed and 5 is not; it is also the first sort key of the list.
    int selection_status = 6;
    // 0 is listed; a row with 1 stays hidden even when its selection_status is 6.
    int status = 0;
    // Matched by the taskform filter, as sample_mode is by secform and category by categoryform.
    int task_mode = 1;
    int sample_mode = 1;
    int category = 1;
    // 4 yields a filled PlatformInfo in the answer; 99 yields null.
    int platform = 4;
    int product = 0;
    std::string ddl = "2030-01-01 00:00:00";
    // Kept as text because it goes into the statement unquoted, so it must be a valid SQL number;
    // the same holds for reward.
    std::string commission = "10";
    std::string reward = "100";
};

// Texts in SQL: the tests write their own literals, quotes doubled.
std::string lit(const std::string& s) {
    // Backslashes are doubled too, since MySQL by default reads one as an escape. The name a\b is
    // written as 'a\\b' and stored with a single backslash; without this the backslash search
    // would have no row to find.
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "''";
        else if (c == '\\') out += "\\\\";
        else out.push_back(c);
    }
    return out + "'";
}

// Only id, name and ddl pass through lit(); the rest is written as bare numbers. Columns not named
// here keep their table defaults, and tests that need them set them afterwards with an UPDATE.
void add(const Selection& s) {
    Env::get().sql("INSERT INTO brovvik_selection_info (selection_id, selection_name, selection_status, status, "
                   "task_mode, sample_mode, product_category, platform, product_id, task_ddl, commission_rate, "
                   "task_reward, enterprise_id) VALUES (" +
                   lit(s.id) + ", " + lit(s.name) + ", " + std::to_string(s.selection_status) + ", " +
                   std::to_string(s.status) + ", " + std::to_string(s.task_mode) + ", " +
                   std::to_string(s.sample_mode) + ", " + std::to_string(s.category) + ", " +
                   std::to_string(s.platform) + ", " + std::to_string(s.product) + ", " + lit(s.ddl) + ", " +
                   s.commission + ", " + s.reward + ", '7')");
}

// The content type is sent only with a body, so a case with an empty body is a plain query-string
// request. The HTTP status is not looked at: callers judge by the code and msg in the JSON.
json::value get(harness::Client& c, const std::string& path, const std::string& body = "") {
    harness::Headers h;
    if (!body.empty()) h.emplace_back("Content-Type", "application/json");
    return c.request("GET", path, body, h).json();
}

// Keeps the order of the answer, so callers can check sorting as well as membership. A null list
// gives an empty vector, but at() throws when "data" or the list key is missing, which is why most
// callers assert on code_msg() first.
std::vector<std::string> ids_of(const json::value& answer) {
    std::vector<std::string> out;
    const auto& list = answer.at("data").at("SelectionDetail");
    if (list.is_null()) return out;
    for (const auto& s : list.as_array()) out.emplace_back(s.at("selection_id").as_string());
    return out;
}

// Joins both fields into one text such as "-5 over max page", so a single comparison covers the
// code and the message and a failure prints both.
std::string code_msg(const json::value& v) {
    return std::to_string(v.at("code").to_number<long long>()) + " " + std::string(v.at("msg").as_string());
}

// The environment is shared by all tests, so each one starts by emptying the tables; otherwise
// rows of an earlier test would change counts and pages.
class SelectionCatalogue : public ::testing::Test {
protected:
    void SetUp() override { Env::get().clean_tables(); }
    harness::Client anon;
};

// The single visible row separates the outcomes: "0 success" means the request was accepted and
// matched it, "-5 over max page" means it was accepted but nothing matched, and -1 or -2 means it
// was refused.
TEST_F(SelectionCatalogue, BadParameters) {
    add(Selection{"s1"});
    // Builds [0,1,...,64], 65 different values, which is refused as a filter. The comma is left
    // out before the first element only.
    std::string many = "[";
    for (int i = 0; i < 65; ++i) many += (i ? "," : "") + std::to_string(i);
    many += "]";
    // Builds a list of 200 times "1". It is accepted although it is longer than the refused one,
    // so the limit has to count different values and not elements.
    std::string same = "[";
    for (int i = 0; i < 200; ++i) same += (i ? "," : "") + std::string("\"1\"");
    same += "]";
    // Paging faults are expected as -1 and malformed filters as -2, with taskform and categoryform
    // sharing one message. The last case uses the largest signed 64-bit idx: computing idx + 1
    // would overflow there, yet the answer must be an ordinary page past the end.
    struct Case {
        std::string query, body, want;
    } cases[] = {
        {"", "", "-1 参数错误"},
        {"?idx=0", "", "-1 参数错误"},
        {"?cnt=5", "", "-1 参数错误"},
        {"?idx=0&cnt=0", "", "-1 参数错误"},
        {"?idx=-1&cnt=5", "", "-1 参数错误"},
        {"?idx=0&cnt=5&secform=1", "", "-2 搜索条件领样形式错误"},
        {"?idx=0&cnt=5&taskform=1", "", "-2 搜索条件任务形式错误"},
        {"?idx=0&cnt=5&categoryform=1", "", "-2 搜索条件任务形式错误"},
        {"?idx=0&cnt=5", R"({"secform":[{"a":1}]})", "-2 搜索条件领样形式错误"},
        {"?idx=0&cnt=5", R"({"secform":)" + many + "}", "-2 搜索条件领样形式错误"},
        {"?idx=0&cnt=5", R"({"categoryform":)" + many + "}", "-2 搜索条件任务形式错误"},
        {"?idx=0&cnt=5", R"({"taskform":)" + same + "}", "0 success"},  // 200 times one value
        {"?idx=0&cnt=5", R"({"searchvalue":")" + std::string(101, 'x') + "\"}", "-1 参数错误"},
        {"?idx=0&cnt=5", R"({"searchvalue":")" + std::string(100, 'x') + "\"}", "-5 over max page"},
        // 100 characters of three bytes each still pass
        {"?idx=0&cnt=5", [] {
             // The value is 300 bytes long but 100 characters, while 101 ASCII characters are
             // refused. A limit counted in bytes would fail this case.
             std::string s = R"({"searchvalue":")";
             for (int i = 0; i < 100; ++i) s += "选";
             return s + "\"}";
         }(), "-5 over max page"},
        {"?idx=0&cnt=5", R"({"searchvalue":["a"]})", "-1 参数错误"},
        // a filter given but empty lets nothing through
        {"?idx=0&cnt=5", R"({"secform":[]})", "-5 over max page"},
        {"?idx=0&cnt=5", R"({"taskform":[],"secform":["1"]})", "-5 over max page"},
        {"?idx=0&cnt=5&secform[]=1&taskform[]=1&categoryform[]=1", "", "0 success"},
        {"?idx=9223372036854775807&cnt=1", "", "-5 over max page"},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the query and
    // body are printed to tell which one failed.
    for (const auto& c : cases) EXPECT_EQ(code_msg(get(anon, kList + c.query, c.body)), c.want) << c.query << " " << c.body;
}

// Values inside one filter widen the result and different filters narrow it: task 2 gives s4 and
// s2, adding sample 2 and category 1 leaves s4.
TEST_F(SelectionCatalogue, FiltersAndPublication) {
    add(Selection{"s1", "a", 6, 0, 1, 1, 1});
    add(Selection{"s2", "b", 7, 0, 2, 1, 2});
    add(Selection{"s3", "c", 8, 0, 1, 2, 3});
    add(Selection{"s4", "d", 6, 0, 2, 2, 1});
    // Each hidden row differs from the visible s1 in one state field, so a missing publication
    // condition shows up as an extra id and a higher count.
    add(Selection{"hidden-status", "e", 6, 1, 1, 1, 1});
    add(Selection{"hidden-draft", "f", 5, 0, 1, 1, 1});
    // s1 and s4 come first because both have status 6, then s2 with 7 and s3 with 8. The pair [2,
    // "2"] checks that a number and a string select the same value.
    struct Case {
        std::string body;
        std::vector<std::string> want;  // in list order
    } cases[] = {
        {"", {"s1", "s4", "s2", "s3"}},
        {R"({"taskform":["1"]})", {"s1", "s3"}},
        {R"({"taskform":[2, "2"]})", {"s4", "s2"}},
        {R"({"secform":["2"]})", {"s4", "s3"}},
        {R"({"categoryform":["1","3"]})", {"s1", "s4", "s3"}},
        {R"({"taskform":["2"],"secform":["2"],"categoryform":["1"]})", {"s4"}},
        {R"({"secform":["9"]})", {}},
    };
    for (const auto& c : cases) {
        auto v = get(anon, std::string(kList) + "?idx=0&cnt=10", c.body);
        // No match is reported as a page past the end, not as success with an empty list, so these
        // cases have no data to read.
        if (c.want.empty()) {
            EXPECT_EQ(code_msg(v), "-5 over max page") << c.body;
            continue;
        }
        ASSERT_EQ(code_msg(v), "0 success") << c.body;
        EXPECT_EQ(ids_of(v), c.want) << c.body;
        // The count covers all matches, not just the page; the two agree here because cnt=10 is
        // more than the rows inserted.
        EXPECT_EQ(v.at("data").at("count"), c.want.size()) << c.body;
    }
}

TEST_F(SelectionCatalogue, SearchIsLiteral) {
    // The names come in near pairs. Searching "50%" must find "50%off" alone; if % acted as a LIKE
    // wildcard, "50xoff" would match too. The same goes for "_" with "a_b" and "axb".
    for (auto [id, name] : std::vector<std::pair<std::string, std::string>>{
             {"q1", "it's mine"}, {"q2", "its mine"}, {"p1", "50%off"}, {"p2", "50xoff"}, {"u1", "a_b"},
             {"u2", "axb"}, {"b1", "a\\b"}, {"c1", "夏季新品"}}) {
        Selection s{id};
        s.name = name;
        add(s);
    }
    // Expected ids must be written in ascending order, because the result is sorted before the
    // comparison.
    struct Case {
        std::string search;
        std::vector<std::string> want;
    } cases[] = {
        {"'", {"q1"}},
        {"it's", {"q1"}},
        {"' or '1'='1", {}},
        {"%", {"p1"}},
        {"50%", {"p1"}},
        {"_", {"u1"}},
        {"\\", {"b1"}},
        {"新品", {"c1"}},
        {"mine", {"q1", "q2"}},
    };
    for (const auto& c : cases) {
        // Serialising an object escapes quotes and backslashes for JSON, so the search text
        // reaches the server exactly as written in the table.
        json::object body{{"searchvalue", c.search}};
        auto v = get(anon, std::string(kList) + "?idx=0&cnt=10", json::serialize(body));
        if (c.want.empty()) {
            EXPECT_EQ(code_msg(v), "-5 over max page") << c.search;
            continue;
        }
        ASSERT_EQ(code_msg(v), "0 success") << c.search;
        auto got = ids_of(v);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.want) << c.search;
    }
    // The printed search value has its control characters escaped.
    get(anon, std::string(kList) + "?idx=0&cnt=10", R"({"searchvalue":"x\ny\u001b[2J","secform":["1\n2"]})");
    // The JSON escapes in the request decode to a real line feed and a real ESC character. The
    // output must show them as the visible texts \n and \x1b, and the last check makes sure the
    // raw line feed did not get through, which would split the printed line.
    const std::string out = Env::get().stdout_text();
    EXPECT_NE(out.find("****searchValue:x\\ny\\x1b[2J"), std::string::npos);
    EXPECT_NE(out.find("****secFormList:[1\\n2]"), std::string::npos);
    EXPECT_EQ(out.find("x\ny"), std::string::npos);
}

// All 25 rows are equal except for the id, so the id alone decides their order.
TEST_F(SelectionCatalogue, PagingAndOrder) {
    for (int i = 0; i < 25; ++i) {
        // The zero padding makes text order equal number order: without it "pg10" would sort
        // before "pg2".
        Selection s{"pg" + std::string(i < 10 ? "0" : "") + std::to_string(i)};
        add(s);
    }
    auto page = [&](const std::string& q) { return get(anon, std::string(kList) + q); };
    // idx counts from 0, so idx=2 with cnt=10 skips 20 rows and leaves five. 25 rows in tens round
    // up to 3 pages, making 2 the last valid idx and 3 an error.
    auto v = page("?idx=2&cnt=10");
    ASSERT_EQ(code_msg(v), "0 success");
    EXPECT_EQ(v.at("data").at("count"), 25);
    EXPECT_EQ(v.at("data").at("max_page"), 3);
    EXPECT_EQ(ids_of(v), (std::vector<std::string>{"pg20", "pg21", "pg22", "pg23", "pg24"}));
    EXPECT_EQ(code_msg(page("?idx=3&cnt=10")), "-5 over max page");
    // A page larger than 100 reads as 100.
    v = page("?idx=0&cnt=100000");
    EXPECT_EQ(v.at("data").at("max_page"), 1);
    EXPECT_EQ(ids_of(v).size(), 25u);

    // Order: lowest status, then latest deadline, highest commission, highest reward, id.
    Env::get().clean_tables();
    // Takes just the columns that take part in the ordering; the rest keep their defaults.
    auto s = [](std::string id, int st, std::string ddl, std::string com, std::string rew) {
        Selection x{std::move(id)};
        x.selection_status = st;
        x.ddl = std::move(ddl);
        x.commission = std::move(com);
        x.reward = std::move(rew);
        return x;
    };
    // This row has the joint latest deadline and the highest commission and reward, yet must come
    // last, because status outranks them all.
    add(s("o7", 7, "2031-01-01 00:00:00", "50", "500"));
    // Each of the next rows beats this one in a single key: o2 by deadline, o3 by commission 20,
    // o4 by reward 300. o0 ties with it completely and is inserted later, so only the id can put
    // o0 first.
    add(s("o1", 6, "2030-01-01 00:00:00", "10", "100"));
    add(s("o2", 6, "2031-01-01 00:00:00", "10", "100"));
    add(s("o3", 6, "2030-01-01 00:00:00", "20", "100"));
    add(s("o4", 6, "2030-01-01 00:00:00", "10", "300"));
    add(s("o0", 6, "2030-01-01 00:00:00", "10", "100"));
    EXPECT_EQ(ids_of(page("?idx=0&cnt=10")), (std::vector<std::string>{"o2", "o3", "o4", "o0", "o1", "o7"}));
}

// One row has every relation filled and the other points at a platform and product that do not
// exist, so both shapes of the answer are checked in one request.
TEST_F(SelectionCatalogue, EveryAssociationAndNulls) {
    Selection full{"full"};
    full.product = 31;
    // Expected in the answer as 12, so the fraction is cut off and not rounded; the product price
    // 88.99 likewise becomes 88.
    full.commission = "12.75";
    add(full);
    Selection bare{"bare"};
    bare.platform = 99;
    bare.product = 99;
    add(bare);
    auto& env = Env::get();
    // Two kinds of missing date are set on purpose: pass_at is NULL and must come out as null,
    // while the zero date in finish_at must come out as an empty string.
    env.sql("UPDATE brovvik_selection_info SET selection_name = '全', enterprise_id = 'e9', content_type = 2, "
            "product_url = 'u', sample_num = 5, remain_num = 4, detail = 'd', estimated_cost = 1.5, "
            "sample_condition = 'sc', reward_condition = 'rc', created_at = '2024-01-02 03:04:05', "
            "updated_at = '2024-01-03 03:04:05', fail_reason = 1, pass_at = NULL, finish_at = '0000-00-00 00:00:00', "
            "is_read = 1, settlement_amount = 2.5, product_snap = '{}', product_photo_snap = '[]', "
            "submit_at = '2024-01-04 03:04:05' WHERE selection_id = 'full'");
    env.sql("INSERT INTO brovvik_sec_brief (section_brief_id, file_url, file_uid, selection_id, created_at, file_name) "
            "VALUES (1, 'bu', 'bid', 'full', '2024-01-01 00:00:00', 'brief.pdf')");
    // created_at is left out here and expected as null in the example's entry.
    env.sql("INSERT INTO brovvik_sec_example (example_id, file_url, file_uid, selection_id, file_name) "
            "VALUES (2, 'eu', 'eid', 'full', 'ex.mp4')");
    env.sql("INSERT INTO free_strategy (free_strategy_id, strategy_id, selection_id, fans_num, sale_num, "
            "strategy_status, enroll_num, choose_num, before_delivery_num, delivery_num, after_delivery_num) "
            "VALUES (3, 1, 'full', 1000, 10, 1, 5, 4, 3, 2, 1)");
    env.sql("INSERT INTO reward_strategy (reward_strategy_id, reward, sale_actual, per_reward, strategy_status, "
            "selection_id) VALUES (4, 20.5, 100, 0.5, 1, 'full')");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold; it would come back as ...992 if
    // the value passed through one. The text '12' in enterprise_id is expected as the number 12.
    env.sql("INSERT INTO brovvik_product (product_id, product_name, product_price, enterprise_id, "
            "kuaishou_product_id, brand_name) VALUES (31, '商品', 88.99, '12', 9007199254740993, 'brand')");
    // Pictures hang on the product id, not on the selection, so this row reaches the answer
    // through product 31.
    env.sql("INSERT INTO brovvik_product_photo (product_photo_id, product_id, symbol, photo_url, photo_uid) "
            "VALUES (5, 31, 1, 'pu', 'pid')");

    auto v = get(anon, std::string(kList) + "?idx=0&cnt=10");
    ASSERT_EQ(code_msg(v), "0 success");
    const auto& list = v.at("data").at("SelectionDetail").as_array();
    ASSERT_EQ(list.size(), 2u);
    // The rows are picked by id, so this test does not depend on the sort order.
    const auto& f = list[0].at("selection_id") == "full" ? list[0] : list[1];
    const auto& b = list[0].at("selection_id") == "full" ? list[1] : list[0];
    // Comparing the serialised texts also checks the order of the keys and whether a number is an
    // integer or a floating-point value. The expected text is parsed first so that both sides are
    // printed by the same serialiser.
    EXPECT_EQ(json::serialize(f), json::serialize(json::parse(
        R"({"selection_name":"全","selection_id":"full","enterprise_id":"e9","product_id":31,"content_type":2,)"
        R"("selection_status":6,"task_mode":1,"platform":4,"sample_mode":1,"product_url":"u","sample_num":5,)"
        R"("remain_num":4,"task_ddl":"2030-01-01 00:00:00","detail":"d","task_reward":100,"commission_rate":12,)"
        R"("estimated_cost":1.5,"sample_condition":"sc","reward_condition":"rc","created_at":"2024-01-02 03:04:05",)"
        R"("updated_at":"2024-01-03 03:04:05","fail_reason":1,"pass_at":null,"finish_at":"","is_read":1,)"
        R"("settlement_amount":2.5,"product_snap":"{}","product_photo_snap":"[]","submit_at":"2024-01-04 03:04:05",)"
        R"("SelectionBrief":[{"section_brief_id":1,"file_url":"bu","file_uid":"bid","selection_id":"full",)"
        R"("created_at":"2024-01-01 00:00:00","file_name":"brief.pdf"}],)"
        R"("SelectionExample":[{"example_id":2,"file_url":"eu","file_uid":"eid","selection_id":"full",)"
        R"("created_at":null,"file_name":"ex.mp4"}],)"
        R"("FreeStrategy":[{"free_strategy_id":3,"strategy_id":1,"selection_id":"full","fans_num":1000,"sale_num":10,)"
        R"("strategy_status":1,"enroll_num":5,"choose_num":4,"before_delivery_num":3,"delivery_num":2,)"
        R"("after_delivery_num":1}],)"
        R"("RewardStrategy":[{"reward_strategy_id":4,"reward":20.5,"sale_actual":100,"per_reward":0.5,)"
        R"("strategy_status":1,"selection_id":"full"}],)"
        R"("BrovvikProduct":[{"product_id":31,"kuaishou_product_id":9007199254740993,"product_name":"商品",)"
        R"("product_type":0,"shop_address":"","product_price":88,"product_detail":"","product_url":"",)"
        R"("enterprise_id":12,"created_at":null,"updated_at":null,"brand_name":"brand","commission_price":"",)"
        R"("public_commission":"","exclusive_commission":"","sales_count":""}],)"
        R"("BrovvikProductPhoto":[{"product_photo_id":5,"photo_url":"pu","photo_uid":"pid","symbol":1,)"
        R"("product_id":31,"created_at":null}],)"
        R"("PlatformInfo":{"platform_id":4,"platform_icon":"https://brovik-static.oss-cn-shanghai.aliyuncs.com/platform/kuaishou.png",)"
        R"("platform_name":"快手"}})")));
    // A relation without rows must be present as null, not as an empty array; a missing key would
    // make at() throw.
    for (const char* key : {"SelectionBrief", "SelectionExample", "FreeStrategy", "RewardStrategy", "BrovvikProduct",
                            "BrovvikProductPhoto", "PlatformInfo"})
        EXPECT_TRUE(b.at(key).is_null()) << key;
}

// Guards against one query per row: the number of statements for a single selection must equal the
// number for a full page of 100.
TEST_F(SelectionCatalogue, ListStatementsDoNotGrowWithRows) {
    auto& env = Env::get();
    auto statements = [&] {
        auto r = anon.get(std::string(kList) + "?idx=0&cnt=100");
        EXPECT_EQ(r.json().at("code"), 0);
        return r.header("X-Statement-Count");
    };
    Selection s{"n0"};
    s.product = 1;
    add(s);
    // Gives the first measurement a selection with a related row, so it is not taken on a bare
    // selection.
    env.sql("INSERT INTO reward_strategy (selection_id) VALUES ('n0')");
    const std::string one = statements();
    // Without this, two missing headers would compare equal as empty strings and the test would
    // pass without measuring anything.
    ASSERT_FALSE(one.empty()) << "X-Statement-Count missing";
    // Brings the total to 200 selections, more than the page holds. The remainders spread them
    // over seven product ids and nine platform values, so lookups per distinct product or platform
    // would raise the count as well.
    for (int i = 1; i < 200; ++i) {
        Selection x{"n" + std::to_string(i)};
        x.product = i % 7;
        x.platform = i % 9;
        add(x);
        env.sql("INSERT INTO brovvik_sec_brief (selection_id) VALUES ('n" + std::to_string(i) + "')");
        env.sql("INSERT INTO brovvik_product_photo (product_id) VALUES (" + std::to_string(i % 7) + ")");
    }
    EXPECT_EQ(statements(), one);
}

TEST_F(SelectionCatalogue, DetailWithAnotherProduct) {
    Selection s{"d1"};
    s.product = 41;
    add(s);
    auto& env = Env::get();
    env.sql("INSERT INTO brovvik_product (product_id, product_name) VALUES (41, 'own'), (42, 'other')");
    // The two products have different numbers of pictures, so returning those of product 41 would
    // already fail the size check.
    env.sql("INSERT INTO brovvik_product_photo (product_id, photo_url) VALUES (41, 'own.png'), (42, 'o1.png'), "
            "(42, 'o2.png')");
    auto c = env.login(kTalent);

    // Asks for product 42 although the selection belongs to 41. The selection's own product_id
    // must stay 41 while the product and picture lists describe 42.
    auto r = c.get("/brovik/c/t/g/get-selection-detail?selectionid=d1&productid=42");
    auto v = r.json();
    ASSERT_EQ(code_msg(v), "0 success");
    // The selection and five of its relations, then the product asked for and its pictures:
    // the selection's own product and pictures are not read (they cost two statements more).
    EXPECT_EQ(r.header("X-Statement-Count"), "8");
    const auto& d = v.at("data");
    EXPECT_EQ(d.at("product_id"), 41);
    // ASSERT is needed because the next line reads element 0.
    ASSERT_EQ(d.at("BrovvikProduct").as_array().size(), 1u);
    EXPECT_EQ(d.at("BrovvikProduct").as_array()[0].at("product_name"), "other");
    ASSERT_EQ(d.at("BrovvikProductPhoto").as_array().size(), 2u);
    for (const auto& p : d.at("BrovvikProductPhoto").as_array()) EXPECT_EQ(p.at("product_id"), 42);

    // Without productid the product "0" is asked for: none.
    v = c.get("/brovik/c/t/g/get-selection-detail?selectionid=d1").json();
    EXPECT_TRUE(v.at("data").at("BrovvikProduct").is_null());

    // An empty id is refused as a failed query, while a well-formed id that matches no selection
    // has its own code, -4.
    EXPECT_EQ(code_msg(c.get("/brovik/c/t/g/get-selection-detail?selectionid=&productid=42").json()),
              "-2 data query failed");
    EXPECT_EQ(code_msg(c.get("/brovik/c/t/g/get-selection-detail?selectionid=nope&productid=42").json()),
              "-4 selection not found");

    v = c.get("/brovik/c/t/g/get-product-detail?productid=42").json();
    ASSERT_EQ(code_msg(v), "0 success");
    EXPECT_EQ(v.at("data").at("product_name"), "other");
    // Unlike an unknown selection, an unknown product is a success with null data; only an empty
    // id is an error.
    v = c.get("/brovik/c/t/g/get-product-detail?productid=4242").json();
    EXPECT_EQ(code_msg(v), "0 success");
    EXPECT_TRUE(v.at("data").is_null());
    EXPECT_EQ(code_msg(c.get("/brovik/c/t/g/get-product-detail?productid=").json()), "-2 data query failed");
    // Behind the login check.
    EXPECT_EQ(anon.get("/brovik/c/t/g/get-product-detail?productid=42").json().at("code"), 600);
}

}  // namespace
