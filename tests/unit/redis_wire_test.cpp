// The asynchronous client encodes commands itself: what it writes must be what hiredis
// would have written, byte for byte, for any argument (empty, binary, line breaks, long).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "redis/hiredis_reply.hpp"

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
    std::string out = "left over from an earlier command";
    for (const auto& args : cases) {
        rds::encode_command(out, args);
        EXPECT_EQ(out, hiredis_encoding(args)) << args.front();
    }
}

}  // namespace
