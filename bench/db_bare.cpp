// The eight dictionary reads of get-info-tables straight over Connector/C (prepared
// statements, one connection per thread), as a floor for the data layer's own cost.
//
//   db_bare [--host H] [--port P] [--user U] [--password W] [--db NAME]
//           [--concurrency N] [--seconds S]
//
// Defaults come from MYSQL_PORT, MYSQL_USER, MYSQL_PASSWORD; the database (default
// "brovik") must hold db/schema.sql and db/dictionaries.sql. Prints queries per second
// (each SELECT counts as one) and rounds per second (eight SELECTs each).
#include <mysql.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* kQueries[] = {
    "SELECT `age_aid`,`age_bracket_discribe` FROM `info_talent_age_bracket`",
    "SELECT `skilled_id`,`skilled_areas` FROM `info_talent_skilled_area`",
    "SELECT `product_type_id`,`product_type` FROM `info_product_type`",
    "SELECT `task_stage_id`,`task_stage` FROM `info_task_stage` ORDER BY `task_stage_id` ASC",
    "SELECT `id`,`name` FROM `info_bank`",
    "SELECT `id`,`text` FROM `info_message`",
    "SELECT `task_stage_id`,`task_stage` FROM `info_sectask_stage` ORDER BY `task_stage_id` ASC",
    "SELECT `platform_id`,`platform_icon`,`platform_name` FROM `info_third_platform` ORDER BY `platform_id` ASC",
};

struct Options {
    std::string host = "127.0.0.1", user, password, db = "brovik";
    unsigned port = 3306;
    int concurrency = 8;
    double seconds = 5;
};

std::atomic<bool> g_stop{false};
std::atomic<long> g_queries{0};
std::atomic<long> g_errors{0};

void worker(const Options& o) {
    MYSQL* my = mysql_init(nullptr);
    mysql_options(my, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(my, o.host.c_str(), o.user.c_str(), o.password.c_str(), o.db.c_str(), o.port, nullptr, 0)) {
        std::fprintf(stderr, "connect: %s\n", mysql_error(my));
        g_errors++;
        mysql_close(my);
        return;
    }
    std::vector<MYSQL_STMT*> stmts;
    for (const char* q : kQueries) {
        MYSQL_STMT* st = mysql_stmt_init(my);
        if (mysql_stmt_prepare(st, q, std::strlen(q)) != 0) {
            std::fprintf(stderr, "prepare: %s\n", mysql_stmt_error(st));
            g_errors++;
            mysql_stmt_close(st);
            for (auto* s : stmts) mysql_stmt_close(s);
            mysql_close(my);
            return;
        }
        stmts.push_back(st);
    }
    char bufs[3][512];
    unsigned long lens[3];
    my_bool nulls[3];
    MYSQL_BIND out[3];
    long local = 0;
    while (!g_stop.load(std::memory_order_relaxed)) {
        for (auto* st : stmts) {
            if (mysql_stmt_execute(st) != 0 || mysql_stmt_store_result(st) != 0) {
                g_errors++;
                continue;
            }
            unsigned n = mysql_stmt_field_count(st);
            std::memset(out, 0, sizeof out);
            for (unsigned i = 0; i < n && i < 3; ++i) {
                out[i].buffer_type = MYSQL_TYPE_STRING;
                out[i].buffer = bufs[i];
                out[i].buffer_length = sizeof bufs[i];
                out[i].length = &lens[i];
                out[i].is_null = &nulls[i];
            }
            mysql_stmt_bind_result(st, out);
            int rc;
            while ((rc = mysql_stmt_fetch(st)) == 0 || rc == MYSQL_DATA_TRUNCATED) {
            }
            mysql_stmt_free_result(st);
            ++local;
        }
    }
    g_queries += local;
    for (auto* s : stmts) mysql_stmt_close(s);
    mysql_close(my);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const char* v = std::getenv("MYSQL_PORT")) o.port = static_cast<unsigned>(std::atoi(v));
    if (const char* v = std::getenv("MYSQL_USER")) o.user = v;
    if (const char* v = std::getenv("MYSQL_PASSWORD")) o.password = v;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--host") o.host = v;
        else if (k == "--port") o.port = static_cast<unsigned>(std::stoi(v));
        else if (k == "--user") o.user = v;
        else if (k == "--password") o.password = v;
        else if (k == "--db") o.db = v;
        else if (k == "--concurrency") o.concurrency = std::stoi(v);
        else if (k == "--seconds") o.seconds = std::stod(v);
        else {
            std::fprintf(stderr, "unknown option %s\n", k.c_str());
            return 2;
        }
    }
    mysql_library_init(0, nullptr, nullptr);
    std::vector<std::thread> threads;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < o.concurrency; ++i) threads.emplace_back(worker, std::cref(o));
    std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    g_stop = true;
    for (auto& t : threads) t.join();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long q = g_queries.load();
    std::printf("concurrency %d, %.1f s: %ld queries, %.0f queries/s, %.0f rounds/s, %ld errors\n", o.concurrency, secs,
                q, q / secs, q / secs / 8, g_errors.load());
    mysql_library_end();
    return g_errors.load() == 0 ? 0 : 1;
}
