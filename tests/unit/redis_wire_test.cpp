// The Redis clients encode their commands themselves: what they write must be what hiredis
// would have written, byte for byte, for any argument (empty, binary, line breaks, long).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <hiredis/hiredis.h>

#include "redis/redis.hpp"

namespace {

std::string hiredis_encoding(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (const auto& a : args) {
        argv.push_back(a.data());
        lens.push_back(a.size());
    }
    char* out = nullptr;
    long long n = redisFormatCommandArgv(&out, static_cast<int>(args.size()), argv.data(), lens.data());
    std::string s(out, static_cast<std::size_t>(n));
    redisFreeCommand(out);
    return s;
}

TEST(RedisWire, CommandsAreEncodedAsHiredisEncodesThem) {
    const std::vector<std::vector<std::string>> cases = {
        {"GET", "0123456789abcdef0123456789abcdef"},
        {"EXPIRE", "id", "1800"},
        {"SETEX", "/brovik/c/t/g/is-login?x=1\r\n127.0.0.1", "1", "1"},
        {"SET", "", std::string("a\0b", 3)},
        {"SET", "k", std::string(100000, 'v')},
        {"PING"},
    };
    rds::Commands all;
    std::string expected_all;
    for (const auto& args : cases) {
        rds::Commands one;
        one.add(args);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one.wire(0), hiredis_encoding(args)) << args.front();
        EXPECT_EQ(one.name(0), args.front());
        all.add(args);
        expected_all += hiredis_encoding(args);
    }
    // Commands added one after another, and appended to others, keep their bounds.
    rds::Commands joined{"PING"};
    joined.append(all);
    ASSERT_EQ(joined.size(), cases.size() + 1);
    EXPECT_EQ(joined.wire(0), hiredis_encoding({"PING"}));
    std::string rest;
    for (std::size_t i = 1; i < joined.size(); ++i) {
        rest += joined.wire(i);
        EXPECT_EQ(joined.name(i), cases[i - 1].front());
    }
    EXPECT_EQ(rest, expected_all);
}

}  // namespace
