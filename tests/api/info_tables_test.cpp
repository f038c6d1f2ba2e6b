// The dictionary call over HTTP: every dictionary in one answer, empty dictionaries as
// null, and the failure of each missing dictionary table with its own code and text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.hpp"

namespace {

namespace json = boost::json;
using harness::Env;
using harness::TableAway;

constexpr const char* kPath = "/brovik/c/g/get-info-tables";

// An answer with any status but 200 is recorded as a failure that doesn't stop the test, and the
// caller still gets an object with the usual three keys. Its code 1 is none of the codes expected
// here (0 and -1 to -7), so the caller's own check of the code fails too.
json::value call() {
    auto r = harness::http("GET", kPath);
    EXPECT_EQ(r.status, 200) << r.body;
    if (r.status != 200) return json::object{{"code", 1}, {"msg", "HTTP " + std::to_string(r.status)}, {"data", nullptr}};
    return r.json();
}

// Boost.JSON keeps the members of a parsed object in the order they were sent, so comparing this
// vector with a literal one checks the order of the keys as well as their names. The value must be
// an object.
std::vector<std::string> keys_of(const json::value& v) {
    std::vector<std::string> out;
    for (const auto& kv : v.as_object()) out.emplace_back(kv.key());
    return out;
}

// Converts whichever number kind the parser chose, signed, unsigned or double, as long as the
// value fits a long long exactly; as_int64 would accept the signed kind alone.
long long num(const json::value& v) { return v.to_number<long long>(); }


TEST(GetInfoTables, AnswersEveryDictionaryInItsOrderAndShape) {
    json::value body = call();
    EXPECT_EQ(keys_of(body), (std::vector<std::string>{"code", "msg", "data"}));
    EXPECT_EQ(num(body.at("code")), 0);
    EXPECT_EQ(body.at("msg").as_string(), "success");
    // A reference into body, so body must stay alive and unchanged while data is used.
    const json::value& data = body.at("data");
    EXPECT_EQ(keys_of(data), (std::vector<std::string>{"ProductType", "AgeBracket", "SkilledArea", "ThirdPlatform",
                                                        "TaskStage", "SecTaskStage", "Bank", "MessageInfo"}));

    // Each list holds every row of its table, with the table's keys.
    struct Dict {
        const char* key;
        const char* table;
        // The expected keys in the order they are sent, since keys_of keeps that order.
        std::vector<std::string> keys;
    };
    const std::vector<Dict> dicts{
        {"ProductType", "info_product_type", {"product_type_id", "product_type"}},
        {"AgeBracket", "info_talent_age_bracket", {"age_aid", "age_bracket_discribe"}},
        {"SkilledArea", "info_talent_skilled_area", {"skilled_id", "skilled_areas"}},
        {"ThirdPlatform", "info_third_platform", {"id", "platform_icon", "platform_name"}},
        {"TaskStage", "info_task_stage", {"task_stage_id", "task_stage"}},
        {"SecTaskStage", "info_sectask_stage", {"task_stage_id", "task_stage"}},
        {"Bank", "info_bank", {"id", "name"}},
        {"MessageInfo", "info_message", {"id", "text"}},
    };
    for (const auto& d : dicts) {
        SCOPED_TRACE(d.key);
        const auto& list = data.at(d.key).as_array();
        // The count is compared as text because scalar's result is compared with a string. It is
        // read after the call, so the table must not change between the two.
        EXPECT_EQ(std::to_string(list.size()), Env::get().scalar(std::string("SELECT COUNT(*) FROM ") + d.table));
        // With an empty list the loop below would check nothing and still pass.
        ASSERT_FALSE(list.empty());
        for (const auto& e : list) EXPECT_EQ(keys_of(e), d.keys);
    }

    // Platforms by id, the id under the key "id", no table name sent.
    const auto& platforms = data.at("ThirdPlatform").as_array();
    // Must stop the test on a mismatch: the loop below runs to the list's size and indexes names,
    // which has seven entries.
    ASSERT_EQ(platforms.size(), 7u);
    const char* names[] = {"小红书", "抖音", "微博", "快手", "哔哩哔哩", "大众点评", "知乎"};
    for (size_t i = 0; i < platforms.size(); ++i) {
        // Ids have to run from 1 without a gap: the entry at index 0 has id 1, the one at index 6
        // has id 7.
        EXPECT_EQ(num(platforms[i].at("id")), static_cast<long long>(i + 1));
        EXPECT_EQ(platforms[i].at("platform_name").as_string(), names[i]);
        // The column is platform_id in the table but "id" in the answer, so the row is looked up
        // by the number just checked.
        EXPECT_EQ(platforms[i].at("platform_icon").as_string(),
                  Env::get().scalar("SELECT platform_icon FROM info_third_platform WHERE platform_id = " +
                                    std::to_string(i + 1)));
    }

    // Stages in ascending order of their numbers.
    for (const char* key : {"TaskStage", "SecTaskStage"}) {
        const auto& stages = data.at(key).as_array();
        // Stricter than ascending: index 0 must hold stage 1 and index 15 stage 16, so a gap or a
        // repeated number fails as well.
        for (size_t i = 0; i < stages.size(); ++i) EXPECT_EQ(num(stages[i].at("task_stage_id")), (long long)(i + 1)) << key;
    }
    // The loop above can't notice stages lost from the end, as 1 to 15 would pass it; the fixed
    // sizes do.
    EXPECT_EQ(data.at("TaskStage").as_array().size(), 16u);
    EXPECT_EQ(data.at("SecTaskStage").as_array().size(), 10u);

    // The message numbers the server writes all have a text.
    std::vector<long long> ids;
    for (const auto& m : data.at("MessageInfo").as_array()) ids.push_back(num(m.at("id")));
    // Only these nine numbers are required; other messages may be in the list.
    for (long long want : {10, 11, 12, 13, 25, 26, 27, 28, 29})
        EXPECT_NE(std::find(ids.begin(), ids.end(), want), ids.end()) << want;
}

// Every list holds what its table's own read gives, row for row and in its order: rows added
// after the others with smaller and larger keys land where the table's read puts them, and a
// text longer than a short column buffer comes whole.
TEST(GetInfoTables, EveryListIsItsTableRowForRow) {
    std::string long_text;
    for (int i = 0; i < 150; ++i) long_text += "长文本";  // 450 characters, 1,350 bytes
    Env::get().sql(
        "INSERT INTO info_task_stage VALUES (0, '零'), (40, '四十');"
        "INSERT INTO info_sectask_stage VALUES (0, '零'), (40, '四十');"
        "INSERT INTO info_third_platform (platform_id, platform_name, platform_icon) VALUES (0, 'p0', 'i0');"
        "INSERT INTO info_bank (id, name) VALUES (500, 'b500');"
        "INSERT INTO info_message (id, text) VALUES (900, '" + long_text + "')");
    // Being a destructor, the cleanup also runs when an ASSERT leaves the test early. Rows left
    // behind would break the test above, which expects exactly 16 and 10 stages and 7 platforms.
    struct Removed {
        ~Removed() {
            Env::get().sql(
                "DELETE FROM info_task_stage WHERE task_stage_id IN (0, 40);"
                "DELETE FROM info_sectask_stage WHERE task_stage_id IN (0, 40);"
                "DELETE FROM info_third_platform WHERE platform_id = 0;"
                "DELETE FROM info_bank WHERE id = 500; DELETE FROM info_message WHERE id = 900");
        }
    } removed;
    const json::value body = call();
    ASSERT_EQ(num(body.at("code")), 0);

    struct Dict {
        const char* key;
        // Reads without ORDER BY take the rows as the database yields them, so those lists match
        // only while the server's order agrees with that.
        std::string select;  // the table's own read, its columns in the order of the keys
        std::vector<std::string> keys;
        // Paired with keys by index: keys[c] in the answer is filled from columns[c] of the row.
        // The two differ only for ThirdPlatform, "id" against platform_id.
        std::vector<std::string> columns;
    };
    const std::vector<Dict> dicts{
        {"ProductType", "SELECT product_type_id, product_type FROM info_product_type", {"product_type_id", "product_type"},
         {"product_type_id", "product_type"}},
        {"AgeBracket", "SELECT age_aid, age_bracket_discribe FROM info_talent_age_bracket",
         {"age_aid", "age_bracket_discribe"}, {"age_aid", "age_bracket_discribe"}},
        {"SkilledArea", "SELECT skilled_id, skilled_areas FROM info_talent_skilled_area", {"skilled_id", "skilled_areas"},
         {"skilled_id", "skilled_areas"}},
        {"ThirdPlatform", "SELECT platform_id, platform_icon, platform_name FROM info_third_platform ORDER BY platform_id",
         {"id", "platform_icon", "platform_name"}, {"platform_id", "platform_icon", "platform_name"}},
        {"TaskStage", "SELECT task_stage_id, task_stage FROM info_task_stage ORDER BY task_stage_id",
         {"task_stage_id", "task_stage"}, {"task_stage_id", "task_stage"}},
        {"SecTaskStage", "SELECT task_stage_id, task_stage FROM info_sectask_stage ORDER BY task_stage_id",
         {"task_stage_id", "task_stage"}, {"task_stage_id", "task_stage"}},
        {"Bank", "SELECT id, name FROM info_bank", {"id", "name"}, {"id", "name"}},
        {"MessageInfo", "SELECT id, text FROM info_message", {"id", "text"}, {"id", "text"}},
    };
    for (const auto& d : dicts) {
        SCOPED_TRACE(d.key);
        const auto rows = Env::get().query(d.select);
        const auto& list = body.at("data").at(d.key).as_array();
        // Stops here on a mismatch, because the loop indexes list by the number of rows.
        ASSERT_EQ(list.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The first column is a number in the answer but text in the row, so both are
            // converted; the columns from index 1 on are compared as strings.
            EXPECT_EQ(num(list[i].at(d.keys[0])), std::stoll(rows[i].str(d.columns[0]))) << i;
            for (std::size_t c = 1; c < d.keys.size(); ++c)
                EXPECT_EQ(list[i].at(d.keys[c]).as_string(), rows[i].str(d.columns[c])) << i;
        }
    }
    const auto& messages = body.at("data").at("MessageInfo").as_array();
    // Compared with the string built above rather than with a database read, so a text cut short
    // on both sides would still be noticed.
    EXPECT_EQ(messages.back().at("text").as_string(), long_text);
    // Stage 0 was inserted after the existing stages, so insertion order would not put it first.
    EXPECT_EQ(num(body.at("data").at("TaskStage").as_array().front().at("task_stage_id")), 0);
    EXPECT_EQ(num(body.at("data").at("TaskStage").as_array().back().at("task_stage_id")), 40);
}

// The eight dictionaries cost the database one statement, however many rows they hold.
TEST(GetInfoTables, OneStatementForEveryDictionary) {
    // Uses the raw response instead of call(), which returns the body alone and drops the headers.
    auto r = harness::http("GET", kPath);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("X-Statement-Count"), "1");
}

// Empties a table for the life of the guard.
struct TableEmptied {
    std::string table;
    // The rows are copied before they are deleted, and the table itself is never dropped, so its
    // keys and indexes survive. The name goes into the SQL as it is, and no table with that name
    // plus "_keep" may exist yet.
    explicit TableEmptied(std::string t) : table(std::move(t)) {
        Env::get().sql("CREATE TABLE " + table + "_keep AS SELECT * FROM " + table + "; DELETE FROM " + table);
    }
    // The rows go back before the copy is dropped. SELECT * matches columns by position, which
    // holds because the copy was made from the same table.
    ~TableEmptied() {
        Env::get().sql("INSERT INTO " + table + " SELECT * FROM " + table + "_keep; DROP TABLE " + table + "_keep");
    }
};

TEST(GetInfoTables, AnEmptyDictionaryIsNull) {
    // Declared outside the block so that it outlives the guard: the table is filled again before
    // the checks run.
    json::value body;
    {
        TableEmptied emptied("info_bank");
        body = call();
    }
    EXPECT_EQ(num(body.at("code")), 0);
    EXPECT_TRUE(body.at("data").at("Bank").is_null());
    EXPECT_TRUE(body.at("data").at("MessageInfo").is_array());
    EXPECT_TRUE(body.at("data").at("ThirdPlatform").is_array());
}

TEST(GetInfoTables, AMissingDictionaryFailsWithItsCodeAndText) {
    // Code and text are both needed to tell the failures apart: -7 stands for two tables, and
    // "query skilled area failed" comes with both -2 and -6.
    struct Case {
        const char* table;
        long long code;
        const char* msg;
    };
    const std::vector<Case> cases{
        {"info_talent_age_bracket", -1, "query age bracket failed"},
        {"info_talent_skilled_area", -2, "query skilled area failed"},
        {"info_product_type", -3, "query product type failed"},
        {"info_task_stage", -4, "query infoTask stage failed"},
        {"info_bank", -5, "query bank failed"},
        {"info_message", -6, "query skilled area failed"},
        {"info_sectask_stage", -7, "query InfoSectaskStage failed"},
        {"info_third_platform", -7, "query third platform info failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        json::value body;
        {
            // The guard's life ends with the block, so each case has one table away and the
            // failure can't come from an earlier case's table.
            TableAway away(c.table);
            body = call();
        }
        EXPECT_EQ(keys_of(body), (std::vector<std::string>{"code", "msg", "data"}));
        EXPECT_EQ(num(body.at("code")), c.code);
        EXPECT_EQ(body.at("msg").as_string(), c.msg);
        EXPECT_TRUE(body.at("data").is_null());
    }
    // Everything back in place: the call succeeds again.
    EXPECT_EQ(num(call().at("code")), 0);
}

TEST(GetInfoTables, OnlyAnswersGet) {
    // The other method is answered with 404, as if the path did not exist, not with 405.
    EXPECT_EQ(harness::http("POST", kPath, "{}", {{"Content-Type", "application/json"}}).status, 404);
}

}  // namespace
