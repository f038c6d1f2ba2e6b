// Sign-in's pure parts: the login token.
#include <gtest/gtest.h>

#include "app/signin/login.hpp"

namespace {

TEST(LoginToken, Md5HexOfOpenIdAndSessionKey) {
    // md5("") and md5("abc") split between open id and session key
    EXPECT_EQ(signin::LoginToken("", ""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(signin::LoginToken("a", "bc"), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
