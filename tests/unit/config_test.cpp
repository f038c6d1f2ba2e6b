// The configuration: the example file is the template of every configuration and names
// exactly the keys the reader knows, with their defaults; a missing required section or an
// unreadable file stops the server with a clear message and a non-zero status; every
// problem of a configuration is one line, and a configuration in error starts nothing.
#include <gtest/gtest.h>

#include <boost/mp11.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <fstream>
#include <set>
#include <string>
#include <type_traits>

#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <toml++/toml.h>

#include "../shell.hpp"
#include "common/config.hpp"

namespace {

using harness::read_file;
using harness::run_shell;

// SOURCE_DIR, like BUILD_DIR further down, is a string literal that the build has to define.
const std::string kExample = std::string(SOURCE_DIR) + "/config/config.example.toml";

struct TempDir {
    // The process id keeps test processes that run at the same time apart. Within one process each
    // TempDir has the same path, so only one may be alive at a time: the first to go would delete
    // the files of the other.
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("config_test_" + std::to_string(::getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() {
        // The overload with an error code does not report a failed removal by throwing; an
        // exception leaving a destructor would end the whole test program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string write(const std::string& name, const std::string& text) const {
        auto p = (path / name).string();
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the path is handed to a server. An existing file of that name is replaced.
        std::ofstream(p) << text;
        return p;
    }
};

}  // namespace

TEST(Config, ExampleNamesEveryKeyWithItsDefault) {
    std::set<std::string> in_example;
    auto root = toml::parse(read_file(kExample));
    root.for_each([&](const toml::key& section, auto& node) {
        const toml::table* t = node.as_table();
        // ASSERT leaves only this lambda, not the test: a top-level key that is no table is
        // reported and the other sections are still visited.
        ASSERT_TRUE(t) << section;
        // Collects names in the form that keys() uses. Tables are passed over here and added by
        // the loop below under their own prefix: port in [database.default] becomes
        // database.default.port, and workers in [server] becomes server.workers. Two levels are
        // read; a table nested deeper would go unnoticed.
        auto add = [&](const std::string& prefix, const toml::table& tab) {
            for (const auto& [k, v] : tab) {
                if (v.is_table()) continue;
                in_example.insert(prefix + "." + std::string(k.str()));
            }
        };
        add(std::string(section.str()), *t);
        for (const auto& [k, v] : *t)
            if (auto sub = v.as_table()) add(std::string(section.str()) + "." + std::string(k.str()), *sub);
    });
    auto known = common::Config::keys();
    // Comparing whole sets fails in both directions: for a key the reader knows and the example
    // leaves out, and for one the example has and the reader does not know.
    EXPECT_EQ(in_example, std::set<std::string>(known.begin(), known.end()));

    // The example's values are the reader's defaults, member by member.
    const common::Config example = common::Config::parse(read_file(kExample)), defaults;
    using boost::describe::describe_members, boost::describe::mod_public;
    // The outer loop goes over the sections of Config, the inner one over the members of each,
    // both taken from Boost.Describe. A member added to a described struct is compared without a
    // change here; one left out of its description is not seen by this test.
    boost::mp11::mp_for_each<describe_members<common::Config, mod_public>>([&](auto S) {
        using Section = std::remove_cvref_t<decltype(defaults.*S.pointer)>;
        boost::mp11::mp_for_each<describe_members<Section, mod_public>>([&](auto D) {
            EXPECT_EQ(example.*S.pointer.*D.pointer, defaults.*S.pointer.*D.pointer) << S.name << "." << D.name;
        });
    });
}

namespace {

// Every problem of a configuration is one line naming the key, the value and what is
// wanted; each row below is a configuration that once started a server that did something
// else than asked (or nothing at all), or one rule of the check.
struct Row {
    const char* what;
    std::string toml;  // sections and keys; [database.default] and [redis.default] are added when absent
    // Looked for as a part of the output, so a row may give just the start of a line. A row that
    // ends in a newline also says that nothing follows, as for the unknown key without a
    // suggestion. The prefix "error:" decides how the tests treat the row; a text without it
    // counts as a warning, even when it is taken from the middle of one.
    std::string line;  // a line the check prints ("" = none: the configuration holds)
};

// Adds the two required sections so that a row fails for its own problem and not for a missing
// section. They go at the end, which leaves a key such as workers = 4 outside any section.
std::string with_required(const std::string& toml) {
    std::string out = toml;
    // The search leaves out the closing bracket on purpose: a row with a bare [database] counts as
    // having the section, and that is how the rows for a missing section keep it missing. A row
    // that has [database.default] must not get it twice, since TOML refuses a table defined again.
    if (toml.find("[database") == std::string::npos) out += "\n[database.default]\n";
    if (toml.find("[redis") == std::string::npos) out += "\n[redis.default]\n";
    return out;
}

const std::vector<Row>& rows() {
    // Built at the first call and shared by the test of check_config and the test of the server
    // program, so a row added here is run through both if its line is an error.
    static const std::vector<Row> r = {
        {"address without a port", "[server]\naddress = \"127.0.0.1\"\n",
         "error: server.address = \"127.0.0.1\": wanted host:port with a port from 1 to 65535"},
        {"admin address without a port", "[admin]\naddress = \"127.0.0.1\"\n",
         "error: admin.address = \"127.0.0.1\": wanted host:port"},
        {"admin address a bare port", "[admin]\naddress = \"29199\"\n", "error: admin.address = \"29199\": wanted host:port"},
        {"port beyond 65535", "[server]\naddress = \"127.0.0.1:70000\"\n",
         "error: server.address = \"127.0.0.1:70000\": wanted host:port with a port from 1 to 65535"},
        {"port not a number", "[server]\naddress = \"127.0.0.1:abc\"\n", "error: server.address = \"127.0.0.1:abc\""},
        {"port 0", "[server]\naddress = \"127.0.0.1:0\"\n", "error: server.address = \"127.0.0.1:0\""},
        {"host a name", "[server]\naddress = \"localhost:8199\"\n", "error: server.address = \"localhost:8199\""},
        {"IPv6 in brackets", "[server]\naddress = \"[::1]:8199\"\n", ""},
        {"quoted database port", "[database.default]\nport = \"59545\"\n[redis.default]\n",
         "error: database.default.port = \"59545\": wanted a port from 1 to 65535, without quotes"},
        {"database port out of range", "[database.default]\nport = 0\n[redis.default]\n",
         "error: database.default.port = 0: wanted a port from 1 to 65535"},
        {"quoted limit", "[sms]\nmax_per_number_per_day = \"3\"\n",
         "error: sms.max_per_number_per_day = \"3\": wanted an integer of 0 or more, without quotes"},
        {"unknown level", "[logger]\nlevel = \"infos\"\n",
         "error: logger.level = \"infos\": wanted one of trace, debug, info, warn, error, critical, off"},
        {"misspelt key", "[sms]\nmax_per_adress_per_hour = 30\n",
         "error: sms.max_per_adress_per_hour = 30: unknown key; did you mean max_per_address_per_hour?"},
        {"unknown key far from every key", "[server]\ncolour = \"blue\"\n", "error: server.colour = \"blue\": unknown key\n"},
        {"unknown section", "[databse]\nport = 1\n", "error: [databse]: unknown section; did you mean [database.default]?"},
        {"other database group", "[database.default]\n[database.reports]\n[redis.default]\n",
         "error: [database.reports]: unknown section; wanted [database.default]"},
        {"key outside a section", "workers = 4\n", "error: workers = 4: a key outside any section"},
        {"admin on every interface", "[admin]\naddress = \"0.0.0.0:9199\"\n",
         "error: admin.address = \"0.0.0.0:9199\": wanted a local address"},
        {"admin on every IPv6 interface", "[admin]\naddress = \"[::]:9199\"\n", "error: admin.address = \"[::]:9199\""},
        {"admin public when allowed", "[admin]\naddress = \"0.0.0.0:9199\"\nallow_public = true\n", ""},
        {"admin on the public address", "[server]\naddress = \"127.0.0.1:8199\"\n[admin]\naddress = \"127.0.0.1:8199\"\n",
         "error: admin.address = \"127.0.0.1:8199\": wanted an address other than server.address"},
        {"no admin listener", "[admin]\naddress = \"\"\n", ""},
        {"number where text", "[miniapp]\nappid = 123\n", "error: miniapp.appid = 123: wanted a text, in quotes"},
        {"list where a value", "[server]\nworkers = [1, 2]\n",
         "error: server.workers = [ 1, 2 ]: wanted an integer of at least 1, not a list"},
        {"quoted bool", "[server]\nstatic_enabled = \"true\"\n",
         "error: server.static_enabled = \"true\": wanted true or false, without quotes"},
        {"fraction", "[server]\nworkers = 1.5\n", "error: server.workers = 1.5: wanted an integer of at least 1"},
        {"no workers", "[server]\nworkers = 0\n", "error: server.workers = 0: wanted an integer of at least 1"},
        {"no time-out", "[server]\nread_timeout_seconds = 0\n",
         "error: server.read_timeout_seconds = 0: wanted an integer of at least 1"},
        {"no pool", "[database.default]\npool_size = 0\n[redis.default]\n",
         "error: database.default.pool_size = 0: wanted an integer of at least 1"},
        {"negative size", "[server]\nmax_body_bytes = -1\n", "error: server.max_body_bytes = -1: wanted an integer of at least 1"},
        {"beyond an int", "[server]\nworkers = 3000000000\n", "error: server.workers = 3000000000: wanted an integer of at least 1"},
        {"a secret is never printed", "[database.default]\npassword = 5\n[redis.default]\n",
         "error: database.default.password = (hidden): wanted a text, in quotes"},
        {"no redis", "[database.default]\n[redis]\n", "error: section [redis.default] is missing"},
        {"no database", "[redis.default]\n[database]\n", "error: section [database.default] is missing"},
        {"not TOML", "[server\n", "error: not a TOML file"},
        {"sentinel without a port", "[redis.default]\nsentinels = [\"10.0.0.1\"]\n[database.default]\n",
         "error: redis.default.sentinels = \"10.0.0.1\": wanted host:port"},
        {"sentinel port 0", "[redis.default]\nsentinels = [\"10.0.0.1:0\"]\n[database.default]\n",
         "error: redis.default.sentinels = \"10.0.0.1:0\""},
        {"sentinels not texts", "[redis.default]\nsentinels = [26379]\n[database.default]\n",
         "error: redis.default.sentinels = [ 26379 ]: wanted a list of texts"},
        {"sentinels without a name", "[redis.default]\nsentinels = [\"10.0.0.1:26379\"]\nmaster_name = \"\"\n[database.default]\n",
         "error: redis.default.master_name = \"\": wanted the name the Sentinels monitor"},
        {"WeChat Pay without its key file",
         "[miniapp]\nappid = \"a\"\nmchid = \"m\"\nmchCertificateSerialNumber = \"s\"\nmchAPIv3Key = \"k\"\n"
         "[wxpay]\nnotify_url = \"https://x.invalid/n\"\nprivate_key_file = \"/nonexistent/key.pem\"\n",
         "error: wxpay.private_key_file = \"/nonexistent/key.pem\": wanted a readable PEM file"},
        {"no WeChat credentials", "",
         "warning: miniapp.appid, miniapp.appsecret missing: the WeChat sign-ins (login, sms-login) and the share code "
         "(get-qrcode) will fail"},
        {"no SMS gateway", "[sms]\ngateway = \"https://sms.invalid\"\n",
         "warning: sms.app_key, sms.app_secret, sms.sender, sms.template_id missing: sending sign-in codes (send-sms-code) "
         "will fail"},
        {"no Kuaidi100", "", "warning: kuaidi100.endpoint, kuaidi100.key, kuaidi100.customer missing: the express tracking"},
        {"no Kuaishou", "", "warning: kuaishou.app_id, kuaishou.app_secret, kuaishou.sign_secret"},
        {"no WeChat Pay", "[wxpay]\nprivate_key_file = \"/nonexistent/key.pem\"\n",
         "wxpay.private_key_file = \"/nonexistent/key.pem\" (unreadable) missing: the WeChat Pay prepay (wxpay/pay) will "
         "fail"},
    };
    return r;
}

// Each line gets its newline, the last one too, which the rows that match up to the end of a line
// rely on.
std::string all_lines(const common::ConfigCheck& c) {
    std::string out;
    for (const auto& l : c.errors) out += l + "\n";
    for (const auto& l : c.warnings) out += l + "\n";
    return out;
}

}  // namespace

TEST(Config, EveryProblemIsOneLineWithKeyValueAndWhatIsWanted) {
    for (const auto& row : rows()) {
        auto check = common::check_config(with_required(row.toml));
        const std::string out = all_lines(check);
        // Only errors are ruled out: these small configurations have no credentials, so warnings
        // are expected and allowed.
        if (row.line.empty()) {
            EXPECT_TRUE(check.errors.empty()) << row.what << ":\n" << out;
            continue;
        }
        EXPECT_NE(out.find(row.line), std::string::npos) << row.what << ":\n" << out;
        // rfind with position 0 looks at the start of the text alone, so this asks whether the
        // line begins with "error:".
        const bool error = row.line.rfind("error:", 0) == 0;
        // the row's problem is the only error (a warning row has none)
        EXPECT_EQ(check.errors.size(), error ? 1u : 0u) << row.what << ":\n" << out;
        // check_config collects the problems and returns; parse is the strict way in and has to
        // throw for the same text.
        if (error) {
            EXPECT_THROW((void)common::Config::parse(with_required(row.toml)), std::runtime_error) << row.what;
        }
    }
    // a key in error keeps its default; the others are read
    auto c = common::check_config(with_required("[server]\nworkers = 0\nio_threads = 3\n"));
    // The refused 0 must not reach the result: workers is compared with a freshly made
    // ServerConfig, so the test holds whatever the default is.
    EXPECT_EQ(c.config.server.workers, common::ServerConfig{}.workers);
    EXPECT_EQ(c.config.server.io_threads, 3);
    // The brackets of an IPv6 address stay part of the stored text.
    EXPECT_EQ(common::Config::parse(with_required("[server]\naddress = \"[::1]:8199\"\n")).server.address, "[::1]:8199");
}

// The same configurations given to the server: with an error it ends with status 1 and the
// line on standard error before anything starts (not even its log, which comes before the
// listeners); --check-config prints the lines, or "configuration ok".
TEST(Config, ServerRefusesAConfigurationInErrorBeforeItStarts) {
    TempDir dir;
    const std::string server = std::string(BUILD_DIR) + "/talent-server";
    int n = 0;
    for (const auto& row : rows()) {
        // Rows without an error are left out, since the server would accept them and go on to
        // start.
        if (row.line.rfind("error:", 0) != 0) continue;
        // Each run gets a working directory of its own. The check for logs below is about a
        // relative directory, and one left by an earlier row would make it fail for the wrong row.
        const std::string cwd = (dir.path / ("run" + std::to_string(++n))).string();
        std::filesystem::create_directories(cwd);
        const std::string file = dir.write("row" + std::to_string(n) + ".toml", with_required(row.toml));
        auto [status, out] = run_shell("cd '" + cwd + "' && " + server + " --config " + file);
        EXPECT_EQ(status, 1) << row.what << ": " << out;
        EXPECT_NE(out.find(row.line), std::string::npos) << row.what << ": " << out;
        EXPECT_FALSE(std::filesystem::exists(cwd + "/logs")) << row.what << ": the server went on starting";
        // Started without the cd, and after the look for logs, so it cannot disturb that check.
        auto [cstatus, cout] = run_shell(server + " --check-config --config " + file);
        EXPECT_EQ(cstatus, 1) << row.what << ": " << cout;
        EXPECT_NE(cout.find(row.line), std::string::npos) << row.what << ": " << cout;
        // The lines of the problems and the approval exclude each other, so a script may rely on
        // either the text or the status.
        EXPECT_EQ(cout.find("configuration ok"), std::string::npos) << row.what;
    }
}

TEST(Config, CheckConfigWarningsAndStrict) {
    TempDir dir;
    const std::string server = std::string(BUILD_DIR) + "/talent-server --check-config --config ";
    // a merchant key that parses
    const std::string key = (dir.path / "key.pem").string();
    {
        // A real key is made for each run because the check reads the file's content, not just its
        // presence: the last case below has a readable file that is no key and expects an error.
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> k(EVP_RSA_gen(2048), EVP_PKEY_free);
        ASSERT_TRUE(k);
        FILE* f = std::fopen(key.c_str(), "w");
        ASSERT_TRUE(f);
        // Without a cipher the key is written unencrypted, so reading it asks for no passphrase.
        PEM_write_PrivateKey(f, k.get(), nullptr, nullptr, 0, nullptr, nullptr);
        // Closing flushes the buffered text; the server, a process of its own, could otherwise
        // read an incomplete file.
        std::fclose(f);
    }
    // Sets what the check would otherwise warn about. The order matters: the last case cuts this
    // text at [wxpay] and takes it up again at [sms] to exchange the section between them, so the
    // two must stay neighbours, in this order.
    const std::string full =
        "[miniapp]\nappid = \"wx1\"\nappsecret = \"s\"\nmchid = \"m\"\nmchCertificateSerialNumber = \"S\"\n"
        "mchAPIv3Key = \"0123456789abcdef0123456789abcdef\"\n"
        "[wxpay]\nnotify_url = \"https://x.invalid/n\"\nprivate_key_file = \"" + key + "\"\n"
        "[sms]\ngateway = \"https://sms.invalid\"\napp_key = \"k\"\napp_secret = \"s\"\nsender = \"c\"\ntemplate_id = \"t\"\n"
        "[kuaidi100]\nendpoint = \"https://kd.invalid/poll/query.do\"\nkey = \"k\"\ncustomer = \"c\"\n"
        "[kuaishou]\napp_id = \"ks1\"\napp_secret = \"s\"\nsign_secret = \"g\"\nopen_base = \"https://o.invalid\"\n"
        "shop_base = \"https://s.invalid\"\nauth_base = \"https://a.invalid\"\nredirect_uri = \"https://r.invalid/k\"\n";
    struct Case {
        const char* what;
        // args is put straight after the file name, so a value that is not empty has to begin with
        // a space.
        std::string toml, args;
        int status;
        std::vector<std::string> lines;  // printed
        // Needed because a status of 0 does not tell a configuration without warnings from one
        // with them: both print "configuration ok" unless --strict is given.
        std::vector<std::string> absent;  // not printed
    } cases[] = {
        {"everything set", full, "", 0, {"configuration ok"}, {"warning", "error"}},
        {"everything set, strict", full, " --strict", 0, {"configuration ok"}, {"warning"}},
        {"no credentials: warnings", "", "", 0,
         {"warning: miniapp.appid, miniapp.appsecret missing", "warning: kuaidi100.endpoint", "configuration ok"}, {"error"}},
        {"no credentials, strict: the warnings fail", "", " --strict", 1, {"warning: miniapp.appid"}, {"configuration ok"}},
        {"a key file that is no key", full.substr(0, full.find("[wxpay]")) + "[wxpay]\nnotify_url = \"https://x.invalid/n\"\n"
                                      "private_key_file = \"" + dir.write("nokey.pem", "not a key\n") + "\"\n" +
                                      full.substr(full.find("[sms]")),
         "", 1, {"error: wxpay.private_key_file = \"" + (dir.path / "nokey.pem").string() + "\": wanted an RSA private key in PEM"},
         {"configuration ok"}},
    };
    for (const auto& c : cases) {
        // The same file is overwritten for each case; the runs follow one another, so none sees
        // the text of the next.
        const std::string file = dir.write("c.toml", with_required(c.toml));
        // The command ends in "--config ", so the file name completes it.
        auto [status, out] = run_shell(server + file + c.args);
        EXPECT_EQ(status, c.status) << c.what << ": " << out;
        for (const auto& l : c.lines) EXPECT_NE(out.find(l), std::string::npos) << c.what << ": " << l << "\n" << out;
        for (const auto& l : c.absent) EXPECT_EQ(out.find(l), std::string::npos) << c.what << ": " << l << "\n" << out;
    }
    // Status 2 stands for a wrong command line, while 1 stands for a configuration that is
    // refused.
    auto [status, out] = run_shell(std::string(BUILD_DIR) + "/talent-server --strict");
    EXPECT_EQ(status, 2) << out;  // --strict only with --check-config
}

// The first argument is the service's own limit. A positive one wins, then a positive max_waiting,
// and last a quarter of the workers, rounded down but at least 1.
TEST(Config, WaitingLimitIsTheServicesOwnElseTheDefaultElseAQuarterOfTheWorkers) {
    common::ServerConfig server;
    common::OutboundConfig out;
    // 64 / 4 = 16 and 16 / 4 = 4 come out even; 7 / 4 is cut to 1; 1 / 4 would be 0 and is raised
    // to 1, so that a server with a single worker still has a limit above zero.
    for (auto [workers, limit] : {std::pair{64, 16}, std::pair{16, 4}, std::pair{7, 1}, std::pair{1, 1}}) {
        server.workers = workers;
        EXPECT_EQ(out.waiting_limit(0, server), limit) << workers;
    }
    out.max_waiting = 9;
    EXPECT_EQ(out.waiting_limit(0, server), 9);
    // A negative limit counts as not set, just like 0.
    EXPECT_EQ(out.waiting_limit(-1, server), 9);
    EXPECT_EQ(out.waiting_limit(3, server), 3);
}

// These texts are given as they are, without with_required, which would add the very section whose
// absence is tested. The file none.toml is not written, so that case reaches the failure to read.
// The last case fails on its argument and gives status 2 and the usage text.
TEST(Config, ServerStopsWithAClearMessage) {
    TempDir dir;
    const std::string server = std::string(BUILD_DIR) + "/talent-server";
    struct Case {
        std::string what, args;
        int status;
        std::string message;
    } cases[] = {
        {"no [redis.default]", "--config " + dir.write("a.toml", "[database.default]\nport = 1\n"), 1,
         "section [redis.default] is missing"},
        {"no [database.default]", "--config " + dir.write("b.toml", "[redis.default]\nport = 1\n"), 1,
         "section [database.default] is missing"},
        {"not TOML", "--config " + dir.write("c.toml", "[server\n"), 1, "error: not a TOML file"},
        {"no file", "--config " + (dir.path / "none.toml").string(), 1, "cannot read"},
        {"unknown argument", "--verbose", 2, "usage:"},
    };
    for (const auto& c : cases) {
        auto [status, out] = run_shell(server + " " + c.args);
        EXPECT_EQ(status, c.status) << c.what << ": " << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
    }
}

TEST(Config, MadeFromTheExample) {
    TempDir dir;
    const std::string make = std::string(SOURCE_DIR) + "/scripts/make-config ";
    // The script takes the file of changes, lays it over the example and prints the result. Only
    // two keys are named here; the others have to come from the example.
    auto over = dir.write("over.toml", "[server]\naddress = \"127.0.0.1:1\"\n[database.default]\nname = \"x\"\n");
    auto [status, text] = run_shell(make + over);
    // ASSERT, because after a failure text would hold a message instead of a configuration and
    // parsing it would hide the cause.
    ASSERT_EQ(status, 0) << text;
    // parse throws on any error, so this line alone shows that the merged text is a valid
    // configuration.
    auto c = common::Config::parse(text);
    EXPECT_EQ(c.server.address, "127.0.0.1:1");
    EXPECT_EQ(c.database.name, "x");
    // Comparing with the reader's default is enough, since ExampleNamesEveryKeyWithItsDefault
    // holds the two equal.
    EXPECT_EQ(c.database.pool_size, common::DatabaseConfig{}.pool_size);  // the example's value

    // a key the example does not have is refused, so no configuration carries a stray key
    auto [bad, msg] = run_shell(make + dir.write("bad.toml", "[server]\nadress = \"x\"\n"));
    EXPECT_EQ(bad, 2);
    // The message names the key with its section, so the stray line can be found.
    EXPECT_NE(msg.find("server.adress"), std::string::npos) << msg;
}

TEST(Config, SentinelsAreRead) {
    // parse refuses a text without [database.default], so both texts below need this section
    // although they test only redis.
    const std::string db = "[database.default]\nport = 3307\n";
    auto c = common::Config::parse(db + "[redis.default]\nsentinels = [\"10.0.0.1:26379\", \"[::1]:26380\"]\n"
                                        "master_name = \"cache\"\n");
    // The entries keep their order and their text, brackets and port included; they are not split
    // into host and port here.
    EXPECT_EQ(c.redis.sentinels, (std::vector<std::string>{"10.0.0.1:26379", "[::1]:26380"}));
    EXPECT_EQ(c.redis.master_name, "cache");
    EXPECT_TRUE(common::Config::parse(db + "[redis.default]\n").redis.sentinels.empty());  // a fixed address
}
