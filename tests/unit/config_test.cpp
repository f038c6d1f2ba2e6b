// The configuration: the example file is the template of every configuration and names
// exactly the keys the reader knows, with their defaults; a missing required section or an
// unreadable file stops the server with a clear message and a non-zero status.
#include <gtest/gtest.h>

#include <boost/mp11.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <type_traits>

#include <unistd.h>

#include <toml++/toml.h>

#include "../shell.hpp"
#include "common/config.hpp"

namespace {

using harness::read_file;
using harness::run_shell;

const std::string kExample = std::string(SOURCE_DIR) + "/config/config.example.toml";

struct TempDir {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("config_test_" + std::to_string(::getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string write(const std::string& name, const std::string& text) const {
        auto p = (path / name).string();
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
        ASSERT_TRUE(t) << section;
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
    EXPECT_EQ(in_example, std::set<std::string>(known.begin(), known.end()));

    // The example's values are the reader's defaults, member by member.
    const common::Config example = common::Config::parse(read_file(kExample)), defaults;
    using boost::describe::describe_members, boost::describe::mod_public;
    boost::mp11::mp_for_each<describe_members<common::Config, mod_public>>([&](auto S) {
        using Section = std::remove_cvref_t<decltype(defaults.*S.pointer)>;
        boost::mp11::mp_for_each<describe_members<Section, mod_public>>([&](auto D) {
            EXPECT_EQ(example.*S.pointer.*D.pointer, defaults.*S.pointer.*D.pointer) << S.name << "." << D.name;
        });
    });
}

TEST(Config, RequiredSectionsAndValues) {
    const std::string db = "[database.default]\nport = 3307\npool_size = 0\n";
    const std::string redis = "[redis.default]\ndb = 3\n";
    auto c = common::Config::parse(db + redis + "[server]\nworkers = 0\nmax_body_bytes = -1\n");
    EXPECT_EQ(c.database.port, 3307);
    EXPECT_EQ(c.database.pool_size, 1);  // at least one connection
    EXPECT_EQ(c.redis.db, 3);
    EXPECT_EQ(c.server.workers, 1);
    EXPECT_EQ(c.server.max_body_bytes, common::ServerConfig{}.max_body_bytes);  // sizes only take positive values
    for (const auto& [text, missing] : {std::pair{redis, "[database.default]"}, std::pair{db, "[redis.default]"}}) {
        try {
            (void)common::Config::parse(text);
            ADD_FAILURE() << "no error without " << missing;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW((void)common::Config::parse("[database.default\n"), std::runtime_error);
    EXPECT_THROW((void)common::Config::load("/nonexistent/config.toml"), std::runtime_error);
}

TEST(Config, WaitingLimitIsTheServicesOwnElseTheDefaultElseAQuarterOfTheWorkers) {
    common::ServerConfig server;
    common::OutboundConfig out;
    for (auto [workers, limit] : {std::pair{64, 16}, std::pair{16, 4}, std::pair{7, 1}, std::pair{1, 1}}) {
        server.workers = workers;
        EXPECT_EQ(out.waiting_limit(0, server), limit) << workers;
    }
    out.max_waiting = 9;
    EXPECT_EQ(out.waiting_limit(0, server), 9);
    EXPECT_EQ(out.waiting_limit(-1, server), 9);
    EXPECT_EQ(out.waiting_limit(3, server), 3);
}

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
        {"not TOML", "--config " + dir.write("c.toml", "[server\n"), 1, "configuration:"},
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
    auto over = dir.write("over.toml", "[server]\naddress = \"127.0.0.1:1\"\n[database.default]\nname = \"x\"\n");
    auto [status, text] = run_shell(make + over);
    ASSERT_EQ(status, 0) << text;
    auto c = common::Config::parse(text);
    EXPECT_EQ(c.server.address, "127.0.0.1:1");
    EXPECT_EQ(c.database.name, "x");
    EXPECT_EQ(c.database.pool_size, common::DatabaseConfig{}.pool_size);  // the example's value

    // a key the example does not have is refused, so no configuration carries a stray key
    auto [bad, msg] = run_shell(make + dir.write("bad.toml", "[server]\nadress = \"x\"\n"));
    EXPECT_EQ(bad, 2);
    EXPECT_NE(msg.find("server.adress"), std::string::npos) << msg;
}

TEST(Config, SentinelsAreReadAndChecked) {
    const std::string db = "[database.default]\nport = 3307\n";
    auto c = common::Config::parse(db + "[redis.default]\nsentinels = [\"10.0.0.1:26379\", \"[::1]:26380\"]\n"
                                        "master_name = \"cache\"\n");
    EXPECT_EQ(c.redis.sentinels, (std::vector<std::string>{"10.0.0.1:26379", "[::1]:26380"}));
    EXPECT_EQ(c.redis.master_name, "cache");
    EXPECT_TRUE(common::Config::parse(db + "[redis.default]\n").redis.sentinels.empty());  // a fixed address
    // A typing error stops the start with a message naming it, rather than a Redis never found.
    for (const auto& [redis, message] :
         {std::pair<std::string, std::string>{"sentinels = [\"10.0.0.1\"]", "\"10.0.0.1\" is not host:port"},
          {"sentinels = [\"10.0.0.1:0\"]", "\"10.0.0.1:0\" is not host:port"},
          {"sentinels = [\"10.0.0.1:26379x\"]", "is not host:port"},
          {"sentinels = [26379]", "sentinels must be a list of texts"},
          {"sentinels = [\"10.0.0.1:26379\"]\nmaster_name = \"\"", "master_name is empty"}}) {
        try {
            (void)common::Config::parse(db + "[redis.default]\n" + redis + "\n");
            ADD_FAILURE() << "accepted: " << redis;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}
