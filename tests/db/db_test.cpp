// The data layer against the real MariaDB: query building and binding, record mapping,
// relations in batches, writes, transactions, refused identifiers and recovery after a
// server restart. Each run works in a database of its own, dropped at the end.
#include <gtest/gtest.h>
#include <mysql.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../wait_until.hpp"

#include "common/json.hpp"
#include "db/db.hpp"

namespace {

// An unset variable gives dflt, while one set to an empty text gives that empty text. MYSQL_PORT
// is read without a default, so the empty() check in DbEnv covers both cases.
std::string env(const char* name, const char* dflt = "") {
    const char* v = std::getenv(name);
    return v ? v : dflt;
}

// ---------------------------------------------------------------- test records

struct PhotoTag {
    std::int64_t id = 0;
    std::int64_t photo_id = 0;
    std::string tag;
};
// Boost.Describe gives the member list that generic code can walk, so a field added to the struct
// stays invisible to that code until it is named here too.
BOOST_DESCRIBE_STRUCT(PhotoTag, (), (id, photo_id, tag))

struct ProjectPhoto {
    std::int64_t id = 0;
    std::int64_t project_id = 0;
    std::string url;
    // Absent, not empty, when no tag was loaded: the list then writes as null in JSON, which the
    // comparison with row-by-row loading depends on.
    std::optional<std::vector<PhotoTag>> Tags;
    // A relation names the member to fill, the column of the related table and the key in this
    // record: Tags takes the photo_tag rows whose photo_id equals this photo's id.
    static constexpr std::array<common::Relation, 1> relations{{{"Tags", "photo_id", "id"}}};
};
BOOST_DESCRIBE_STRUCT(ProjectPhoto, (), (id, project_id, url, Tags))

struct Strategy {
    // The rows come from recruit, not from a table called after the struct. That table also has a
    // NOT NULL project_id without a field here, so the tests insert strategies with a map instead
    // of a record.
    static constexpr std::string_view table_name = "recruit";
    std::int64_t id = 0;
    std::int64_t fans = 0;
};
BOOST_DESCRIBE_STRUCT(Strategy, (), (id, fans))

struct Project {
    static constexpr std::string_view table_name = "project";
    std::int64_t project_id = 0;
    std::string title;  // column "name"
    double fee = 0;
    common::DateTime created_at;
    std::int64_t status = 0;
    bool active = false;
    std::int64_t platform_uid = 0;  // no column
    std::optional<std::vector<ProjectPhoto>> Photos;
    std::optional<Strategy> TopStrategy;
    // The member title stands for the column name. Conditions, maps and field lists use the
    // column's name, while JSON made from the record uses the member's.
    static constexpr std::array<common::Rename, 1> renames{{{"title", "name"}}};
    // Keeps the member out of reads and writes, since the table has no such column: a value of 42
    // set before an insert comes back as 0.
    static constexpr std::array<std::string_view, 1> not_columns{{"platform_uid"}};
    static constexpr std::array<common::Relation, 2> relations{
        {{"Photos", "project_id", "project_id"}, {"TopStrategy", "project_id", "project_id"}}};
};
BOOST_DESCRIBE_STRUCT(Project, (), (project_id, title, fee, created_at, status, active, platform_uid, Photos, TopStrategy))

struct ProjectColumns {
    // These are column names as the database has them, so Name is "name" although the record's
    // member is title.
    std::string_view ProjectId = "project_id";
    std::string_view Name = "name";
    std::string_view Status = "status";
};
const db::Dao<ProjectColumns> ProjectDao{"project"};

// Record for the two-row table t of the restart test, reached through the pool named "restart".
struct T {
    std::int64_t id = 0;
};
BOOST_DESCRIBE_STRUCT(T, (), (id))

// ---------------------------------------------------------------- database per run

struct Admin {
    MYSQL* my = nullptr;
    // An empty db connects without a default database, which is needed to create the database in
    // the first place. The multi-statement flag lets run() send texts such as kSchema, several
    // statements separated by semicolons, in one go.
    bool connect(const std::string& host, int port, const std::string& db = "") {
        my = mysql_init(nullptr);
        return mysql_real_connect(my, host.c_str(), env("MYSQL_USER", "brovik").c_str(),
                                  env("MYSQL_PASSWORD", "brovik").c_str(), db.empty() ? nullptr : db.c_str(),
                                  static_cast<unsigned>(port), nullptr, CLIENT_MULTI_STATEMENTS) != nullptr;
    }
    // Throws on the first statement that fails, whichever place it has in the text; statements
    // before it have already taken effect.
    void run(const std::string& sql) {
        if (mysql_real_query(my, sql.data(), sql.size()) != 0)
            throw std::runtime_error(std::string(mysql_error(my)) + " in " + sql);
        // Results of a multi-statement text have to be fetched to the end, or the next command on
        // this connection fails as out of sync. A statement without rows gives a null result,
        // hence the test before freeing.
        do {
            if (MYSQL_RES* r = mysql_store_result(my)) mysql_free_result(r);
        } while (mysql_next_result(my) == 0);
        // mysql_next_result ends the loop both when nothing is left (-1) and when a later
        // statement failed (above 0). The error number tells the two apart.
        if (mysql_errno(my)) throw std::runtime_error(mysql_error(my));
    }
    ~Admin() {
        if (my) mysql_close(my);
    }
};

// The unique key on name drives the upsert, duplicate-key and rollback tests, so rows inserted by
// a test need distinct names. No foreign keys are declared, so child rows may point at any id and
// the tables can be dropped in any order.
const char* kSchema = R"SQL(
CREATE TABLE project (
  project_id BIGINT AUTO_INCREMENT PRIMARY KEY,
  name VARCHAR(200) NOT NULL DEFAULT '',
  fee DECIMAL(10,2) NOT NULL DEFAULT 0,
  created_at DATETIME NULL,
  status INT NOT NULL DEFAULT 0,
  active TINYINT(1) NOT NULL DEFAULT 0,
  UNIQUE KEY uk_name (name)
);
CREATE TABLE project_photo (id BIGINT AUTO_INCREMENT PRIMARY KEY, project_id BIGINT NOT NULL, url TEXT, KEY (project_id));
CREATE TABLE photo_tag (id BIGINT AUTO_INCREMENT PRIMARY KEY, photo_id BIGINT NOT NULL, tag VARCHAR(50), KEY (photo_id));
CREATE TABLE recruit (id BIGINT AUTO_INCREMENT PRIMARY KEY, project_id BIGINT NOT NULL, fans INT NOT NULL, KEY (project_id));
CREATE TABLE info_message (id BIGINT PRIMARY KEY, text VARCHAR(200));
)SQL";

// Creates the run's database and the default pool once, before the first test. When there is no
// port or no connection, SetUp returns quietly with ready still false, and the fixture turns that
// into a failure with a readable reason. The tests with a PrivateServer do not look at ready.
class DbEnv : public ::testing::Environment {
public:
    static inline std::string name;
    static inline bool ready = false;

    void SetUp() override {
        if (env("MYSQL_PORT").empty()) return;
        std::random_device rd;
        // The process id and a random number below 1000000 keep runs at the same time on one
        // server out of each other's tables. The name is set before connecting, so TearDown can
        // tell that a database may exist.
        name = "brovik_db_test_" + std::to_string(getpid()) + "_" + std::to_string(rd() % 1000000);
        Admin a;
        if (!a.connect("127.0.0.1", std::stoi(env("MYSQL_PORT")))) return;
        // utf8mb4 is needed for the Chinese text that WritesRecordsAndMaps stores and compares.
        a.run("CREATE DATABASE " + name + " CHARACTER SET utf8mb4");
        common::DatabaseConfig cfg;
        cfg.host = "127.0.0.1";
        cfg.port = std::stoi(env("MYSQL_PORT"));
        cfg.user = env("MYSQL_USER", "brovik");
        cfg.password = env("MYSQL_PASSWORD", "brovik");
        cfg.name = name;
        // BoundedWaitForAFreeConnection holds exactly this many connections, so its nesting depth
        // has to change together with this number.
        cfg.pool_size = 4;
        // Short, because that same test waits this time out in full before it gets its error.
        cfg.wait_timeout_ms = 300;
        db::init(cfg);
        ready = true;
    }
    void TearDown() override {
        // Runs even when SetUp returned early and no pool was made. The drop below uses a
        // connection of its own, so it does not need the pool that is shut down here.
        db::shutdown();
        if (name.empty()) return;
        Admin a;
        // IF EXISTS covers a run that chose its name but ended before the database was created.
        if (a.connect("127.0.0.1", std::stoi(env("MYSQL_PORT")))) a.run("DROP DATABASE IF EXISTS " + name);
    }
};
// Registered while the program's globals are set up, ahead of the test run. GoogleTest takes
// ownership of the object and deletes it, so nothing here may.
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new DbEnv);

class Db : public ::testing::Test {
protected:
    // Tables are dropped and made anew instead of emptied, so AUTO_INCREMENT starts at 1 again.
    // Tests rely on it: after seed(n), project_id i is the row named "p" followed by i.
    void SetUp() override {
        ASSERT_TRUE(DbEnv::ready) << "MYSQL_PORT not set or the database unreachable (scripts/services start DIR)";
        Admin a;
        ASSERT_TRUE(a.connect("127.0.0.1", std::stoi(env("MYSQL_PORT")), DbEnv::name));
        a.run("DROP TABLE IF EXISTS project, project_photo, photo_tag, recruit, info_message");
        a.run(kSchema);
    }

    // n projects; project i has i % 3 photos, each photo two tags, and even projects a strategy.
    void seed(int n) {
        for (int i = 1; i <= n; ++i) {
            Project p;
            p.title = "p" + std::to_string(i);
            p.fee = i * 2.5;
            p.status = i % 2;
            auto id = db::Table<Project>().InsertAndGetId(p);
            // A failing ASSERT leaves seed only, not the test that called it; the test then goes
            // on with fewer rows, and its own expectations fail as well.
            ASSERT_TRUE(id.ok()) << id.detail();
            for (int k = 0; k < i % 3; ++k) {
                auto ph = db::Table<ProjectPhoto>().InsertAndGetId(
                    db::Map{{"project_id", *id}, {"url", "u" + std::to_string(i) + "_" + std::to_string(k)}});
                ASSERT_TRUE(ph.ok()) << ph.detail();
                // The id of 0 leaves the numbering to AUTO_INCREMENT.
                ASSERT_TRUE(db::Table<PhotoTag>().Insert(std::vector<PhotoTag>{{0, *ph, "a"}, {0, *ph, "b"}}).ok());
            }
            if (i % 2 == 0) {
                ASSERT_TRUE(db::Table<Strategy>().Insert(db::Map{{"project_id", *id}, {"fans", i * 100}}).ok());
            }
        }
    }
};

// ---------------------------------------------------------------- queries

TEST_F(Db, QueriesAreImmutable) {
    seed(6);  // status 1: p1 p3 p5 (fees 2.5 7.5 12.5), status 0: p2 p4 p6
    auto base = ProjectDao.Ctx().Where(ProjectDao.Columns.Status, 1);
    // Where returns a new query and leaves base as it was. If it changed base, "fee > 5" would
    // stay on it, the next query with "fee < 5" would find nothing, and the last count on base
    // would not be 3.
    auto n = base.Where("fee > ?", 5).Count();
    ASSERT_TRUE(n.ok()) << n.detail();
    EXPECT_EQ(*n, 2);
    std::optional<std::vector<Project>> list;
    ASSERT_TRUE(base.Where("fee < ?", 5).Scan(list).ok());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].title, "p1");
    EXPECT_EQ(*base.Count(), 3);

    // A const query can still be narrowed, since that makes a new one. Of the fees 5, 10 and 15
    // only 15 is above 10, so the count is 1.
    const auto fixed = db::Table<Project>().Where("status", 0);
    EXPECT_EQ(*fixed.Where("fee > ?", 10).Count(), 1);
    EXPECT_EQ(*fixed.Count(), 3);

    // a table query branches the same way
    auto q = db::Table<Project>().Where("status", 1).Where("fee > ?", 5);
    EXPECT_EQ(*q.Count(), 2);
    auto branch = q.Where("name", "p5");
    EXPECT_EQ(*branch.Count(), 1);
    EXPECT_EQ(*q.Count(), 2);
}

TEST_F(Db, ConditionsBindValues) {
    seed(5);
    // Holds what would break a statement if it were pasted into the text: both kinds of quote,
    // placeholders, a semicolon, comment openers and a backslash. It has to act as one plain
    // value.
    const std::string tricky = "O'Brien \"?\" ; -- ? \\ /*";
    ASSERT_TRUE(db::Table<Project>().Insert(db::Map{{"name", tricky}, {"status", 7}}).ok());
    std::vector<std::int64_t> none;
    struct Case {
        const char* what;
        std::function<db::Query()> query;
        std::int64_t count;
    };
    // The seeded fees are 2.5, 5, 7.5, 10 and 12.5, and the tricky row has fee 0. So "fee >=" 10
    // finds p4 and p5, and the raw 2.5 * 2 equals the fee of p2. The null case finds six rows: the
    // five seeded projects have no created_at, nor has the tricky row. An empty list has to match
    // nothing instead of giving an SQL syntax error.
    std::vector<Case> cases = {
        {"column = value", [] { return db::Table<Project>().Where("name", "p2"); }, 1},
        {"in list of one", [] { return db::Table<Project>().Where("name in (?)", std::vector<std::string>{"p3"}); }, 1},
        {"in list of three",
         [] { return db::Table<Project>().Where("status = ? and name in (?)", 1, std::vector<std::string>{"p1", "p2", "p3"}); },
         2},
        {"column with a list", [] { return db::Table<Project>().Where("project_id", std::vector<int>{1, 2, 4}); }, 3},
        {"empty list matches nothing", [&] { return db::Table<Project>().Where("project_id in (?)", none); }, 0},
        {"quotes and ? stay a value", [&] { return db::Table<Project>().Where("name = ?", tricky); }, 1},
        {"quotes and ? in a map", [&] { return db::Table<Project>().Where(db::Map{{"name", tricky}, {"status", 7}}); }, 1},
        {"trailing operator", [] { return db::Table<Project>().Where("fee >=", 10); }, 2},
        {"or-condition", [] { return db::Table<Project>().Where("name", "p1").WhereOr("name = ?", "p4"); }, 2},
        {"null value", [] { return db::Table<Project>().Where("created_at", nullptr); }, 6},
        {"raw value", [] { return db::Table<Project>().Where("fee = ?", db::Raw("2.5 * 2")); }, 1},
    };
    for (const auto& c : cases) {
        auto n = c.query().Count();
        ASSERT_TRUE(n.ok()) << c.what << ": " << n.detail();
        EXPECT_EQ(*n, c.count) << c.what;
    }
    // A count of 1 shows that the condition matched; reading the row back shows that the text was
    // also stored and returned unchanged.
    std::optional<Project> p;
    ASSERT_TRUE(db::Table<Project>().Where("name = ?", tricky).Scan(p).ok());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->title, tricky);
}

TEST_F(Db, IdentifiersFromOutsideAreRefused) {
    seed(2);
    struct Case {
        const char* what;
        std::function<db::Query()> query;
    };
    // Bad names are tried in each place that takes one: order, fields, group, conditions, map keys
    // and the table. The last case has two placeholders for one value.
    std::vector<Case> cases = {
        {"order with a statement", [] { return db::Table<Project>().Order("name; DROP TABLE project"); }},
        {"order with a subquery", [] { return db::Table<Project>().Order("(select 1)"); }},
        {"order with three words", [] { return db::Table<Project>().Order("name desc desc"); }},
        {"field with a comment", [] { return db::Table<Project>().Fields("name -- x"); }},
        {"field with a subquery", [] { return db::Table<Project>().Fields("(select password from mysql.user)"); }},
        {"group with a space", [] { return db::Table<Project>().Group("name desc"); }},
        {"condition with a quoted text", [] { return db::Table<Project>().Where("name = 'p1'"); }},
        {"condition with a comment", [] { return db::Table<Project>().Where("1=1 -- ", 1); }},
        {"map key with an expression", [] { return db::Table<Project>().Where(db::Map{{"1=1 or name", 1}}); }},
        {"table name", [] { return db::Dao<ProjectColumns>{"project; DROP TABLE project"}.Ctx(); }},
        {"placeholders and values differ", [] { return db::Table<Project>().Where("name = ? and status = ?", 1); }},
    };
    // Building such a query neither throws nor fails; the refusal shows up as the error of the
    // call that would run it.
    for (const auto& c : cases) {
        auto n = c.query().Count();
        EXPECT_FALSE(n.ok()) << c.what;
        EXPECT_FALSE(n.message().empty()) << c.what;
    }
    // Keys of an update map are column names as well. Pasted in, this one would set name to 'x'
    // besides the status.
    auto up = db::Table<Project>().Where("name", "p1").Update(db::Map{{"name = 'x', status", 1}});
    EXPECT_FALSE(up.ok());
    // Two rows left shows that none of the DROP TABLE texts reached the server.
    EXPECT_EQ(*db::Table<Project>().Count(), 2);
    // updates and deletes without a condition are refused
    EXPECT_FALSE(db::Table<Project>().Update(db::Map{{"status", 9}}).ok());
    EXPECT_FALSE(db::Table<Project>().Delete().ok());
    // Neither the refused update nor the refused delete touched a row: the count above is taken
    // after the first and this one would find a changed status.
    EXPECT_EQ(*db::Table<Project>().Where("status", 9).Count(), 0);
}

TEST_F(Db, FieldsOrderPagingGroupAndAggregates) {
    seed(7);
    std::vector<Project> page;
    // Pages count from 0, so Page(1, 3) skips 1 * 3 = 3 rows and reads three.
    ASSERT_TRUE(db::Table<Project>().Order("fee desc").Page(1, 3).Scan(page).ok());
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[0].title, "p4");  // p7 p6 p5 | p4 p3 p2 | p1
    EXPECT_EQ(page[2].title, "p2");
    // a read of one row starts at the query's offset
    Project second;
    ASSERT_TRUE(db::Table<Project>().Order("fee desc").Page(1, 1).Scan(second).ok());
    EXPECT_EQ(second.title, "p6");
    // Limit takes the offset first and then the number of rows: it skips p7 and p6, and One keeps
    // the first of what follows, p5.
    auto third = db::Table<Project>().Fields("name").Order("fee desc").Limit(2, 5).One();
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(common::serialize(db::to_json(std::vector<db::Row>{*third})), R"j([{"name":"p5"}])j");

    // An aggregate is accepted as a field, and the stray blank before the comma does not get into
    // the JSON key. Status 0 has p2, p4 and p6; status 1 has p1, p3, p5 and p7.
    auto rows = db::Table<Project>().Fields("COUNT(*) ,status").Group("status").OrderAsc("status").All();
    ASSERT_TRUE(rows.ok()) << rows.detail();
    EXPECT_EQ(common::serialize(db::to_json(*rows)), R"j([{"COUNT(*)":3,"status":0},{"COUNT(*)":4,"status":1}])j");

    // only the named fields are read; the others keep their zero values
    std::optional<Project> p;
    ASSERT_TRUE(db::Table<Project>().Fields("project_id", "name").Where("name", "p3").Scan(p).ok());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->title, "p3");
    EXPECT_EQ(p->fee, 0);

    auto sum = db::Table<Project>().Where("status", 1).Sum("fee");
    ASSERT_TRUE(sum.ok());
    EXPECT_DOUBLE_EQ(*sum, 2.5 + 7.5 + 12.5 + 17.5);
    // SQL's SUM over no rows is NULL; the data layer answers 0 instead, without an error.
    EXPECT_DOUBLE_EQ(*db::Table<Project>().Where("status", 5).Sum("fee"), 0);
    auto v = db::Table<Project>().Fields("name").Where("project_id", 2).ReadValue();
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->to_string(), "p2");
    auto one = db::Table<Project>().Where("project_id", 3).One();
    ASSERT_TRUE(one.ok());
    EXPECT_EQ((*one)["name"].to_string(), "p3");
    EXPECT_DOUBLE_EQ((*one)["fee"].to_double(), 7.5);  // DECIMAL reads as a number
    // One without a match is a success with an empty row, unlike Scan into an existing record,
    // which reports ErrNoRows. Callers of One have to check empty().
    auto none = db::Table<Project>().Where("project_id", 999).One();
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

// Takes columns from two tables. Fields are matched by the bare column name although the query
// qualifies them, and fans is optional because a project without a recruit row has NULL there.
struct JoinedRow {
    std::int64_t project_id = 0;
    std::string name;
    std::optional<std::int64_t> fans;
};
BOOST_DESCRIBE_STRUCT(JoinedRow, (), (project_id, name, fans))

TEST_F(Db, LeftJoinReadsTheRowOfAnotherTableOrNulls) {
    seed(4);  // projects 2 and 4 have a strategy (fans 200, 400)
    auto joined = ProjectDao.Ctx().LeftJoin("recruit", "recruit.project_id = project.project_id");
    std::vector<JoinedRow> rows;
    // The counter is set to zero right before the read, so the 1 expected afterwards covers this
    // join alone and shows that no further statement is sent per row.
    db::reset_request_statement_count();
    ASSERT_TRUE(joined.Fields("project.project_id", "project.name", "recruit.fans")
                    .Where("project.status", 0)
                    .WhereOr("project.project_id", 1)
                    .OrderAsc("project.project_id")
                    .Scan(rows)
                    .ok());
    EXPECT_EQ(db::request_statement_count(), 1u);
    // Status 0 gives projects 2 and 4, and the or-condition adds project 1, which has no recruit
    // row and therefore shows fans as null.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(common::serialize(common::to_json(rows)),
              R"([{"project_id":1,"name":"p1","fans":null},{"project_id":2,"name":"p2","fans":200},)"
              R"({"project_id":4,"name":"p4","fans":400}])");
    // joined still has no condition of its own, so the left join counts the four projects, with or
    // without a strategy. No project has two recruit rows here; such a project would be counted
    // twice.
    EXPECT_EQ(*joined.Count(), 4);
    // NULL is not greater than 300, so projects 1 and 3 drop out, and of 200 and 400 only the
    // latter stays.
    EXPECT_EQ(*joined.Where("recruit.fans >", 300).Count(), 1);

    // the condition names columns only; one joined table; the table is checked
    for (auto q : {ProjectDao.Ctx().LeftJoin("recruit", "recruit.fans = ?"),
                   ProjectDao.Ctx().LeftJoin("recruit", "recruit.project_id = '1'"),
                   ProjectDao.Ctx().LeftJoin("recruit; DROP TABLE project", "1 = 1"),
                   joined.LeftJoin("photo_tag", "photo_tag.id = project.project_id")})
        EXPECT_FALSE(q.Count().ok());
    // a joined query only reads
    EXPECT_FALSE(joined.Where("project.project_id", 1).Update(db::Map{{"status", 9}}).ok());
    EXPECT_FALSE(joined.Where("project.project_id", 1).Delete().ok());
    EXPECT_FALSE(joined.Insert(db::Map{{"name", "x"}}).ok());
    // Confirmed on the plain table: the refused insert and delete left four projects, and no
    // status became 9.
    EXPECT_EQ(*db::Table<Project>().Count(), 4);
    EXPECT_EQ(*db::Table<Project>().Where("status", 9).Count(), 0);
}

// ---------------------------------------------------------------- record mapping

TEST_F(Db, ReadFormsNullListsAndTimestamps) {
    Admin a;
    ASSERT_TRUE(a.connect("127.0.0.1", std::stoi(env("MYSQL_PORT")), DbEnv::name));
    // Applies to this connection only. It keeps a mode that forbids zero dates from refusing the
    // second row below.
    a.run("SET sql_mode = ''");
    a.run("INSERT INTO project (project_id, name, fee, created_at, status, active) VALUES "
          "(1, 'set', 12.34, '2024-02-29 13:05:09', 1, 1), (2, 'zero', 0, '0000-00-00 00:00:00', 0, 0), "
          "(3, 'null', 0, NULL, 0, 0)");

    // existing record: no row -> untouched and the no-row error
    Project existing;
    // A marker that shows whether a read without a row wrote to the record.
    existing.title = "kept";
    auto err = db::Table<Project>().Where("project_id", 99).Scan(existing);
    EXPECT_TRUE(err.no_rows());
    EXPECT_EQ(err, db::ErrNoRows);
    EXPECT_EQ(err.message(), "sql: no rows in result set");
    EXPECT_EQ(existing.title, "kept");
    // empty reference: no row -> stays empty, no error
    std::optional<Project> maybe;
    EXPECT_TRUE(db::Table<Project>().Where("project_id", 99).Scan(maybe).ok());
    EXPECT_FALSE(maybe);
    // list: no row -> stays absent and writes as null
    std::optional<std::vector<Project>> list;
    EXPECT_TRUE(db::Table<Project>().Where("project_id", 99).Scan(list).ok());
    EXPECT_EQ(common::serialize(common::to_json(list)), "null");

    // The same list object that stayed absent above is filled now, so a Scan with rows creates the
    // vector itself.
    ASSERT_TRUE(db::Table<Project>().OrderAsc("project_id").Scan(list).ok());
    ASSERT_TRUE(list && list->size() == 3);
    EXPECT_EQ(common::serialize(common::to_json((*list)[0])),
              R"({"project_id":1,"title":"set","fee":12.34,"created_at":"2024-02-29 13:05:09","status":1,)"
              R"("active":true,"platform_uid":0,"Photos":null,"TopStrategy":null})");
    // A zero date-time and a NULL are different values: the first writes as an empty text, the
    // second as null.
    EXPECT_EQ(common::serialize(common::to_json((*list)[1].created_at)), R"("")");
    EXPECT_EQ(common::serialize(common::to_json((*list)[2].created_at)), "null");
    EXPECT_TRUE(db::Table<Project>().Where("project_id", 1).Scan(existing).ok());
    EXPECT_EQ(existing.title, "set");
}

// DECIMAL columns read as the double nearest to their text, as strtod reads it.
TEST_F(Db, DecimalsReadAsTheNearestDouble) {
    // Most of these have no exact double, so a conversion that adds up digits or divides by 100
    // carelessly could be off by the last bit. 99999999.99 and its negative are the limits of
    // DECIMAL(10,2).
    const char* fees[] = {"0.10", "0.29", "-0.01", "12.35", "99999999.99", "-99999999.99", "1.05", "0.00", "-0.00"};
    std::string values;
    for (std::size_t i = 0; i < std::size(fees); ++i) {
        const std::string id = std::to_string(i + 1);
        // The fee goes in as an unquoted SQL literal, so the server gets the exact decimal text
        // and no double lies in between. The names d1, d2 and so on satisfy the unique key.
        values += std::string(i ? "," : "") + "(" + id + ", 'd" + id + "', " + fees[i] + ")";
    }
    Admin a;
    ASSERT_TRUE(a.connect("127.0.0.1", std::stoi(env("MYSQL_PORT")), DbEnv::name));
    a.run("INSERT INTO project (project_id, name, fee) VALUES " + values);
    std::vector<Project> rows;
    ASSERT_TRUE(db::Table<Project>().OrderAsc("project_id").Scan(rows).ok());
    ASSERT_EQ(rows.size(), std::size(fees));
    // Compared with EXPECT_EQ on purpose: EXPECT_DOUBLE_EQ accepts a few last-place steps and
    // would hide a wrong rounding. Minus zero equals zero here, so the sign of the last value does
    // not matter.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].fee, std::strtod(fees[i], nullptr)) << fees[i];
}

TEST_F(Db, WritesRecordsAndMaps) {
    Project p;
    p.title = "w";
    p.fee = 10.5;
    p.created_at = common::Timestamp{2023, 1, 2, 3, 4, 5};
    p.platform_uid = 42;  // never written
    auto id = db::Table<Project>().InsertAndGetId(p);
    ASSERT_TRUE(id.ok()) << id.detail();
    EXPECT_GT(*id, 0);

    // One query bound to the new row's id serves the updates and reads below; each use starts from
    // the same single condition.
    auto q = ProjectDao.Ctx().Where("project_id", *id);
    // Plus(2) adds to the stored fee, 10.5 + 2 = 12.5, and the raw expression is computed by the
    // server, 0 + 5 = 5. An empty DateTime writes NULL.
    auto changed = q.Update(db::Map{{"fee", db::Plus(2)}, {"status", db::Raw("status+5")}, {"created_at", common::DateTime{}}});
    ASSERT_TRUE(changed.ok()) << changed.detail();
    EXPECT_EQ(*changed, 1);
    // Status goes from 5 to 8 here, and the fee from 12.5 to 12 on the next line.
    ASSERT_TRUE(q.Increment("status", 3).ok());
    ASSERT_TRUE(q.Decrement("fee", 0.5).ok());
    std::optional<Project> got;
    ASSERT_TRUE(q.Scan(got).ok());
    ASSERT_TRUE(got);
    EXPECT_DOUBLE_EQ(got->fee, 12);
    EXPECT_EQ(got->status, 8);
    EXPECT_FALSE(got->created_at);
    EXPECT_EQ(got->platform_uid, 0);

    // update with a record writes every column
    got->title = "w2";
    got->fee = 1;
    // Timestamp{} is a value, the zero date-time, while DateTime{} above means no value at all.
    got->created_at = common::Timestamp{};  // zero date-time
    ASSERT_TRUE(q.Update(*got).ok());
    // save inserts, then updates on the unique key
    Project s;
    s.title = "w2";
    s.fee = 99;
    s.status = 1;
    // same name as the row above: updates that row, which keeps its id
    ASSERT_TRUE(db::Table<Project>().Save(s).ok());
    ASSERT_TRUE(db::Table<Project>().Save(db::Map{{"name", "fresh"}, {"fee", 3}}).ok());
    // Two saves but only one new row: "w2" met the unique key and became an update, "fresh" was
    // inserted.
    EXPECT_EQ(*db::Table<Project>().Count(), 2);
    // The query looks the row up by its first id, so finding fee 99 here shows that Save updated
    // it in place instead of replacing it under a new id.
    ASSERT_TRUE(q.Scan(got).ok());
    EXPECT_DOUBLE_EQ(got->fee, 99);
    EXPECT_EQ(got->status, 1);

    // texts longer than the first read buffer, and UTF-8, come back whole
    std::string long_text;
    // At 286 of the 2000 steps two Chinese characters of three bytes each are added, otherwise one
    // x: 286 * 6 + 1714 = 3430 bytes. Because the two kinds are mixed, a cut between two reads may
    // fall inside a character.
    for (int i = 0; i < 2000; ++i) long_text += i % 7 ? "x" : "达人";
    auto ph = db::Table<ProjectPhoto>().InsertAndGetId(ProjectPhoto{0, *id, long_text, std::nullopt});
    ASSERT_TRUE(ph.ok()) << ph.detail();
    ProjectPhoto back;
    ASSERT_TRUE(db::Table<ProjectPhoto>().Where("id", *ph).Scan(back).ok());
    EXPECT_EQ(back.url, long_text);

    auto del = db::Table<Project>().Where("name", "fresh").Delete();
    ASSERT_TRUE(del.ok());
    EXPECT_EQ(*del, 1);
    // a database error: the fixed text for answers, the server's own text for the log
    auto dup = db::Table<Project>().Insert(db::Map{{"name", "w2"}});
    ASSERT_FALSE(dup.ok());
    EXPECT_EQ(dup.message(), db::kDatabaseError);
    EXPECT_NE(dup.detail().find("Duplicate entry 'w2'"), std::string::npos) << dup.detail();
    // 1062 is MariaDB's number for a duplicate entry. duplicate_key() is true for this status and
    // false for an error made from a plain text.
    EXPECT_EQ(dup.code(), 1062u);
    EXPECT_TRUE(dup.status().duplicate_key());
    EXPECT_FALSE(db::Status::Error("taken").duplicate_key());
    // the data layer's own refusals are failures of the database as well
    auto bad = db::Table<Project>().Where("name", "x").Update(db::Map{{"no such column!", 1}});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.message(), db::kDatabaseError);
    // The reason for the refusal goes into the detail; the message stays the general one, so an
    // answer to a client does not reveal column names.
    EXPECT_NE(bad.detail(), db::kDatabaseError);
    // texts of the system's own and the no-rows text are answered as they are
    EXPECT_EQ(db::Status::Error("changed my mind").message(), "changed my mind");
    EXPECT_EQ(db::Status::Error("changed my mind").detail(), "changed my mind");
    EXPECT_EQ(db::ErrNoRows.detail(), "sql: no rows in result set");
}

// ---------------------------------------------------------------- relations

// The relations of a list as row-by-row loading finds them.
std::vector<Project> load_row_by_row(std::vector<Project> list) {
    // The list was taken by value, so the caller's records keep their empty relations while this
    // copy is filled and returned.
    for (auto& p : list) {
        // A fresh optional for each project: without photos it stays absent and so equals what
        // WithAll leaves. One kept across rounds could carry the photos of the project before.
        std::optional<std::vector<ProjectPhoto>> photos;
        EXPECT_TRUE(db::Table<ProjectPhoto>().Where("project_id", p.project_id).Scan(photos).ok());
        if (photos) {
            for (auto& ph : *photos) EXPECT_TRUE(db::Table<PhotoTag>().Where("photo_id", ph.id).Scan(ph.Tags).ok());
        }
        p.Photos = photos;
        EXPECT_TRUE(db::Table<Strategy>().Where("project_id", p.project_id).Scan(p.TopStrategy).ok());
    }
    return list;
}

TEST_F(Db, RelationsLoadInBatchesAndMatchRowByRow) {
    seed(50);
    // One row and fifty rows must need the same number of statements. Project 1 has a photo but no
    // strategy, and the strategies are still asked for, so the count is 4 in both rounds.
    for (int rows : {1, 50}) {
        std::optional<std::vector<Project>> with;
        db::reset_request_statement_count();
        ASSERT_TRUE(ProjectDao.Ctx().OrderAsc("project_id").Limit(rows).WithAll().Scan(with).ok());
        // main list, photos, tags of the photos, strategies
        EXPECT_EQ(db::request_statement_count(), 4u) << rows << " rows";
        ASSERT_TRUE(with);
        ASSERT_EQ(with->size(), static_cast<std::size_t>(rows));

        std::vector<Project> plain;
        ASSERT_TRUE(ProjectDao.Ctx().OrderAsc("project_id").Limit(rows).Scan(plain).ok());
        // JSON text is compared because it covers nested lists, their order and the difference
        // between null and empty in one step.
        EXPECT_EQ(common::serialize(common::to_json(*with)), common::serialize(common::to_json(load_row_by_row(plain))));
    }
    // project 3: no photo (3 % 3 == 0) and no strategy -> both stay null; project 2 has both
    std::optional<Project> p3, p2;
    ASSERT_TRUE(db::Table<Project>().Where("project_id", 3).WithAll().Scan(p3).ok());
    ASSERT_TRUE(p3);
    EXPECT_FALSE(p3->Photos);
    EXPECT_FALSE(p3->TopStrategy);
    ASSERT_TRUE(db::Table<Project>().Where("project_id", 2).WithAll().Scan(p2).ok());
    ASSERT_TRUE(p2 && p2->Photos && p2->TopStrategy);
    ASSERT_EQ(p2->Photos->size(), 2u);
    // Tags belong to the photos, not to the project, so this shows that WithAll also follows the
    // relations of the records it has loaded.
    ASSERT_TRUE((*p2->Photos)[1].Tags);
    EXPECT_EQ((*p2->Photos)[1].Tags->size(), 2u);
    EXPECT_EQ(p2->TopStrategy->fans, 200);
}

// ---------------------------------------------------------------- transactions

TEST_F(Db, TransactionCommitsOrRollsBack) {
    // Uses both ways into a transaction, tx.Table and a Dao query bound with Tx(tx). A query that
    // is not bound to tx would run on another connection and outlive the rollback.
    auto insert_two = [&](db::Tx& tx, const char* a, const char* b) -> db::Status {
        if (auto st = tx.Table<Project>().Insert(db::Map{{"name", a}}); !st.ok()) return st;
        return ProjectDao.Ctx().Tx(tx).Insert(db::Map{{"name", b}});
    };
    EXPECT_TRUE(db::Transaction([&](db::Tx& tx) { return insert_two(tx, "a", "b"); }).ok());
    EXPECT_EQ(*db::Table<Project>().Count(), 2);

    // the second insert fails on the unique name: the first is rolled back, the error returned
    auto st = db::Transaction([&](db::Tx& tx) { return insert_two(tx, "c", "a"); });
    // The name "a" exists from the committed transaction, so the second insert fails. Returning a
    // status that is not ok is what makes Transaction roll back; "c" goes with it.
    EXPECT_FALSE(st.ok());
    EXPECT_NE(st.detail().find("Duplicate entry"), std::string::npos) << st.detail();
    // an error of the work's own
    st = ProjectDao.Transaction([&](db::Tx& tx) -> db::Status {
        if (auto s = insert_two(tx, "d", "e"); !s.ok()) return s;
        return db::Status::Error("changed my mind");
    });
    EXPECT_EQ(st.message(), "changed my mind");
    // an exception
    st = db::Transaction([&](db::Tx& tx) -> db::Status {
        if (auto s = insert_two(tx, "f", "g"); !s.ok()) return s;
        throw std::runtime_error("boom");
    });
    EXPECT_FALSE(st.ok());
    EXPECT_NE(st.detail().find("boom"), std::string::npos);
    // Still only a and b: the duplicate, the returned error and the exception each undid their
    // inserts.
    EXPECT_EQ(*db::Table<Project>().Count(), 2);

    // inside the work, reads through the transaction see its own writes
    st = db::Transaction([&](db::Tx& tx) -> db::Status {
        if (auto s = insert_two(tx, "h", "i"); !s.ok()) return s;
        // Two committed rows and the two just inserted make 4. A count on another connection would
        // not see h and i yet and would give 2.
        auto n = tx.Table<Project>().Count();
        if (!n.ok()) return n.status();
        return *n == 4 ? db::Status{} : db::Status::Error("count " + std::to_string(*n));
    });
    EXPECT_TRUE(st.ok()) << st.detail();
}

// A transaction chosen as the victim of a deadlock runs once more from the start. Here the
// deadlock is found while a SELECT ... FOR UPDATE reads its rows: the statement is run again
// in the second run and answers (a statement left expecting the rest of its rows would wait
// for the connection's read time-out). Statements of the first run after the deadlock are
// refused, so none of them runs outside the transaction.
TEST_F(Db, TransactionMeetingADeadlockRunsOnceMore) {
    Admin other;
    ASSERT_TRUE(other.connect("127.0.0.1", std::stoi(env("MYSQL_PORT")), DbEnv::name));
    // Fans starts at 0, so the final value tells which updates were kept.
    other.run("INSERT INTO project (name) VALUES ('p1'), ('p2'); INSERT INTO recruit (id, project_id, fans) VALUES (1, 1, 0)");
    // The other transaction holds p2 and has written more (the lighter one is the victim).
    other.run("START TRANSACTION; UPDATE project SET status = 9 WHERE name = 'p2'");
    for (int i = 0; i < 30; ++i) other.run("INSERT INTO photo_tag (photo_id, tag) VALUES (" + std::to_string(i) + ", 'w')");

    // Runs beside the transaction because the main thread is blocked in it. From here until the
    // join only this thread uses the connection of other, since a client connection cannot serve
    // two threads at once.
    std::thread closer([&] {
        // Once the transaction below waits for p2, the other one asks for its recruit row.
        Admin watch;
        ASSERT_TRUE(watch.connect("127.0.0.1", std::stoi(env("MYSQL_PORT")), DbEnv::name));
        EXPECT_TRUE(harness::wait_until(
            [&] {
                // PROCESSLIST shows the statement a connection is running. This query does not
                // count itself: its own text ends with a quote after FOR UPDATE, and the pattern
                // has to match to the very end.
                if (mysql_query(watch.my, ("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" +
                                           DbEnv::name + "' AND INFO LIKE 'SELECT COUNT(*)%FOR UPDATE'")
                                              .c_str()) != 0)
                    return false;
                MYSQL_RES* r = mysql_store_result(watch.my);
                MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
                bool waiting = row && row[0] && std::string(row[0]) == "1";
                if (r) mysql_free_result(r);
                return waiting;
            },
            std::chrono::seconds(10)))
            << "the transaction never waited for p2: no deadlock is forced";
        // The transaction below has locked recruit row 1 and waits for p2, which other holds.
        // Asking for that row closes the circle, and the server picks the lighter transaction to
        // roll back.
        other.run("UPDATE recruit SET fans = fans + 1 WHERE id = 1");
        // Releases p2, without which the second run would wait on the same row again.
        other.run("COMMIT");
    });
    int runs = 0;
    db::Status st = db::Transaction([&](db::Tx& tx) -> db::Status {
        ++runs;
        // The order matters: the recruit row has to be locked before the count asks for p2. With
        // the two steps swapped the transaction would wait while holding nothing that other needs,
        // and there would be no deadlock.
        if (auto r = tx.Table<Strategy>().Where("id = ?", 1).Update(db::Map{{"fans", db::Raw("fans + 10")}}); !r.ok())
            return r.status();
        // FOR UPDATE makes the count take row locks, so it waits at p2; a plain count would read a
        // snapshot and return at once.
        auto n = tx.Table<Project>().Where("status >= ?", 0).ForUpdate().Count();
        // A work that goes on after an error: refused after the deadlock.
        auto after = tx.Table<Project>().Insert(db::Map{{"name", "after-" + std::to_string(runs)}});
        // The count's error goes first, because it is the one that names the deadlock; the insert
        // after it fails merely as a consequence.
        if (!n.ok()) return n.status();
        return after;
    });
    closer.join();
    EXPECT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(*db::Table<Project>().Where("name LIKE ?", "after-%").Count(), 1);
    // The one row is from the second run. An "after-1" would mean that the insert of the first run
    // had been carried out on its own after the rollback.
    EXPECT_EQ(*db::Table<Project>().Where("name = ?", "after-2").Count(), 1);
    // other adds 1 and the second run adds 10, giving 11. If the first run's update had survived,
    // the value would be 21.
    EXPECT_EQ(*db::Table<Strategy>().Where("id = ?", 1).Fields("fans").ReadValue(), db::Value(std::int64_t{11}));
}

TEST_F(Db, BoundedWaitForAFreeConnection) {
    // hold every connection of the pool (4) in transactions, then ask for one more
    std::function<db::Status(int)> hold = [&](int depth) -> db::Status {
        // Reached with the pool used up by the transactions around it. Success is turned into an
        // error text here, so that the check below fails when a connection was handed out after
        // all.
        if (depth == 0) {
            auto n = db::Table<Project>().Count();
            return n.ok() ? db::Status::Error("got a connection") : n.status();
        }
        // The inner call ignores the Tx, so each level takes a further connection. The innermost
        // error travels out through the levels, and each transaction ends and gives its connection
        // back.
        return db::Transaction([&](db::Tx&) { return hold(depth - 1); });
    };
    // Four levels hold the four connections; the count at the bottom waits 300 ms and then gets
    // the error.
    auto st = hold(4);
    EXPECT_NE(st.detail().find("no free database connection"), std::string::npos) << st.detail();
    EXPECT_TRUE(db::Table<Project>().Count().ok());  // all back in the pool
}

// ---------------------------------------------------------------- server restart

// A MariaDB of the test's own (scripts/services in a temporary folder), for tests that
// stop the server or change its global settings; stopped and removed at the end.
struct PrivateServer {
    std::filesystem::path dir;
    std::string services = std::string(SOURCE_DIR) + "/scripts/services";
    int port = 0;

    // The tag separates the servers of different tests in one process, and the process id
    // separates runs.
    explicit PrivateServer(const std::string& tag)
        : dir(std::filesystem::temp_directory_path() / (tag + "_" + std::to_string(getpid()))) {}
    // Also runs after a start that failed, so a half-started server is stopped as well. The server
    // has to be down before its data folder is removed, and the error_code form keeps the
    // destructor from throwing.
    ~PrivateServer() {
        std::system((services + " stop " + dir.string() + " >/dev/null 2>&1").c_str());
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Starts it and reads its port from DIR/env; false when it did not start.
    bool start() {
        if (std::system((services + " start " + dir.string() + " >/dev/null").c_str()) != 0) return false;
        FILE* f = std::fopen((dir / "env").c_str(), "r");
        if (!f) return false;
        char line[512];
        // "MYSQL_PORT=" has 11 characters, so line + 11 is where the number begins; atoi stops at
        // the line break. Without such a line port stays 0, and start() returns false.
        while (std::fgets(line, sizeof line, f))
            if (std::string(line).rfind("MYSQL_PORT=", 0) == 0) port = std::atoi(line + 11);
        std::fclose(f);
        return port > 0;
    }
    std::string socket() const { return (dir / "mysql" / "mysql.sock").string(); }
    // SQL as the server's root (socket authentication), e.g. SET GLOBAL.
    int root_sql(const std::string& sql) const {
        return std::system(("mariadb --socket=" + socket() + " -uroot -e \"" + sql + "\"").c_str());
    }
    // Sets only what is needed to reach this server; the caller adds pool size and time-out before
    // db::init.
    common::DatabaseConfig config(const std::string& db_name) const {
        common::DatabaseConfig cfg;
        cfg.host = "127.0.0.1";
        cfg.port = port;
        cfg.user = env("MYSQL_USER", "brovik");
        cfg.password = env("MYSQL_PASSWORD", "brovik");
        cfg.name = db_name;
        return cfg;
    }
};

TEST(DbRestart, PoolRecoversAfterTheServerRestarts) {
    PrivateServer server("db_restart");
    ASSERT_TRUE(server.start()) << "a private MariaDB did not start";
    auto sh = [](const std::string& cmd) { return std::system(cmd.c_str()); };
    const int port = server.port;
    const std::filesystem::path dir = server.dir;
    {
        Admin a;
        ASSERT_TRUE(a.connect("127.0.0.1", port));
        a.run("CREATE DATABASE IF NOT EXISTS brovik_r; CREATE TABLE brovik_r.t (id INT PRIMARY KEY); "
              "INSERT INTO brovik_r.t VALUES (1),(2)");
    }
    common::DatabaseConfig cfg = server.config("brovik_r");
    cfg.pool_size = 3;
    cfg.wait_timeout_ms = 1000;
    // A pool under its own name, so the default pool on the shared server is not affected by the
    // restart.
    db::init(cfg, "restart");
    auto count = [] { return db::Table<T>("restart").Count(); };
    // open several pooled connections
    auto st = db::Transaction("restart", [&](db::Tx& tx) -> db::Status {
        return db::Transaction("restart", [&](db::Tx& tx2) -> db::Status {
            auto a = tx.Table<T>().Count();
            auto b = tx2.Table<T>().Count();
            return a.ok() && b.ok() ? db::Status{} : db::Status::Error("count failed");
        });
    });
    ASSERT_TRUE(st.ok()) << st.detail();
    ASSERT_EQ(*count(), 2);

    // stop the server: calls fail cleanly
    std::string cnf = (dir / "mysql" / "my.cnf").string();
    std::string pidfile = (dir / "mysql" / "mysql.pid").string();
    // kill only sends the signal. The loop waits until the server has removed its pid file, so the
    // calls below meet a stopped server and the port is free for the next start.
    ASSERT_EQ(sh("kill $(cat " + pidfile + ") && while [ -e " + pidfile + " ]; do sleep 0.1; done"), 0);
    // Three calls, more than the two connections opened above, so trying each of those dead
    // connections once would not be enough to hide a failure.
    for (int i = 0; i < 3; ++i) {
        auto n = count();
        EXPECT_FALSE(n.ok());
        EXPECT_FALSE(n.message().empty());
    }
    // The work does nothing, so the error comes from the transaction itself: it cannot begin or
    // commit without a server.
    EXPECT_FALSE(db::Transaction("restart", [](db::Tx&) { return db::Status{}; }).ok());

    // start it again on the same port: calls succeed without restarting the process
    ASSERT_EQ(sh("(setsid mariadbd --defaults-file=" + cnf + " >/dev/null 2>&1 &) ; for i in $(seq 1 100); do "
                 "mariadb-admin --socket=" + (dir / "mysql" / "mysql.sock").string() +
                 " -uroot ping >/dev/null 2>&1 && exit 0; sleep 0.1; done; exit 1"),
              0);
    // The first call after the restart has to succeed by itself; connections from before are dead,
    // and the pool must replace them without showing an error to the caller.
    auto n = count();
    ASSERT_TRUE(n.ok()) << n.detail();
    EXPECT_EQ(*n, 2);
    // Five calls on a pool of three, so a stale connection left further back would get its turn.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(count().ok());
    EXPECT_TRUE(db::Transaction("restart", [&](db::Tx& tx) { return tx.Table<T>().Insert(db::Map{{"id", 3}}); }).ok());
    EXPECT_EQ(*count(), 3);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- the server's statement limit

struct Item {
    static constexpr std::string_view table_name = "item";
    std::int64_t id = 0;
    std::int64_t v = 0;
};
BOOST_DESCRIBE_STRUCT(Item, (), (id, v))

// max_prepared_stmt_count is one limit for every program on the server. Set far below the
// number of statement texts the calls make, on one thread and on several at once, every
// call still answers, and answers right.
TEST(DbStatementLimit, CallsAnswerWhenTheServerRefusesMoreStatements) {
    PrivateServer server("db_stmt_limit");
    ASSERT_TRUE(server.start()) << "a private MariaDB did not start";
    {
        Admin a;
        ASSERT_TRUE(a.connect("127.0.0.1", server.port));
        std::string rows;
        // Builds "(1,1),(2,2)" up to "(300,6)", with v = i % 7. The ids have no gaps, which lets
        // the calls below expect exactly n rows for the ids 1 to n.
        for (int i = 1; i <= 300; ++i) rows += (i > 1 ? ",(" : "(") + std::to_string(i) + "," + std::to_string(i % 7) + ")";
        a.run("CREATE DATABASE brovik_s; CREATE TABLE brovik_s.item (id INT PRIMARY KEY, v INT NOT NULL); "
              "INSERT INTO brovik_s.item VALUES " + rows);
    }
    // Set before the pool is opened, and on a private server because the setting is global: on the
    // shared one it would hit the other tests too.
    ASSERT_EQ(server.root_sql("SET GLOBAL max_prepared_stmt_count = 6"), 0);
    common::DatabaseConfig cfg = server.config("brovik_s");
    cfg.pool_size = 4;
    db::init(cfg, "limit");

    // One call per list size and kind: 2 x 10 padded sizes, beside the plain statements.
    auto calls = [](int first, int step, std::string& failure) {
        for (int n = first; n <= 300 && failure.empty(); n += step) {
            std::vector<std::int64_t> ids;
            for (int i = 1; i <= n; ++i) ids.push_back(i);
            // The same ids are used in both forms of a list condition, with a placeholder here and
            // by column name below, so the two make different statement texts for one size.
            auto count = db::Table<Item>("limit").Where("id in (?)", ids).Count();
            std::vector<Item> items;
            auto read = db::Table<Item>("limit").Where("id", ids).Where("v >= ?", 0).Scan(items);
            auto sum = db::Table<Item>("limit").Where("v = ?", n % 7).Sum("v");
            if (!count.ok()) failure = "count of " + std::to_string(n) + ": " + count.detail();
            else if (*count != n) failure = "count of " + std::to_string(n) + " is " + std::to_string(*count);
            else if (!read.ok()) failure = "read of " + std::to_string(n) + ": " + read.detail();
            else if (items.size() != static_cast<std::size_t>(n)) failure = "read of " + std::to_string(n);
            else if (!sum.ok()) failure = "sum: " + sum.detail();
        }
    };
    std::string failure;
    // First on one thread with each size from 1 to 300, so an error here points to the statement
    // limit itself and not to threads getting in each other's way.
    calls(1, 1, failure);
    EXPECT_EQ(failure, "");

    // One text per thread in a vector that is not resized afterwards, so the threads write without
    // a lock, and the texts are read after the join.
    std::vector<std::string> failures(4);
    std::vector<std::thread> threads;
    // Thread 0 takes sizes 1, 4, 7 and so on, thread 3 starts at 4 and so repeats most of them.
    // That way the same and different statement texts are in use at once. t is captured by value
    // because it changes while the threads run.
    for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { calls(1 + t, 3, failures[t]); });
    for (auto& th : threads) th.join();
    for (const auto& f : failures) EXPECT_EQ(f, "");
}

}  // namespace
