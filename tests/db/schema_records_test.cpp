// The schema, the records and the data-access objects agree: db/schema.sql and
// db/dictionaries.sql load into a fresh database (twice), every column a record maps
// to exists in the record's table, and every data-access object names exactly the
// columns of its table.
#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include <boost/core/demangle.hpp>
#include <boost/mp11.hpp>

#include "../shell.hpp"
#include "app/dao/all.hpp"
#include "app/model/dictionary.hpp"
#include "app/model/project_tables.hpp"
#include "app/model/selection_tables.hpp"
#include "app/model/talent_tables.hpp"
#include "app/selection/records.hpp"
#include "app/talent/account.hpp"
#include "app/task/task_stage.hpp"
#include "common/json.hpp"
#include "common/record.hpp"
#include "db/db.hpp"

namespace {

using harness::read_file;

// The default applies only when the variable is unset. One that is set to an empty text is
// returned as empty, so a port given through the environment has to be a number std::stoi can
// read.
std::string env(const char* name, const char* dflt = "") {
    const char* v = std::getenv(name);
    return v ? v : dflt;
}

// Owns one server connection and one throwaway database for a whole suite. Both are static because
// googletest calls the suite hooks without an object. Tests of a suite share the database, so
// tables made by one are still there for the next; the tests below that read tables load the
// schema themselves and so do not depend on their order. DemoDb uses the same two members, which
// works because suites run one after another and the teardown clears conn.
class SchemaDb : public ::testing::Test {
protected:
    static MYSQL* conn;
    static std::string name;

    // Runs a text of one or more statements and fails on the first that breaks. The ASSERT macros
    // need a function returning void and leave only this function, so a caller goes on to its next
    // line after a failure.
    static void run(const std::string& sql) {
        ASSERT_EQ(mysql_real_query(conn, sql.data(), sql.size()), 0) << mysql_error(conn) << "\n" << sql.substr(0, 200);
        // Each statement of a script has its own result, and all must be fetched before the
        // connection takes another query; otherwise the client answers "commands out of sync".
        do {
            // A null result is normal for statements such as CREATE or INSERT, but it also stands
            // for a failed fetch. Only the error number checked next tells the two apart.
            if (MYSQL_RES* r = mysql_store_result(conn)) mysql_free_result(r);
            ASSERT_EQ(mysql_errno(conn), 0u) << mysql_error(conn);
        } while (mysql_next_result(conn) == 0);
        // The loop ends on -1 (no more results) and also on a positive value (the next statement
        // failed). With three statements of which the second is wrong, mysql_real_query still
        // returns 0 for the first, and the error shows up only here.
        ASSERT_EQ(mysql_errno(conn), 0u) << mysql_error(conn);
    }

    // The first column of every row of a query.
    static std::set<std::string> query_column(const std::string& q) {
        std::set<std::string> out;
        // ASSERT macros cannot be used in a function that returns a value, so a failed query is
        // recorded with ADD_FAILURE and an empty set is handed back.
        if (mysql_real_query(conn, q.data(), q.size()) != 0) {
            ADD_FAILURE() << mysql_error(conn);
            return out;
        }
        MYSQL_RES* r = mysql_store_result(conn);
        while (MYSQL_ROW row = mysql_fetch_row(r)) out.insert(row[0]);
        mysql_free_result(r);
        return out;
    }

    // A table that does not exist gives an empty set, not an error;
    // EveryRecordColumnExistsInItsTable relies on that to report a missing table. The name goes
    // into the SQL as it is, so it must hold no quote.
    static std::set<std::string> table_columns(const std::string& table) {
        return query_column("SELECT column_name FROM information_schema.columns WHERE table_schema = '" + name +
                            "' AND table_name = '" + table + "'");
    }

    static void SetUpTestSuite() {
        conn = mysql_init(nullptr);
        std::string port = env("MYSQL_PORT", "3306");
        // The numeric address makes the client use TCP; with "localhost" it would take the Unix
        // socket and ignore the port. No database is named because it does not exist yet.
        // CLIENT_MULTI_STATEMENTS is what lets run() send a whole SQL file in one call.
        ASSERT_TRUE(mysql_real_connect(conn, "127.0.0.1", env("MYSQL_USER", "brovik").c_str(),
                                       env("MYSQL_PASSWORD").c_str(), nullptr, std::stoi(port), nullptr,
                                       CLIENT_MULTI_STATEMENTS))
            << mysql_error(conn);
        // A random number below 1000000000 in the name keeps runs on the same server apart, so
        // that one does not drop the database of another.
        std::random_device rd;
        name = "brovik_schema_records_" + std::to_string(rd() % 1000000000u);
        run("CREATE DATABASE `" + name + "` CHARACTER SET utf8mb4");
        // From here on, statements that name no database work in the new one.
        ASSERT_EQ(mysql_select_db(conn, name.c_str()), 0) << mysql_error(conn);
    }

    // Also serves DemoDb, which inherits it. IF EXISTS covers a setup that stopped before the
    // database was made, and results are ignored since nothing is left to do on failure. Clearing
    // conn after closing it keeps the next suite from using a dead handle.
    static void TearDownTestSuite() {
        if (!conn) return;
        std::string q = "DROP DATABASE IF EXISTS `" + name + "`";
        mysql_real_query(conn, q.data(), q.size());
        mysql_close(conn);
        conn = nullptr;
    }
};
MYSQL* SchemaDb::conn = nullptr;
std::string SchemaDb::name;

// Every column of every record, as (table, column) pairs, relations and not_columns left out.
template <class Rec>
void record_columns(std::vector<std::pair<std::string, std::string>>& out) {
    // The lambda runs once for each described member of Rec, with D as its descriptor. Pairs are
    // appended to out, so several records can collect into one list, and a column shared by two
    // records of a table appears twice.
    boost::mp11::mp_for_each<common::members_of<Rec>>([&](auto D) {
        if (common::is_column<Rec>(D.name))
            out.emplace_back(db::table_of<Rec>(), std::string(common::column_of<Rec>(D.name)));
    });
}

// A Columns record holds nothing but std::string_view fields.
template <class C>
std::set<std::string> dao_columns(const db::Dao<C>& d) {
    // The fields are read as an array, so their number follows from the size: with 16-byte views,
    // five fields make 80 bytes and five loop rounds. Adding an int would give 88 bytes and stop
    // the build here.
    static_assert(sizeof(C) % sizeof(std::string_view) == 0);
    const auto* first = reinterpret_cast<const std::string_view*>(&d.Columns);
    std::set<std::string> out;
    for (size_t i = 0; i < sizeof(C) / sizeof(std::string_view); ++i) out.emplace(first[i]);
    return out;
}

// The second pass is what proves that the scripts can be run again: a CREATE TABLE that minds an
// existing table, or an INSERT that collides with a key, passes the first round and fails the
// second.
TEST_F(SchemaDb, SchemaAndDictionariesLoadTwiceAndEveryColumnHasADefault) {
    const std::string schema = read_file(std::string(SOURCE_DIR) + "/db/schema.sql");
    const std::string dicts = read_file(std::string(SOURCE_DIR) + "/db/dictionaries.sql");
    const std::string demo = read_file(std::string(SOURCE_DIR) + "/db/demo.sql");
    // Schema and dictionaries are required, so an empty text stops the test with a clear message.
    // The demo data is optional and is skipped when empty, because MySQL rejects an empty query as
    // an error.
    ASSERT_FALSE(schema.empty());
    ASSERT_FALSE(dicts.empty());
    for (int i = 0; i < 2; ++i) {
        run(schema);
        run(dicts);
        if (!demo.empty()) run(demo);
    }
    // Every column but a primary key has a default, so a row may name only the columns
    // its writer cares about, also in strict mode.
    std::string q = "SELECT table_name, column_name FROM information_schema.columns WHERE table_schema = '" + name +
                    "' AND is_nullable = 'NO' AND column_default IS NULL AND column_key <> 'PRI'";
    // The query lists the offenders, so no rows means success. Nullable columns are left out
    // because they fall back to NULL; a NOT NULL column without a default would make strict mode
    // refuse an insert that omits it.
    ASSERT_EQ(mysql_real_query(conn, q.data(), q.size()), 0);
    MYSQL_RES* r = mysql_store_result(conn);
    while (MYSQL_ROW row = mysql_fetch_row(r)) ADD_FAILURE() << row[0] << "." << row[1] << " has no default";
    mysql_free_result(r);
}

// The one record of each table, and the answer and request records that name their table
// record (the tests below read every one of them).
template <class... R>
struct Records {};
using TableRows = Records<
    model::InfoTalentAgeBracket, model::InfoTalentSkilledArea, model::InfoProductType, model::InfoTaskStage,
    model::InfoSectaskStage, model::InfoBank, model::InfoMessage, model::InfoThirdPlatform, model::InfoAutoTask,
    model::BrovikTalentInfo, model::BrovikPlatformAccountInfo, model::BrovikTalentDeliveryAddress,
    model::BrovvikTalentBank, model::BrovvikTalentPointRecord, model::BrovvikTalentIncome, model::BrovvikWithdrawRecord,
    model::BrovvikMessageInfo, model::BrovvikTalentTeam, model::BrovvikTeamRewardConfig, model::KuaishouUserInfo,
    model::ProjectInfo, model::RecruitStrategy, model::InfoPricingStrategy, model::ProjectPhoto,
    model::BrovvikProjectCollectInfo, model::BrovvikProduct, model::BrovvikProductPhoto, model::BrovikTaskInfo,
    model::BrovvikScriptInfo, model::BrovvikSketchInfo, model::BrovvikLinkInfo, model::BrovvikDataInfo,
    model::BrovvikSketchPhoto, model::BrovvikTaskLog, model::BrovikContractInfo, model::BrovikTaskLogistics,
    model::BrovvikSelectionInfo, model::BrovvikSecBrief, model::BrovvikSecExample, model::FreeStrategy,
    model::RewardStrategy, model::BrovvikSecTaskInfo, model::BrovvikAssignmentInfo>;
// (The domains' own answer records carry members that are not columns: only their columns are read.)
using ModelAnswerRecords =
    Records<model::PlatformInfo, model::AccountPlatformInfo, model::ThirdPlatform, model::ProjectRecruitStrategy,
            model::ProjectDetail, model::SelectionDetail, model::SecTaskInfoDetail>;
using DomainAnswerRecords =
    Records<task::TaskProductPhoto, selection::ListSecTaskSql, selection::ListAssignmentSql, talent::TalentBankInfo>;

// The arguments are empty tags whose types carry the two record lists; the compiler deduces R and
// A from them. The folds run from left to right, so the pairs of the table records come before
// those of the answer records.
template <class... R, class... A>
std::vector<std::pair<std::string, std::string>> all_record_columns(Records<R...>, Records<A...>) {
    std::vector<std::pair<std::string, std::string>> out;
    (record_columns<R>(out), ...);
    (record_columns<A>(out), ...);
    return out;
}

// Compares in both directions: columns of records against the database, then tables of the
// database against the records. The checks are EXPECTs, so one run reports every mismatch.
TEST_F(SchemaDb, EveryRecordColumnExistsInItsTable) {
    run(read_file(std::string(SOURCE_DIR) + "/db/schema.sql"));
    // The domain records are not in this list. TableRecords compares them with their table record,
    // whose columns are checked here, so the two tests together tie them to the schema.
    auto cols = all_record_columns(TableRows{}, ModelAnswerRecords{});
    std::map<std::string, std::set<std::string>> tables;
    for (const auto& [table, column] : cols) {
        // fresh is true only for the first pair of a table, so the columns are queried once per
        // table and later pairs reuse the stored set. The keys gathered this way also answer the
        // reverse check at the end.
        auto [it, fresh] = tables.try_emplace(table);
        if (fresh) {
            it->second = table_columns(table);
            EXPECT_FALSE(it->second.empty()) << "no table " << table;
        }
        EXPECT_TRUE(it->second.count(column)) << table << "." << column << " is no column";
    }
    // Every table of the schema has a record.
    for (const auto& table : query_column("SELECT table_name FROM information_schema.tables WHERE table_schema = '" +
                                          name + "'"))
        EXPECT_TRUE(tables.count(table)) << "no record of the table " << table;
}

// Each table has one table record (the only record that names the table), and every answer
// or request record of a table reads and writes only columns that its table record has.
template <class... R>
std::map<std::string, std::vector<std::string>> table_records(Records<R...>) {
    // Records naming the same table land in the same vector, so a second table record shows up as
    // a size of 2.
    std::map<std::string, std::vector<std::string>> out;
    (out[std::string(R::table_name)].push_back(std::string(boost::core::demangle(typeid(R).name()))), ...);
    return out;
}

// Rec must name its table record as the type table_record, or this does not compile. Rec may have
// fewer columns than Row but none that Row lacks.
template <class Rec>
void expect_columns_of_table_record() {
    using Row = typename Rec::table_record;
    const auto& row = db::detail::columns_info<Row>().columns;
    for (const auto& column : db::detail::columns_info<Rec>().columns)
        EXPECT_NE(std::find(row.begin(), row.end(), column), row.end())
            << boost::core::demangle(typeid(Rec).name()) << " reads " << column << ", which "
            << boost::core::demangle(typeid(Row).name()) << " lacks";
    // Column names alone could match by chance between tables, so the table itself is compared
    // too.
    EXPECT_EQ(db::table_of<Rec>(), std::string(Row::table_name));
}
template <class... A>
void expect_columns_of_table_records(Records<A...>) {
    (expect_columns_of_table_record<A>(), ...);
}

// A plain TEST without the fixture: it compares types and names in the program and needs no MySQL
// server.
TEST(TableRecords, OnePerTableAndAnswerRecordsReadItsColumns) {
    const auto by_table = table_records(TableRows{});
    for (const auto& [table, records] : by_table)
        EXPECT_EQ(records.size(), 1u) << table << " has more than one table record";

    expect_columns_of_table_records(ModelAnswerRecords{});
    expect_columns_of_table_records(DomainAnswerRecords{});
}

// Equal sets mean that a field without a column fails as much as a column without a field. The
// list of objects is kept by hand: a new object is checked only once it is added, and a table
// without one is not reported.
TEST_F(SchemaDb, EveryDataAccessObjectNamesExactlyTheColumnsOfItsTable) {
    run(read_file(std::string(SOURCE_DIR) + "/db/schema.sql"));
    // The lambda is generic because the objects differ in the type of their Columns record.
    auto check = [&](const auto& d) {
        EXPECT_EQ(dao_columns(d), table_columns(std::string(d.table))) << d.table;
        EXPECT_EQ(d.group, "default");
    };
    check(dao::InfoAutoTask);
    check(dao::InfoBank);
    check(dao::InfoSectaskStage);
    check(dao::InfoTaskStage);
    check(dao::InfoThirdPlatform);
    check(dao::ProjectInfo);
    check(dao::RecruitStrategy);
    check(dao::BrovikPlatformAccountInfo);
    check(dao::BrovikTalentDeliveryAddress);
    check(dao::BrovikTalentInfo);
    check(dao::BrovikTaskInfo);
    check(dao::BrovikTaskLogistics);
    check(dao::BrovvikAssignmentInfo);
    check(dao::BrovvikDataInfo);
    check(dao::BrovvikLinkInfo);
    check(dao::BrovvikMessageInfo);
    check(dao::BrovvikProductPhoto);
    check(dao::BrovvikScriptInfo);
    check(dao::BrovvikSecTaskInfo);
    check(dao::BrovvikSelectionInfo);
    check(dao::BrovvikSketchInfo);
    check(dao::BrovvikSketchPhoto);
    check(dao::BrovvikTalentBank);
    check(dao::BrovvikTalentIncome);
    check(dao::BrovvikTalentPointRecord);
    check(dao::BrovvikTalentTeam);
    check(dao::BrovvikTaskLog);
    check(dao::BrovvikTeamRewardConfig);
    check(dao::BrovvikWithdrawRecord);
    // Comparing sets cannot notice two fields with swapped names, since the set stays the same.
    // This checks one field against its own column.
    EXPECT_EQ(dao::BrovikTaskInfo.Columns.TaskId, "task_id");
}


// ---------------------------------------------------------------- records through the data layer

// The demo data read through the records, on a pool group of its own.
class DemoDb : public SchemaDb {
protected:
    // db::init and table() must use the same group name, or the queries would not reach the pool
    // opened for this suite's database.
    static constexpr const char* kGroup = "models";
    static void SetUpTestSuite() {
        // This function hides the one of the base class, so it has to call it. That call comes
        // first because it opens conn and picks name, which the lines below use.
        SchemaDb::SetUpTestSuite();
        // The order matters: the tables must exist before the two data files fill them.
        for (const char* f : {"/db/schema.sql", "/db/dictionaries.sql", "/db/demo.sql"})
            run(read_file(std::string(SOURCE_DIR) + f));
        // User, password and port are read as in the base setup, so the pool reaches the server
        // where conn made the database.
        common::DatabaseConfig cfg;
        cfg.port = std::stoi(env("MYSQL_PORT", "3306"));
        cfg.user = env("MYSQL_USER", "brovik");
        cfg.password = env("MYSQL_PASSWORD");
        cfg.name = name;
        cfg.pool_size = 2;
        db::init(cfg, kGroup);
    }
    template <class Rec>
    static db::Query table() {
        return db::Table<Rec>(kGroup);
    }
};

TEST_F(DemoDb, SelectionDetailCarriesEverythingAttached) {
    std::optional<model::SelectionDetail> sel;
    ASSERT_TRUE(table<model::SelectionDetail>().Where("selection_id", "2000000201").WithAll().Scan(sel).ok());
    // The status of the query and the presence of a row are checked apart, so the lines below do
    // not read through an empty optional.
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->commission_rate, 15);
    ASSERT_TRUE(sel->SelectionBrief && sel->SelectionExample && sel->FreeStrategy && sel->RewardStrategy);
    // This and the values below are those of the demo data; changing these rows in demo.sql means
    // changing them here.
    EXPECT_EQ(sel->FreeStrategy->size(), 2u);
    ASSERT_TRUE(sel->BrovvikProduct && sel->BrovvikProduct->size() == 1u);
    EXPECT_EQ(sel->BrovvikProduct->front().product_price, 159);
    EXPECT_EQ(sel->BrovvikProduct->front().enterprise_id, 100002);
    // The number is far above 4294967295, so the check fails if the id passes through a 32-bit
    // integer anywhere on its way.
    EXPECT_EQ(sel->BrovvikProduct->front().kuaishou_product_id, 520301144563);
    ASSERT_TRUE(sel->PlatformInfo);
    EXPECT_EQ(sel->PlatformInfo->platform_name, "快手");

    // A relation without rows stays null; the keys end with the seven associations.
    std::optional<model::SelectionDetail> other;
    ASSERT_TRUE(table<model::SelectionDetail>().Where("selection_id", "2000000202").WithAll().Scan(other).ok());
    ASSERT_TRUE(other);
    // A Boost.JSON object keeps its keys in insertion order, which is why positions can be
    // checked: end - 1 is the last key and end - 7 the first of the seven associations.
    const auto jv = common::to_json(*other);
    const auto& j = jv.as_object();
    EXPECT_TRUE(j.at("SelectionExample").is_null());
    // A list relation without rows must be null, not an empty array.
    EXPECT_TRUE(j.at("FreeStrategy").is_null());
    EXPECT_EQ(j.at("RewardStrategy").as_array().size(), 2u);
    EXPECT_EQ((j.end() - 1)->key(), "PlatformInfo");
    EXPECT_EQ((j.end() - 7)->key(), "SelectionBrief");
}

TEST_F(DemoDb, ProjectDetailCarriesPhotosTiersAndPlatform) {
    std::optional<model::ProjectDetail> p;
    ASSERT_TRUE(table<model::ProjectDetail>().Where("project_id", "1000000102").WithAll().Scan(p).ok());
    ASSERT_TRUE(p && p->ProjectPhoto && p->RecruitStrategy && p->PlatformInfo);
    EXPECT_EQ(p->ProjectPhoto->size(), 1u);
    EXPECT_EQ(p->RecruitStrategy->size(), 2u);
    EXPECT_EQ(p->PlatformInfo->platform_name, "抖音");
    std::vector<std::string> keys;
    // The JSON value is kept in a variable because the loop walks an object inside it; a temporary
    // in the loop header could be gone before the first round.
    const auto platform = common::to_json(p->PlatformInfo);
    for (const auto& kv : platform.as_object()) keys.emplace_back(kv.key());
    // Comparing vectors checks the order of the keys as well as their names. Here the icon
    // precedes the name; the platform of an account, checked in the next test, has them the other
    // way round.
    EXPECT_EQ(keys, (std::vector<std::string>{"platform_id", "platform_icon", "platform_name"}));

    // The whole tier keeps its money; the tier of a project shows whole numbers.
    std::vector<model::RecruitStrategy> tiers;
    // SQL promises no order without ORDER BY, and the checks on tiers[1] need the tier with the
    // higher strategy_id in second place.
    ASSERT_TRUE(table<model::RecruitStrategy>().Where("project_id", "1000000101").OrderAsc("strategy_id").Scan(tiers).ok());
    ASSERT_EQ(tiers.size(), 2u);
    EXPECT_DOUBLE_EQ(tiers[1].offer, 300.0);
    EXPECT_DOUBLE_EQ(tiers[1].service_charge, 45.0);

    model::InfoPricingStrategy price;
    ASSERT_TRUE(table<model::InfoPricingStrategy>().Where("id", 9404).Scan(price).ok());
    EXPECT_EQ(price.strategy_id, "DY-QT-01");
    EXPECT_EQ(price.service_rate, 200);
}

// Each part writes a record and reads it back from the database. The rows stay until the suite
// drops its database, and some reads select by talent_id alone, so they rely on this talent having
// no other row in those tables.
TEST_F(DemoDb, WrittenRecordsReadBackWithTheirOwnKeys) {
    // The account: platform_uid never reaches the table; the platform rides along.
    model::BrovikPlatformAccountInfo acc;
    acc.talent_id = "900000001";
    acc.platform_id = 4;
    // A value other than the default makes the check meaningful: 77 goes in, and the 0 read back
    // shows that it was not stored.
    acc.platform_uid = 77;
    acc.platform_nickname = "小鱼";
    acc.fans_count = 12000;
    // The key is generated by the database and needed to find the same row again.
    auto id = table<model::BrovikPlatformAccountInfo>().InsertAndGetId(acc);
    ASSERT_TRUE(id.ok()) << id.detail();
    std::optional<model::BrovikPlatformAccountInfo> back;
    ASSERT_TRUE(table<model::BrovikPlatformAccountInfo>().Where("account_id", *id).WithAll().Scan(back).ok());
    ASSERT_TRUE(back && back->PlatformInfo);
    EXPECT_EQ(back->platform_uid, 0);
    EXPECT_EQ(back->fans_count, 12000);
    std::vector<std::string> keys;
    const auto platform = common::to_json(back->PlatformInfo);
    for (const auto& kv : platform.as_object()) keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"platform_id", "platform_name", "platform_icon"}));

    // The favourite's column `delete`.
    model::BrovvikProjectCollectInfo fav;
    fav.talent_id = "900000001";
    fav.project_id = "1000000101";
    // The member carries an underscore because delete is a C++ keyword. It is a reserved word in
    // MySQL too, so the round trip also shows that the column name gets quoted in the SQL.
    fav.delete_ = 1;
    ASSERT_TRUE(table<model::BrovvikProjectCollectInfo>().Insert(fav).ok());
    model::BrovvikProjectCollectInfo fav_back;
    ASSERT_TRUE(table<model::BrovvikProjectCollectInfo>().Where("talent_id", "900000001").Scan(fav_back).ok());
    EXPECT_EQ(fav_back.delete_, 1);

    // The Kuaishou binding: expired is true or false.
    model::KuaishouUserInfo ks;
    ks.talent_id = "900000001";
    ks.platform_id = 4;
    ks.expired = true;
    ASSERT_TRUE(table<model::KuaishouUserInfo>().Insert(ks).ok());
    model::KuaishouUserInfo ks_back;
    ASSERT_TRUE(table<model::KuaishouUserInfo>().Where("talent_id", "900000001").Scan(ks_back).ok());
    EXPECT_TRUE(ks_back.expired);
    // MySQL has no true boolean column type, so the value could come out as the number 1; is_bool
    // accepts only a JSON true or false.
    EXPECT_TRUE(common::to_json(ks_back).as_object().at("expired").is_bool());

    // A sales task with its associations; task_ddl comes last.
    model::BrovvikSecTaskInfo st;
    // Only the task row is written here. The associations asserted below come from rows loaded at
    // setup, so the selection, product and platform ids must be ones that exist there.
    st.task_id = "ST00000001";
    st.selection_id = "2000000201";
    st.product_id = 9004;
    st.talent_id = "900000001";
    st.platform_id = 4;
    // The six numbers run from year to second and must come back in the text form "2030-08-31
    // 23:59:59" at the end of the test.
    st.task_ddl = common::Timestamp{2030, 8, 31, 23, 59, 59};
    ASSERT_TRUE(table<model::BrovvikSecTaskInfo>().Insert(st).ok());
    std::optional<model::SecTaskInfoDetail> d;
    ASSERT_TRUE(table<model::SecTaskInfoDetail>().Where("task_id", "ST00000001").WithAll().Scan(d).ok());
    ASSERT_TRUE(d && d->SelectionInfo && d->BrovvikProduct && d->BrovvikProductPhoto && d->PlatformInfo &&
                d->RewardStrategy);
    EXPECT_EQ(d->SelectionInfo->selection_name, "轻果便携榨汁杯 快手带货");
    const auto jv = common::to_json(*d);
    const auto& j = jv.as_object();
    // Being last means standing after the associations too, unlike SelectionDetail, whose keys end
    // with them.
    EXPECT_EQ((j.end() - 1)->key(), "task_ddl");
    EXPECT_EQ((j.end() - 1)->value().as_string(), "2030-08-31 23:59:59");
}

}  // namespace
