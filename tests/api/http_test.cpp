// The service frame over HTTP: login check and sessions, middleware order, CORS, 404s,
// malformed and oversized requests, the served API description, and no secret in a printed
// line. Redis going away under a server is in dependencies_test.cpp, the stop signal with a
// request in flight in shutdown_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "frame/request.hpp"
#include "frame/session.hpp"
#include "harness.hpp"

using harness::Env;
using harness::raw_exchange;
using harness::k600;
using harness::kLoggedIn;
using harness::http;

// Login takes two matching parts: a session id that Redis knows, and a token that is a key inside
// that session. The test shows the pair accepted by header and by cookie, then spoils one part at
// a time.
TEST(Login, IsLoginNeedsALiveLoginEntry) {
    auto& env = Env::get();
    auto anon = http("GET", "/brovik/c/t/g/is-login");
    // A refusal is still HTTP 200. Only the code 600 in the body tells it from success, so these
    // tests compare bodies and not just statuses.
    EXPECT_EQ(anon.status, 200);
    EXPECT_EQ(anon.body, k600);
    EXPECT_EQ(anon.header("Content-Type"), "application/json");

    auto c = env.login("212340001");
    auto r = c.get("/brovik/c/t/g/is-login");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, kLoggedIn);
    EXPECT_TRUE(r.headers_named("Set-Cookie").empty());  // a request with an id gets no cookie

    c.session_as_cookie = true;  // the same session through the cookie
    EXPECT_EQ(c.get("/brovik/c/t/g/is-login").body, kLoggedIn);

    // Each row reuses the live token or session of c, so just one thing is wrong in each. The
    // third row names a session that exists and holds a login, but under a different token, so
    // finding the session is not enough.
    struct Case {
        const char* name;
        std::string session, token;
    } refused[] = {
        {"token without session id", "", c.token},
        {"session without token", c.session, ""},
        {"token of another session", env.login("212340002").session, c.token},
        {"session id unknown to Redis", harness::random_hex(16), c.token},
    };
    for (const auto& k : refused) {
        harness::Client x{k.session, k.token};
        auto res = x.get("/brovik/c/t/g/is-login");
        EXPECT_EQ(res.body, k600) << k.name;
        EXPECT_TRUE(res.headers_named("Set-Cookie").empty()) << k.name;
    }
    // The original client still gets past the login check after the refusals above. The handler's
    // answer here is a JSON null, not the 600 body.
    EXPECT_EQ(c.get("/brovik/c/t/g/get-product-photo").body, "null");
}

TEST(Login, TwoEntriesInOneSessionAreBothAccepted) {
    auto& env = Env::get();
    std::string sid = harness::random_hex(16);
    // The session is one JSON object whose keys are tokens, written straight to Redis so that both
    // entries exist before the server first reads it. Each token must be found by its own key,
    // whichever comes first.
    env.redis({"SETEX", sid, "600",
               R"({"tok-a":{"talentId":"211110001","wxOpenId":"oa","wxSessionKey":"ka"},)"
               R"("tok-b":{"talentId":"211110002","wxOpenId":"ob","wxSessionKey":"kb"}})"});
    for (const char* tok : {"tok-a", "tok-b"}) {
        harness::Client c{sid, tok};
        EXPECT_EQ(c.get("/brovik/c/t/g/is-login").body, kLoggedIn) << tok;
    }
}

TEST(Session, ReadingRenewsAndExpiryEndsTheLogin) {
    auto& env = Env::get();
    auto c = env.login("212340003");
    // Cutting the lifetime to 100 seconds makes the renewal visible: a TTL above 86000 afterwards
    // can only come from the request that follows, not from what the login left.
    env.redis({"EXPIRE", c.session, "100"});
    EXPECT_EQ(c.get("/brovik/c/t/g/is-login").body, kLoggedIn);
    // The renewal travels behind the read without being waited for: it lands at once, if
    // not always before the answer.
    long long ttl = 0;
    // TTL is -2 for a missing key and -1 for one without expiry, so neither passes as a renewal.
    EXPECT_TRUE(harness::wait_until([&] { return (ttl = std::stoll(env.redis({"TTL", c.session}))) > 86000; },
                                    std::chrono::seconds(1)))
        << "the session was not renewed: TTL " << ttl;

    // This must come after the renewal has been seen. A renewal still on its way could land behind
    // the PEXPIRE and give the session its long life back.
    env.redis({"PEXPIRE", c.session, "300"});
    // The wait asks Redis directly, because an is-login request would itself renew the session and
    // keep it from expiring.
    ASSERT_TRUE(harness::wait_until([&] { return env.redis({"EXISTS", c.session}) == "0"; }, std::chrono::seconds(5)))
        << "the session never expired";
    EXPECT_EQ(c.get("/brovik/c/t/g/is-login").body, k600);
}

TEST(Session, WritingWithoutIdCreatesOneAndSetsTheCookie) {
    auto& env = Env::get();
    // The store and the request are used inside the test process, without HTTP. Only the Redis
    // database is shared with the harness, which reads back what was written.
    frame::SessionStore store(86400);
    frame::Request r;
    r.bind_session(&store, "brovik_session");
    // Looking up a key in a request without a session id finds nothing and is no error.
    EXPECT_FALSE(r.session().contains("k1"));
    r.session().set("k1", boost::json::object{{"talentId", "2"}});
    r.session().set("k2", boost::json::object{{"talentId", "3"}});
    std::string id = r.session().id();
    ASSERT_EQ(id.size(), 32u);  // 128 random bits in hex
    auto cookies = 0;
    // The headers are walked one by one, since a lookup by name would hide a second Set-Cookie.
    for (const auto& [k, v] : r.response.headers)
        if (k == "Set-Cookie") {
            ++cookies;
            // rfind with position 0 matches only at the start, so this is a prefix test. The
            // semicolon in the prefix makes sure the cookie value ends right after the id.
            EXPECT_EQ(v.rfind("brovik_session=" + id + ";", 0), 0u) << v;
        }
    EXPECT_EQ(cookies, 1);  // the second write reuses the new id
    // The exact text shows that the second write added to the stored object instead of replacing
    // it: k1 is still there beside k2.
    EXPECT_EQ(env.redis({"GET", id}),
              R"({"k1":{"talentId":"2"},"k2":{"talentId":"3"}})");
    // The store was made with a lifetime of 86400 seconds, which leaves 400 seconds of slack for a
    // slow run.
    EXPECT_GT(std::stoll(env.redis({"TTL", id})), 86000);

    // A later request carrying the id reads both entries; the id is kept and no cookie is set.
    frame::Request next;
    next.headers = {{"brovik_session", id}};
    next.bind_session(&store, "brovik_session");
    EXPECT_TRUE(next.session().contains("k1"));
    EXPECT_TRUE(next.session().contains("k2"));
    EXPECT_TRUE(next.response.headers.empty());
}

TEST(Middleware, DuplicateVerifyRunsBeforeWxAuthAndBlocksNothing) {
    auto& env = Env::get();
    // The random query makes the URI new on every run, so a key found for it below was set by this
    // request.
    std::string uri = "/brovik/c/t/g/is-login?probe=" + harness::random_hex(4);
    // Taken before the request is sent, so the measured time is at least the age of the key. Below
    // 800 ms a key of one second must still be there.
    auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(http("GET", uri).body, k600);
    // The key is the URI with its query, followed directly by the client's address. It exists
    // although the request was refused with 600, so the duplicate check ran before the login check
    // ended the request.
    auto value = env.redis({"GET", uri + "127.0.0.1"});
    // PTTL gives -2 once the key is gone, so the upper bound below holds on a slow machine too,
    // while the lower bound is checked only within the time limit.
    long long ttl = std::stoll(env.redis({"PTTL", uri + "127.0.0.1"}));
    // The key lives one second: on a machine too busy to look within it, only its absence shows.
    if (std::chrono::steady_clock::now() - sent < std::chrono::milliseconds(800)) {
        EXPECT_EQ(value, "1");
        EXPECT_GT(ttl, 0);
    }
    EXPECT_LE(ttl, 1000);
    auto c = env.login("212340004");
    EXPECT_EQ(c.get(uri).body, kLoggedIn);  // the same URI again within the second runs again
    EXPECT_EQ(c.get(uri).body, kLoggedIn);
}

// Paths match exactly, with a trailing slash or other letter case counting as a different path. A
// known path with another method also gives 404, not 405.
TEST(Routes, UnknownPathsAndOtherMethodsAreNotFound) {
    struct Case {
        const char* method;
        const char* path;
    } cases[] = {
        {"GET", "/nope"},
        {"GET", "/brovik/c/g/nope"},
        {"POST", "/brovik/c/t/g/is-login"},
        {"GET", "/brovik/c/t/p/is-login"},
        {"GET", "/brovik/c/t/g/is-login/"},
        {"GET", "/brovik/c/t/g/IsLogin"},
        {"PUT", "/brovik/c/t/g/is-login"},
    };
    for (const auto& c : cases) {
        auto r = http(c.method, c.path);
        EXPECT_EQ(r.status, 404) << c.method << " " << c.path;
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*") << "CORS runs for every path";
    }
}

TEST(Cors, PreflightIsAnsweredByCorsAlone) {
    auto& env = Env::get();
    // The server's output grows over the whole test binary, so only the part printed after this
    // point is searched. Earlier tests have already left wxauth lines in it.
    size_t before = env.stdout_text().size();
    // The method is matched without regard to case: lower-case options is answered as a preflight
    // as well.
    for (const char* method : {"OPTIONS", "options"}) {
        auto r = http(method, "/brovik/c/t/p/withdraw", "", {{"Origin", "X"}});
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "X");
        EXPECT_EQ(r.header("Access-Control-Allow-Credentials"), "true");
        EXPECT_EQ(r.header("Access-Control-Max-Age"), "1728000");
        EXPECT_EQ(r.header("Access-Control-Allow-Methods"), "GET,PUT,POST,DELETE,PATCH,HEAD,CONNECT,OPTIONS,TRACE");
        EXPECT_EQ(r.header("Access-Control-Expose-Headers"),
                  "Content-Length,Access-Control-Allow-Origin,Access-Control-Allow-Headers,Content-Language,Expires,"
                  "Last-Modified,Pragma,FooBar");
        EXPECT_EQ(r.header("Access-Control-Allow-Headers"),
                  "Authorization,Content-Length,X-CSRF-Token,Token,session,X_Requested_With,Accept,Origin,Host,"
                  "Connection,Accept-Encoding,Accept-Language,DNT,X-CustomHeader,Keep-Alive,User-Agent,"
                  "X-Requested-With,If-Modified-Since,Cache-Control,Content-Type,Pragma");
    }
    // No other middleware ran: WxAuth prints a line on every call it sees.
    EXPECT_EQ(env.stdout_text().substr(before).find("wxauth"), std::string::npos);
}

TEST(Cors, AllowedOriginFromOriginThenReferer) {
    struct Case {
        harness::Headers headers;
        const char* origin;
    } cases[] = {
        {{}, "*"},
        {{{"Origin", "https://a.example"}, {"Referer", "https://b.example/x/y"}}, "https://a.example"},
        {{{"Referer", "https://b.example/pages/index"}}, "https://b.example/pages"},
        {{{"Referer", "https://b.example/"}}, "https://b.example"},
        {{{"Referer", "https://b.example"}}, "https:/"},  // the last slash is the second of "//"
        {{{"Referer", "ab/cdef"}}, "ab/cdef"},      // the only slash stands before position 6
        {{{"Referer", "abcdef/g"}}, "abcdef"},      // a slash at position 6 cuts
    };
    for (const auto& c : cases) {
        auto r = http("GET", "/brovik/c/t/g/is-login", "", c.headers);
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), c.origin);
    }
}

TEST(Http, MalformedAndOversizedRequestsReachNoHandler) {
    auto& env = Env::get();
    size_t before = env.stdout_text().size();
    // raw_exchange returns once the server closes the connection, and none of these requests asks
    // for that. Each check therefore also relies on the server closing after its refusal.
    std::string bad = raw_exchange(env.port(), "GARBAGE / HTTP/9\r\n\r\n");
    EXPECT_EQ(bad.rfind("HTTP/1.1 400", 0), 0u) << bad;
    // The request line is valid here, but the Host line has no colon.
    std::string bad_header = raw_exchange(env.port(), "GET /brovik/c/t/g/is-login HTTP/1.1\r\nHost x\r\n\r\n");
    EXPECT_EQ(bad_header.rfind("HTTP/1.1 400", 0), 0u) << bad_header;
    std::string huge_header = "GET /brovik/c/t/g/is-login HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(64 * 1024, 'a') + "\r\n\r\n";
    EXPECT_EQ(raw_exchange(env.port(), huge_header).rfind("HTTP/1.1 431", 0), 0u);
    // About 100 MB are declared and no body byte is sent, so the 413 has to come from the header
    // alone.
    std::string big_body = "POST /brovik/c/t/p/withdraw HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n";
    EXPECT_EQ(raw_exchange(env.port(), big_body).rfind("HTTP/1.1 413", 0), 0u);
    // The login middleware prints a line for each call it sees, so its absence shows that the
    // refusals came before the middleware.
    EXPECT_EQ(env.stdout_text().substr(before).find("wxauth"), std::string::npos);
    // The server goes on serving.
    EXPECT_EQ(http("GET", "/brovik/c/t/g/is-login").body, k600);
}

// Chunked is the one transfer coding read, and only as the last one: a request with another
// coding, or with chunked not last, is refused (400 when its length cannot be told, 501
// for a coding not implemented) and runs no handler, whatever its Content-Length says.
TEST(Http, TransferCodingsOtherThanChunkedReachNoHandler) {
    auto& env = Env::get();
    // The checks below count rows in the whole table, so it has to start empty.
    env.clean_tables();
    // The login is valid, so a refusal below is due to the framing and not to a missing login.
    auto talent = env.login("213460001");
    const std::string body = R"({"platform_id":1,"platform_nickname":"framed"})";
    // A chunk's size line is in hex: the body has 46 bytes, so it reads 2e. The chunk of size 0
    // after it ends the body.
    char size[16];
    std::snprintf(size, sizeof size, "%zx", body.size());
    const std::string chunked = std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
    // This length is right for the plain body. A server that ignored the transfer coding and went
    // by the length would find a complete, valid request and add a row, which the row count would
    // show.
    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // Connection: close makes the server end the connection after an accepted request as well;
    // otherwise raw_exchange would go on waiting for more.
    auto request = [&](const std::string& fields, const std::string& content) {
        return "POST /brovik/c/t/p/add-talent-account HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
               "brovik_session: " + talent.session + "\r\nToken: " + talent.token + "\r\nConnection: close\r\n" +
               fields + "\r\n" + content;
    };
    auto rows = [&] { return env.scalar("SELECT COUNT(*) FROM brovik_platform_account_info"); };
    struct Case {
        const char* what;
        std::string bytes;
        const char* status;
    } cases[] = {
        {"an unknown coding and a length", request("Transfer-Encoding: acc\r\n" + length, body), "400"},
        {"an unknown coding alone", request("Transfer-Encoding: acc\r\n", body), "400"},
        {"chunked not last", request("Transfer-Encoding: chunked, gzip\r\n" + length, body), "400"},
        {"chunked twice", request("Transfer-Encoding: chunked, chunked\r\n", chunked), "400"},
        {"an empty coding list", request("Transfer-Encoding: \r\n" + length, body), "400"},
        {"a coding before chunked", request("Transfer-Encoding: gzip, chunked\r\n", chunked), "501"},
        {"a coding before chunked, in two fields",
         request("Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", chunked), "501"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string answer = raw_exchange(env.port(), c.bytes);
        // "HTTP/1.1 " has nine characters and the status three, so the first twelve hold exactly
        // both.
        EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << answer.substr(0, 80);
        EXPECT_EQ(rows(), "0");
    }
    // chunked alone, in any case, is read and runs
    for (const char* coding : {"chunked", "Chunked"}) {
        std::string answer = raw_exchange(env.port(), request(std::string("Transfer-Encoding: ") + coding + "\r\n", chunked));
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer.substr(0, 80);
        EXPECT_NE(answer.find(R"({"code":0,"msg":"success","data":null})"), std::string::npos) << answer;
    }
    // One row for each of the two accepted spellings. A refused request that had run after all
    // would add a third name.
    EXPECT_EQ(env.scalar("SELECT GROUP_CONCAT(platform_nickname) FROM brovik_platform_account_info"), "framed,framed");
}

// Request line and headers at most 8 KiB; bodies at most 64 KiB on GET, HEAD, OPTIONS and
// DELETE and 1 MiB otherwise. A declared length beyond is answered 413 at once, before any
// of the body is sent.
TEST(Http, RequestSizeLimits) {
    auto& env = Env::get();
    // Builds only the head. Rows over a limit send it alone with a length one byte too big, such
    // as 65537 for 64 KiB, while rows at the limit append the full body.
    auto head_of = [](const std::string& method, const std::string& path, std::size_t length) {
        return method + " " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
               std::to_string(length) + "\r\n\r\n";
    };
    // A 404 means that the request passed the size limits and reached routing, where /nope is
    // unknown. The chunked row declares no length: its chunk size 100001 is hex for 1048577, one
    // byte over 1 MiB, so the limit must also hold for a body measured while it is read.
    struct Case {
        const char* what;
        std::string bytes;
        std::string status;
    } cases[] = {
        {"request line over 8 KiB", "GET /nope?q=" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "414"},
        {"headers over 8 KiB", "GET /nope HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(8200, 'a') + "\r\n\r\n", "431"},
        {"headers under 8 KiB", "GET /nope HTTP/1.1\r\nHost: x\r\nConnection: close\r\nX-Big: " +
                                    std::string(7000, 'a') + "\r\n\r\n", "404"},
        {"GET body over 64 KiB", head_of("GET", "/nope", 65537), "413"},
        {"HEAD body over 64 KiB", head_of("HEAD", "/nope", 65537), "413"},
        {"OPTIONS body over 64 KiB", head_of("OPTIONS", "/nope", 65537), "413"},
        {"DELETE body over 64 KiB", head_of("DELETE", "/nope", 65537), "413"},
        {"GET body of 64 KiB", head_of("GET", "/nope", 65536) + std::string(65536, 'x'), "404"},
        {"POST body over 1 MiB", head_of("POST", "/brovik/c/p/send-sms-code", 1048577), "413"},
        {"PUT body over 1 MiB", head_of("PUT", "/nope", 1048577), "413"},
        {"POST body of 1 MiB", head_of("POST", "/nope", 1048576) + std::string(1048576, 'x'), "404"},
        {"chunked POST body over 1 MiB",
         "POST /nope HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n100001\r\n" + std::string(1048577, 'x') +
             "\r\n0\r\n\r\n",
         "413"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto start = std::chrono::steady_clock::now();
        std::string answer = raw_exchange(env.port(), c.bytes);
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + c.status) << answer.substr(0, 80);
        // A server waiting for the declared but unsent body would not answer in time, so the bound
        // shows that the refusal comes from the head.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
    EXPECT_EQ(env.redis({"EXISTS", "c_user:"}), "0");
}

TEST(Packed, ApiDescriptionIsServedWhenStaticServingIsOn) {
    auto r = http("GET", "/swagger.json");
    // ASSERT stops the test here on another status, since parsing a body that is not JSON throws.
    ASSERT_EQ(r.status, 200);
    auto doc = r.json().as_object();
    EXPECT_EQ(doc.at("swagger").as_string(), "2.0");
    EXPECT_TRUE(doc.at("paths").as_object().contains("/brovik/c/t/g/is-login"));
    // The setting is read when a server starts, so turning it off takes a second server. The test
    // values hold for everything not named here.
    int off = Env::get().start_extra_server("[server]\naddress = \"127.0.0.1:0\"\nstatic_enabled = false\n", "nostatic");
    // EXPECT lets the test go on after a failure, so the extra server is still stopped below.
    EXPECT_EQ(http("GET", "/swagger.json", "", {}, off).status, 404);
    Env::get().stop_extra(off);
}

TEST(Diagnostics, NoTokenOrSessionIdIsPrintedOrLogged) {
    auto& env = Env::get();
    auto c = env.login("212340009");
    c.get("/brovik/c/t/g/is-login");
    // Read after the request, so that its lines are included. The text also holds what the server
    // printed during earlier tests in this binary.
    std::string out = env.stdout_text() + env.log_text();
    // These two finds give the absence checks below their meaning: they prove that the login check
    // and the handler did print, as an empty text would pass the others too.
    EXPECT_NE(out.find("wxauth*******"), std::string::npos);
    EXPECT_NE(out.find("islogin接口检查"), std::string::npos);
    EXPECT_EQ(out.find(c.token), std::string::npos);
    EXPECT_EQ(out.find(c.session), std::string::npos);
    // The value is the default session key that env.login stores in the login entry, so the server
    // had it at hand when it read the session.
    EXPECT_EQ(out.find("test-session-key"), std::string::npos);
}
