// The database's own rate for the statements behind a request, as a floor for the server:
// the same statements the server runs, issued from a bare Connector/C loop (one connection
// per thread, statements prepared once per connection, every row fetched into fixed
// buffers and dropped), at the same concurrency as the HTTP load.
//
//   db_bare [--host H] [--port P] [--user U] [--password W] [--db NAME]
//           [--concurrency N] [--seconds S] [--mode MODE] [--talent ID] [--pages N] [--cnt N]
//
// Modes (one round = what one request of the list costs the database):
//   info-tables     the eight dictionary reads of get-info-tables (prepared)
//   task-rows       SELECT * of the talent's task rows, text protocol (the rows that
//                   get-task-brief-list lists; the server reads fewer columns)
//   selection-list  get-selection-list without filters: the count, a random page of --cnt
//                   among the first --pages pages, and the seven relations of the page (each
//                   one statement with the page's keys, IN lists padded as the server pads them)
//   sec-task-list   the sales-task List with task_stage 1 for --talent: the rows, the
//                   platforms, their selections, the talent's accounts, the reward tiers and
//                   the talent's own tasks of those selections
//
// Defaults come from MYSQL_PORT, MYSQL_USER, MYSQL_PASSWORD; the database (default
// "brovik") must hold db/schema.sql and db/dictionaries.sql and the bench data. Prints
// rounds per second, the statements of one round and the client's own CPU time per round:
//   mode M, concurrency N, S s: R rounds, X rounds/s, Q statements per round, client CPU C us per round, E errors
#include <mysql.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Defaults for a run; main overwrites them first from the environment, then from the command line.
// Workers share one instance by const reference, so it must not change once the threads start.
struct Options {
    std::string host = "127.0.0.1", user, password, db = "brovik", mode = "info-tables", talent = "299990001";
    unsigned port = 3306;
    int concurrency = 8;
    double seconds = 5;
    // Pages are drawn from 0 to pages - 1, and main raises values below 1 to 1, so the random
    // range is never empty.
    int pages = 20;
    int cnt = 50;
};

// Shared by main and the workers. The stop flag carries no other data with it, so the workers can
// read it with relaxed ordering.
std::atomic<bool> g_stop{false};
std::atomic<long> g_rounds{0};
std::atomic<long> g_errors{0};
// Overwritten by each successful round, so the report shows the count of whichever round finished
// last. Rounds can differ: sec-task-list issues one statement for a talent without tasks and six
// when every step runs.
std::atomic<int> g_statements_per_round{0};

// "?,?,?" padded as the server pads a list bound to one placeholder: 1, 2, 4, 8, ... values.
std::size_t padded(std::size_t n) {
    // Zero stays zero, so an empty list gets no placeholder. Otherwise the size doubles until it
    // holds n: 5 gives 8, 10 gives 16, 50 gives 64. Few distinct lengths mean few distinct SQL
    // texts, and each distinct text costs a prepare per connection.
    if (n <= 1) return n;
    std::size_t size = 1;
    while (size < n) size <<= 1;
    return size;
}
std::string marks(std::size_t n) {
    std::string out;
    // The first mark has no comma before it: 3 gives "?,?,?" and 0 gives an empty string.
    for (std::size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
    return out;
}

// A bound parameter: a number or a text.
struct Param {
    // Selects which of the two values below is bound: s when true, i when false.
    bool text = false;
    long long i = 0;
    std::string s;
};
Param num(long long v) { return Param{false, v, {}}; }
Param str(std::string v) { return Param{true, 0, std::move(v)}; }
// A list padded with its last value, as the server binds it.
void add_list(std::vector<Param>& out, const std::vector<Param>& list) {
    for (const auto& p : list) out.push_back(p);
    // Repeating a value does not change what an IN list matches: three keys a, b, c are bound as
    // a, b, c, c. For an empty list padded returns 0, so the loop body, and with it back(), is not
    // reached.
    for (std::size_t k = list.size(); k < padded(list.size()); ++k) out.push_back(list.back());
}

// One database connection with its cache of prepared statements and its row buffers. Nothing in it
// is locked, so each worker thread builds its own.
class Conn {
public:
    explicit Conn(const Options& o) : my_(mysql_init(nullptr)) {
        // Options set this way apply to the connect that follows, so the character set has to be
        // chosen first.
        mysql_options(my_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        if (!mysql_real_connect(my_, o.host.c_str(), o.user.c_str(), o.password.c_str(), o.db.c_str(), o.port, nullptr,
                                0)) {
            std::fprintf(stderr, "connect: %s\n", mysql_error(my_));
            // The constructor reports failure through ok() instead of throwing; the handle stays
            // owned and is closed by the destructor.
            ok_ = false;
        }
    }
    ~Conn() {
        // The statements belong to the connection, so they are closed before it.
        for (auto& [sql, st] : stmts_) mysql_stmt_close(st);
        mysql_close(my_);
    }
    bool ok() const { return ok_; }
    int statements() const { return statements_; }
    // Called before each round, so that statements() afterwards gives the count of that round
    // alone.
    void reset_count() { statements_ = 0; }

    // Runs a prepared statement (prepared on first use) and fetches every row; on_row sees
    // the row's columns as texts (truncated to the buffer; enough for keys).
    template <class F>
    bool run(const std::string& sql, const std::vector<Param>& params, F&& on_row) {
        // Counted before the outcome is known, but worker publishes the count only after a round
        // that succeeded.
        ++statements_;
        // A reference into the map, so the statement created below is stored in the cache by plain
        // assignment. The full SQL text is the key: the same query with 4 and with 8 marks takes
        // two entries.
        MYSQL_STMT*& st = stmts_[sql];
        if (!st) {
            st = mysql_stmt_init(my_);
            if (mysql_stmt_prepare(st, sql.data(), sql.size()) != 0) {
                std::fprintf(stderr, "prepare: %s\n%s\n", mysql_stmt_error(st), sql.c_str());
                mysql_stmt_close(st);
                // The null entry makes the next run with this text prepare it again.
                st = nullptr;
                return false;
            }
        }
        std::vector<MYSQL_BIND> in(params.size());
        // Sized once up front because the binds keep pointers into it; growing it later would
        // leave them dangling. It must live until the execute, as must params, whose values are
        // bound in place without a copy.
        std::vector<unsigned long> in_len(params.size());
        // The loop fills in a few fields per bind; the client library reads others too, so the
        // rest must start as zero.
        std::memset(in.data(), 0, sizeof(MYSQL_BIND) * in.size());
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (params[i].text) {
                in[i].buffer_type = MYSQL_TYPE_STRING;
                // The bind structure takes a non-const pointer for input and output alike; the
                // cast fits its type, and a parameter buffer is only read.
                in[i].buffer = const_cast<char*>(params[i].s.data());
                in[i].buffer_length = in_len[i] = params[i].s.size();
                in[i].length = &in_len[i];
            } else {
                in[i].buffer_type = MYSQL_TYPE_LONGLONG;
                in[i].buffer = const_cast<long long*>(&params[i].i);
            }
        }
        // Binding is skipped when there are no parameters. Storing the result moves the complete
        // row set to the client here, so the fetch loop below reads from local memory and the
        // connection is not left with unread rows.
        if ((!in.empty() && mysql_stmt_bind_param(st, in.data())) || mysql_stmt_execute(st) != 0 ||
            mysql_stmt_store_result(st) != 0) {
            std::fprintf(stderr, "execute: %s\n", mysql_stmt_error(st));
            return false;
        }
        unsigned n = mysql_stmt_field_count(st);
        // The buffers grow to the widest result seen and are then reused by each statement of this
        // connection. The resize must come before their addresses are taken below, since it may
        // move them.
        if (bufs_.size() < n) {
            bufs_.resize(n);
            lens_.resize(n);
            nulls_.resize(n);
        }
        std::vector<MYSQL_BIND> out(n);
        std::memset(out.data(), 0, sizeof(MYSQL_BIND) * n);
        for (unsigned i = 0; i < n; ++i) {
            // Asking for strings makes the client library convert each column, numbers included,
            // which is why on_row can treat every key as text.
            out[i].buffer_type = MYSQL_TYPE_STRING;
            out[i].buffer = bufs_[i].data;
            out[i].buffer_length = sizeof bufs_[i].data;
            out[i].length = &lens_[i];
            out[i].is_null = &nulls_[i];
        }
        mysql_stmt_bind_result(st, out.data());
        int rc;
        // Truncation counts as a fetched row: a long text column may exceed its buffer, while the
        // keys that callers read are expected to fit.
        while ((rc = mysql_stmt_fetch(st)) == 0 || rc == MYSQL_DATA_TRUNCATED) {
            auto col = [&](unsigned i) {
                // The reported length is that of the full value, so it is capped at the buffer
                // size: a 5000-byte text yields its first 1024 bytes.
                return std::string(bufs_[i].data, std::min<unsigned long>(lens_[i], sizeof bufs_[i].data));
            };
            on_row(col);
        }
        mysql_stmt_free_result(st);
        // The loop ends either at the end of the rows or on a fetch error; only the former is
        // success.
        return rc == MYSQL_NO_DATA;
    }
    bool run(const std::string& sql, const std::vector<Param>& params = {}) {
        // For statements whose rows nobody needs: they are still fetched and converted, so their
        // cost stays in the measurement.
        return run(sql, params, [](auto&) {});
    }

    // A statement as text; every row fetched.
    bool query_text(const std::string& sql) {
        ++statements_;
        if (mysql_real_query(my_, sql.data(), sql.size()) != 0) {
            std::fprintf(stderr, "query: %s\n", mysql_error(my_));
            return false;
        }
        MYSQL_RES* res = mysql_store_result(my_);
        // A null result means failure here, since the text passed in is a SELECT and even an empty
        // answer has a result set.
        if (!res) return false;
        while (mysql_fetch_row(res)) {
        }
        mysql_free_result(res);
        return true;
    }

private:
    struct Buf {
        // Bytes kept per column and row; run binds this size and cuts longer values to it.
        char data[1024];
    };
    MYSQL* my_;
    bool ok_ = true;
    int statements_ = 0;
    std::unordered_map<std::string, MYSQL_STMT*> stmts_;
    std::vector<Buf> bufs_;
    std::vector<unsigned long> lens_;
    std::vector<my_bool> nulls_;
};

// ---------------------------------------------------------------- rounds

const char* kDictionaries[] = {
    "SELECT `age_aid`,`age_bracket_discribe` FROM `info_talent_age_bracket`",
    "SELECT `skilled_id`,`skilled_areas` FROM `info_talent_skilled_area`",
    "SELECT `product_type_id`,`product_type` FROM `info_product_type`",
    "SELECT `task_stage_id`,`task_stage` FROM `info_task_stage` ORDER BY `task_stage_id` ASC",
    "SELECT `id`,`name` FROM `info_bank`",
    "SELECT `id`,`text` FROM `info_message`",
    "SELECT `task_stage_id`,`task_stage` FROM `info_sectask_stage` ORDER BY `task_stage_id` ASC",
    "SELECT `platform_id`,`platform_icon`,`platform_name` FROM `info_third_platform` ORDER BY `platform_id` ASC",
};

// Eight statements per round, ended early by the first failure, which makes the whole round an
// error.
bool info_tables(Conn& c) {
    for (const char* q : kDictionaries)
        if (!c.run(q)) return false;
    return true;
}

bool task_rows(Conn& c, const Options& o) {
    // The talent id is a fixed test value of digits: written into the text as is.
    return c.query_text("SELECT * FROM brovik_task_info WHERE talent_id = '" + o.talent + "'");
}

// Columns of the records the server reads, in member order, as the server writes them.
std::string cols(std::initializer_list<const char*> names) {
    std::string out;
    // The comma depends on whether anything has been written yet, so no separator leads or trails
    // the list.
    for (const char* n : names) out += std::string(out.empty() ? "" : ",") + "`" + n + "`";
    return out;
}
// The order matters beyond the SQL: selection_list reads selection_id, product_id and platform by
// position as columns 1, 3 and 7. Moving a name here means changing those indexes.
const std::string kSelectionCols =
    cols({"selection_name", "selection_id", "enterprise_id", "product_id", "content_type", "selection_status",
          "task_mode", "platform", "sample_mode", "product_url", "sample_num", "remain_num", "task_ddl", "detail",
          "task_reward", "commission_rate", "estimated_cost", "sample_condition", "reward_condition", "created_at",
          "updated_at", "fail_reason", "pass_at", "finish_at", "is_read", "settlement_amount", "product_snap",
          "product_photo_snap", "submit_at"});
// This list and the ones below down to the platform columns are used in statements whose rows are
// dropped, so no code here depends on their positions.
const std::string kBriefCols = cols({"section_brief_id", "file_url", "file_uid", "selection_id", "created_at", "file_name"});
const std::string kExampleCols = cols({"example_id", "file_url", "file_uid", "selection_id", "created_at", "file_name"});
const std::string kFreeCols =
    cols({"free_strategy_id", "strategy_id", "selection_id", "fans_num", "sale_num", "strategy_status", "enroll_num",
          "choose_num", "before_delivery_num", "delivery_num", "after_delivery_num"});
const std::string kRewardCols =
    cols({"reward_strategy_id", "reward", "sale_actual", "per_reward", "strategy_status", "selection_id"});
const std::string kProductCols =
    cols({"product_id", "kuaishou_product_id", "product_name", "product_type", "shop_address", "product_price",
          "product_detail", "product_url", "enterprise_id", "created_at", "updated_at", "brand_name",
          "commission_price", "public_commission", "exclusive_commission", "sales_count"});
const std::string kPhotoCols = cols({"product_photo_id", "photo_url", "photo_uid", "symbol", "product_id", "created_at"});
const std::string kPlatformInfoCols = cols({"platform_id", "platform_icon", "platform_name"});

// Distinct values in first-seen order.
struct Keys {
    std::vector<Param> list;
    // Holds the raw texts already added, so a repeated key is dropped before it reaches the list;
    // two selections of one product bind that product once.
    std::set<std::string> seen;
    void add(const std::string& v, bool text) {
        if (seen.insert(v).second) list.push_back(text ? str(v) : num(std::atoll(v.c_str())));
    }
};

bool relation(Conn& c, const std::string& columns, const char* table, const char* key, const Keys& keys) {
    // Without keys there is nothing to look up and an empty IN list is not valid SQL, so the step
    // succeeds without issuing a statement.
    if (keys.list.empty()) return true;
    std::vector<Param> p;
    // The values and the marks below go through the same padding, so their counts agree: 50 keys
    // give 64 values and 64 marks.
    add_list(p, keys.list);
    return c.run("SELECT " + columns + " FROM `" + table + "` WHERE (`" + key + "` IN (" +
                     marks(padded(keys.list.size())) + "))",
                 p);
}

// A full round is nine statements: the count, the page and seven relations. A page past the last
// matching row yields no keys, so its relations are skipped and the round still succeeds with two.
bool selection_list(Conn& c, const Options& o, std::mt19937& rng) {
    const std::string where = " FROM `brovvik_selection_info` WHERE (selection_status >= ? and status = ?)";
    // The total is fetched for its cost and then dropped; it does not limit the page drawn next.
    if (!c.run("SELECT COUNT(*)" + where, {num(6), num(0)})) return false;
    // Both bounds are inclusive, hence the - 1: 20 pages give an index from 0 to 19. With 50 rows
    // a page, index 3 becomes LIMIT 150, 50.
    long long idx = std::uniform_int_distribution<int>(0, o.pages - 1)(rng);
    Keys selections, products, platforms;
    bool ok = c.run("SELECT " + kSelectionCols + where +
                        " ORDER BY `selection_status` ASC, `task_ddl` DESC, `commission_rate` DESC, `task_reward` DESC, "
                        "`selection_id` ASC LIMIT ?, ?",
                    {num(6), num(0), num(idx * o.cnt), num(o.cnt)}, [&](auto& col) {
                        // Collected while the rows pass by, since the buffers are overwritten by
                        // the next fetch. Selection ids are bound as text, product and platform
                        // ids as numbers.
                        selections.add(col(1), true);
                        products.add(col(3), false);
                        platforms.add(col(7), false);
                    });
    return ok && relation(c, kBriefCols, "brovvik_sec_brief", "selection_id", selections) &&
           relation(c, kExampleCols, "brovvik_sec_example", "selection_id", selections) &&
           relation(c, kFreeCols, "free_strategy", "selection_id", selections) &&
           relation(c, kRewardCols, "reward_strategy", "selection_id", selections) &&
           relation(c, kProductCols, "brovvik_product", "product_id", products) &&
           relation(c, kPhotoCols, "brovvik_product_photo", "product_id", products) &&
           relation(c, kPlatformInfoCols, "info_third_platform", "platform_id", platforms);
}

// sec_task_list reads selection_id from this list as column 1, so its position must hold.
const std::string kSecTaskCols =
    cols({"task_id", "selection_id", "product_id", "talent_id", "account_id", "talent_platform_info_snap",
          "talent_personal_info_snap", "talent_post_addr_snap", "task_reward", "talent_payment", "is_pay_payment",
          "is_pay_reward", "task_mode", "sample_mode", "task_status", "task_stage", "create_date", "select_date",
          "delivery_date", "complete_date", "withdraw_date", "complete_status", "logistics_status",
          "assignment_status", "update_at", "withdraw_status", "lead_team_id", "team_id", "team_income", "team_point",
          "sale_actual", "free_stage"});
const std::string kSecTaskDetailCols =
    cols({"id", "task_id", "selection_id", "product_id", "talent_id", "account_id", "platform_id",
          "talent_platform_info_snap", "talent_personal_info_snap", "talent_post_addr_snap", "task_reward",
          "talent_payment", "is_pay_payment", "is_pay_reward", "task_mode", "sample_mode", "task_status", "task_stage",
          "create_date", "select_date", "delivery_date", "complete_date", "withdraw_date", "complete_status",
          "logistics_status", "assignment_status", "update_at", "withdraw_status", "lead_team_id", "team_id",
          "team_income", "team_point", "fans_num", "sale_num", "free_stage", "reward_stage", "sale_actual",
          "sale_num_all", "task_ddl"});
// The platform is read from this list as column 8.
const std::string kSelectionInfoCols =
    cols({"selection_id", "selection_name", "enterprise_id", "product_id", "content_type", "selection_status", "status",
          "task_mode", "platform", "sample_mode", "product_url", "sample_num", "remain_num", "commission_rate",
          "estimated_cost", "task_reward", "sample_condition", "reward_condition", "settlement_amount", "task_ddl",
          "detail", "product_snap", "product_photo_snap", "created_at", "updated_at", "submit_at", "pass_at", "pay_at",
          "finish_at", "fail_reason", "is_read", "auto_task_id", "auto_fail_at"});

bool sec_task_list(Conn& c, const Options& o) {
    std::vector<Param> p;
    std::vector<Param> stages;
    // Ten stages are padded to 16 values, the last six repeating 10; with the talent after them
    // the statement takes 17 parameters, in the order of its placeholders.
    for (int s = 1; s <= 10; ++s) stages.push_back(num(s));
    add_list(p, stages);
    p.push_back(str(o.talent));
    Keys selections;
    if (!c.run("SELECT " + kSecTaskCols + " FROM `brovvik_sec_task_info` WHERE (task_stage in (" +
                   marks(padded(stages.size())) + ")) AND (`talent_id` = ?) ORDER BY `id` ASC",
               p, [&](auto& col) { selections.add(col(1), true); }))
        return false;
    // A talent without tasks in these stages ends the round here as a success with one statement.
    if (selections.list.empty()) return true;
    if (!c.run("SELECT `platform_id`,`platform_name`,`platform_icon`,`platform_table_name` FROM `info_third_platform`"))
        return false;
    // Shared by the three statements below that filter by selection, so they must all bind the
    // list through add_list to match the number of marks.
    const std::string in = marks(padded(selections.list.size()));
    // Drops the stage parameters; from here p holds the selection keys, used for both the
    // selections and the reward tiers.
    p.clear();
    add_list(p, selections.list);
    Keys platforms;
    if (!c.run("SELECT " + kSelectionInfoCols + " FROM `brovvik_selection_info` WHERE (selection_id in (" + in + "))", p,
               [&](auto& col) { platforms.add(col(8), false); }))
        return false;
    std::vector<Param> ap;
    add_list(ap, platforms.list);
    // The talent follows the platforms because its placeholder comes after the IN list.
    ap.push_back(str(o.talent));
    if (!c.run("SELECT `account_id`,`platform_id`,`platform_nickname` FROM `brovik_platform_account_info` WHERE "
               "(platform_id in (" +
                   marks(padded(platforms.list.size())) + ") and talent_id = ?) ORDER BY `account_id` ASC",
               ap))
        return false;
    if (!c.run("SELECT " + kRewardCols + " FROM `reward_strategy` WHERE (selection_id in (" + in +
                   ")) ORDER BY `reward_strategy_id` ASC",
               p))
        return false;
    // Here the talent comes first, as talent_id = ? precedes the IN list: three selections give 1
    // + 4 = 5 parameters.
    std::vector<Param> op{str(o.talent)};
    add_list(op, selections.list);
    return c.run("SELECT " + kSecTaskDetailCols + " FROM `brovvik_sec_task_info` WHERE (talent_id = ? AND selection_id in (" +
                     in + ")) ORDER BY `id` ASC",
                 op);
}

void worker(const Options& o, int seed) {
    Conn c(o);
    if (!c.ok()) {
        // A thread that cannot connect adds one error and leaves; the others go on at a lower
        // concurrency, and the exit code becomes 1.
        g_errors++;
        return;
    }
    // A fixed seed per thread makes each thread draw the same sequence of pages on every run.
    std::mt19937 rng(seed);
    long local = 0;
    // Checked between rounds, so a round already begun is finished and counted.
    while (!g_stop.load(std::memory_order_relaxed)) {
        c.reset_count();
        bool ok = false;
        if (o.mode == "info-tables") ok = info_tables(c);
        else if (o.mode == "task-rows") ok = task_rows(c, o);
        else if (o.mode == "selection-list") ok = selection_list(c, o, rng);
        else if (o.mode == "sec-task-list") ok = sec_task_list(c, o);
        if (!ok) {
            g_errors++;
            // The limit applies to the sum over the threads, so a persistent failure ends the
            // run's work instead of filling stderr until time is up.
            if (g_errors > 100) break;
            continue;
        }
        g_statements_per_round = c.statements();
        ++local;
    }
    // Added once at the end, which keeps the threads from contending for one counter during the
    // measurement; main reads it after the joins.
    g_rounds += local;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // The environment is read before the arguments, so an option on the command line wins.
    if (const char* v = std::getenv("MYSQL_PORT")) o.port = static_cast<unsigned>(std::atoi(v));
    if (const char* v = std::getenv("MYSQL_USER")) o.user = v;
    if (const char* v = std::getenv("MYSQL_PASSWORD")) o.password = v;
    // Options come as name and value pairs; the bound guarantees that the value at i + 1 exists.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--host") o.host = v;
        else if (k == "--port") o.port = static_cast<unsigned>(std::stoi(v));
        else if (k == "--user") o.user = v;
        else if (k == "--password") o.password = v;
        else if (k == "--db") o.db = v;
        else if (k == "--concurrency") o.concurrency = std::stoi(v);
        else if (k == "--seconds") o.seconds = std::stod(v);
        else if (k == "--mode") o.mode = v;
        else if (k == "--talent") o.talent = v;
        else if (k == "--pages") o.pages = std::max(1, std::stoi(v));
        else if (k == "--cnt") o.cnt = std::max(1, std::stoi(v));
        else {
            std::fprintf(stderr, "unknown option %s\n", k.c_str());
            return 2;
        }
    }
    // Checked before any thread starts, because worker has no branch for another mode and would
    // count each round as an error.
    if (o.mode != "info-tables" && o.mode != "task-rows" && o.mode != "selection-list" && o.mode != "sec-task-list") {
        std::fprintf(stderr, "unknown mode %s\n", o.mode.c_str());
        return 2;
    }
    // The library's global set-up is not thread-safe, so it runs before the workers open
    // connections.
    mysql_library_init(0, nullptr, nullptr);
    std::vector<std::thread> threads;
    // Taken before the threads start, so connecting and the first prepares count towards the
    // elapsed time.
    auto start = std::chrono::steady_clock::now();
    // std::cref avoids a copy per thread and relies on o outliving the joins below. The seeds
    // 1000, 1001 and so on give each thread its own pages.
    for (int i = 0; i < o.concurrency; ++i) threads.emplace_back(worker, std::cref(o), 1000 + i);
    std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    g_stop = true;
    for (auto& t : threads) t.join();
    // Measured after the joins, so the time also covers the rounds finished after the stop flag;
    // it can exceed --seconds, but it matches the rounds counted.
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long r = g_rounds.load();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // User and system time of the whole process in microseconds, all threads together. For
    // example, 2.5 s user plus 1 s system is 3500000 us, which over 7000 rounds prints as 500 us
    // per round.
    double cpu_us = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e6 + ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
    std::printf("mode %s, concurrency %d, %.3f s: %ld rounds, %.1f rounds/s, %d statements per round, client CPU "
                "%.0f us per round, %ld errors\n",
                o.mode.c_str(), o.concurrency, secs, r, r / secs, g_statements_per_round.load(), r ? cpu_us / r : 0.0,
                g_errors.load());
    mysql_library_end();
    // 0 for a run without errors, 1 if any connection or round failed; bad arguments return 2
    // earlier.
    return g_errors.load() == 0 ? 0 : 1;
}
