// Pure pieces of the service frame: method paths, session ids and sessions, the login a
// request carries, envelopes, request lookups, the error handler, the router and CORS.
#include <gtest/gtest.h>

#include "common/config.hpp"
#include "common/datetime.hpp"
#include "common/json.hpp"
#include "frame/request.hpp"
#include "frame/router.hpp"
#include "frame/session.hpp"
#include "redis/redis.hpp"
#include "routes/bind.hpp"
#include "middleware/middleware.hpp"
#include "sample_record.hpp"

using unit_records::Sample;

// Runs the request-side code in one process: each test fills a frame::Request or Session by hand,
// passes it to a parser, a response writer, a middleware or the router, and reads the outcome.
// Input and answer share one object, because the response is a member of the request, so most
// checks look at r.response after the call. Where a test is a table, the case name is streamed
// into the checks to tell which row failed. Session contents come from a reply built in the test
// and handed to preload.
TEST(MethodPath, MadeFromTheName) {
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {
        {"GetProjectList", "get-project-list"},
        {"IsLogin", "is-login"},
        {"HasUnReadMessage", "has-un-read-message"},
        {"QuerySalesFor30Days", "query-sales-for30-days"},
        {"QuerySalesFor90Days", "query-sales-for90-days"},
        {"GetUnsubmitTaskScript", "get-unsubmit-task-script"},
        {"Login", "login"},
        {"getX", "get-x"},
    };
    // Upper-case letters after the first character open a new word, and digits do not:
    // "QuerySalesFor30Days" gives "for30-days", with no hyphen before 30.
    for (const auto& c : cases) EXPECT_EQ(frame::method_path(c.name), c.path) << c.name;
}

TEST(Session, OnlyIdsOfTheServersFormAreAccepted) {
    EXPECT_TRUE(frame::valid_session_id(std::string(16, 'a')));
    // 16 and 128 are the shortest and longest lengths taken; 15 and 129 are refused below.
    EXPECT_TRUE(frame::valid_session_id(std::string(128, 'Z')));
    EXPECT_TRUE(frame::valid_session_id("0123456789abcdef-ABC"));
    EXPECT_TRUE(frame::valid_session_id(frame::SessionStore::new_id()));
    // "c_user:13800000001" has 18 characters, so its length passes and its underscore and colon
    // are what refuse it. The NUL case gives its length, 16, explicitly, since a plain literal
    // would end at the NUL and fail for being too short instead.
    for (std::string bad : {std::string(15, 'a'), std::string(129, 'a'), std::string("c_user:13800000001"),
                            std::string("wx_access_token"), std::string("abcdefghijklmnop "),
                            std::string("abcdefghijklmnop\n"), std::string("abcdefghijklmno\0", 16), std::string()})
        EXPECT_FALSE(frame::valid_session_id(bad)) << bad;
    // a request naming another key has no session id
    frame::SessionStore store(86400);
    frame::Request r;
    r.headers = {{"brovik_session", "wx_access_token"}};
    // The id is looked up in the header of this name. A value of the wrong form leaves the id
    // empty instead of being taken over.
    r.bind_session(&store, "brovik_session");
    EXPECT_EQ(r.session().id(), "");
}

TEST(Login, EachMissingPartHasItsText) {
    // Login is given the addresses of these values, so they are named locals that outlive the
    // table.
    const boost::json::value found = boost::json::object{{"talentId", "t1"}, {"wxOpenId", "o1"}};
    const boost::json::value partial = boost::json::object{{"wxOpenId", "o1"}};
    const boost::json::value text = "not a map";
    struct Case {
        const char* name;
        frame::Login login;
        // Follows whether an entry was found, not what it holds: an entry that is not a map still
        // counts as signed in, and the fault shows up when a part is asked for.
        bool signed_in;
        const char* talent;  // value or failure text
        const char* open_id;
    } cases[] = {
        {"no token", frame::Login(), false, "not found info by token", "not found info by token"},
        {"no entry", frame::Login("tok", nullptr), false, "info in session not found", "info in session not found"},
        {"not a map", frame::Login("tok", &text), true, "info in session is not a map", "info in session is not a map"},
        {"no talent id", frame::Login("tok", &partial), true, "session map not contains key talentId", "o1"},
        {"found", frame::Login("tok", &found), true, "t1", "o1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.login.signed_in(), c.signed_in) << c.name;
        auto t = c.login.talent_id();
        // One column serves both outcomes: the value when the lookup succeeded, otherwise its
        // error text.
        EXPECT_EQ(t.ok() ? *t : t.error().message, c.talent) << c.name;
        auto o = c.login.open_id();
        EXPECT_EQ(o.ok() ? *o : o.error().message, c.open_id) << c.name;
    }
}

TEST(Envelope, ApiCodesOtherThanOneBecomeZero) {
    struct Case {
        const char* name;
        app::Result<> result;
        const char* body;
    } cases[] = {
        {"success", app::Result<>(1, "ok", boost::json::array{1}), R"({"code":1,"message":"ok","data":[1]})"},
        {"param error", app::Fail(3000, "outer"), R"({"code":0,"message":"outer"})"},
        {"service error", app::Fail(-1, "outer: inner"), R"({"code":0,"message":"outer: inner"})"},
        {"failure with data", app::Result<>(-1, "x", boost::json::value(nullptr)), R"({"code":0,"message":"x","data":null})"},
    };
    for (const auto& c : cases) {
        frame::Request r;
        // The data key is written when the result carries data, even a null; the plain Fail rows
        // have none and their bodies leave the key out.
        routes::write_api(r, c.result);
        EXPECT_EQ(r.response.body, c.body) << c.name;
        EXPECT_EQ(r.response.content_type, "application/json");
    }
}

TEST(Envelope, TalentEnvelopeAlwaysHasItsThreeKeys) {
    frame::Request r;
    routes::write_talent(r, app::Result<>(app::Fail(-2, "bad \"input\"")));
    EXPECT_EQ(r.response.body, R"({"code":-2,"msg":"bad \"input\"","data":null})");
    // Writing again to the same request replaces the earlier body. Ok without a text gets the
    // message "success".
    routes::write_talent(r, app::Ok(boost::json::value("bbb")));
    EXPECT_EQ(r.response.body, R"({"code":0,"msg":"success","data":"bbb"})");
    // JsonText is already JSON and goes in as it stands: [1,2] arrives as an array, not as a
    // quoted string.
    routes::write_talent(r, app::Ok(app::JsonText{"[1,2]"}, "ok"));
    EXPECT_EQ(r.response.body, R"({"code":0,"msg":"ok","data":[1,2]})");
    EXPECT_EQ(r.response.content_type, "application/json");
}

TEST(Envelope, ARecordIsWrittenAsItsTreeWouldBe) {
    Sample s;
    // A quote and an angle bracket, so that both ways of writing must agree on escaping too.
    s.b = "x\"<";
    frame::Request tree, direct;
    routes::write_api(tree, app::Result<>(1, "ok", common::to_json(s)));
    routes::write_api(direct, app::Result<Sample>(1, "ok", s));
    EXPECT_EQ(direct.response.body, tree.response.body);
    routes::write_talent(tree, app::Ok(common::to_json(s)));
    routes::write_talent(direct, app::Ok(s));
    EXPECT_EQ(direct.response.body, tree.response.body);
}

namespace {
struct Params {
    std::string a, c, sp;
    // Non-zero defaults tell a key that was absent (keeps 9) from one that was read as 0.
    std::int64_t b = 3, n = 4, missing = 9;
    std::vector<std::int64_t> list;
};
// Parsing finds members through this description, so a new member has to be listed here to be
// filled.
BOOST_DESCRIBE_STRUCT(Params, (), (a, c, sp, b, n, missing, list))
}  // namespace

TEST(Request, ParameterPrecedenceFormThenJsonThenQuery) {
    frame::Request r;
    // a and b are also in the JSON body, which wins; c, sp and list come from here. In sp the plus
    // decodes to a space and %21 to "!", and the repeated list[] key fills the member list in
    // order.
    r.query = "a=q&b=q&c=q&list[]=1&list[]=2&sp=a+b%21";
    r.body = R"({"a":"j","b":5})";
    r.headers = {{"content-type", "application/json"}};
    Params p;
    EXPECT_EQ(r.parse(p), "");
    EXPECT_EQ(p.a, "j");
    EXPECT_EQ(p.b, 5);
    EXPECT_EQ(p.c, "q");
    EXPECT_EQ(p.sp, "a b!");
    EXPECT_EQ(p.missing, 9);
    EXPECT_EQ(p.list, (std::vector<std::int64_t>{1, 2}));
    Params q;  // the query string alone
    EXPECT_EQ(r.parse_query(q), "");
    EXPECT_EQ(q.a, "q");
    EXPECT_EQ(q.b, 0);  // non-numeric text reads as 0

    frame::Request f;
    f.query = "a=q";
    f.body = "a=f&n=abc";
    f.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    Params g;
    EXPECT_EQ(f.parse(g), "");
    EXPECT_EQ(g.a, "f");
    EXPECT_EQ(g.n, 0);  // non-numeric text reads as 0
}

TEST(Request, CookieAndHeaderLookups) {
    frame::Request r;
    // The quotes around z are stripped on lookup, and TOKEN is found as "Token" because header
    // names ignore case.
    r.headers = {{"Cookie", "a=1; brovik_session=abc; z=\"q\""}, {"TOKEN", "t"}};
    EXPECT_EQ(r.cookie("brovik_session").value_or(""), "abc");
    EXPECT_EQ(r.cookie("z").value_or(""), "q");
    EXPECT_FALSE(r.cookie("none"));
    EXPECT_EQ(r.header("Token"), "t");
}

TEST(ErrorHandler, AFailingHandlerGetsTheApologyText) {
    struct Case {
        const char* name;
        // A throw of any type, here an Abort or an int, gives 500 and discards a body already
        // begun. A 503 set without a throw keeps its status but loses its body. A failure record
        // is an ordinary 200 answer and passes untouched.
        std::function<void(frame::Request&)> handler;
        int status;
        std::string body;
    } cases[] = {
        {"abort", [](frame::Request&) { throw frame::Abort("write response error"); }, 500,
         std::string(middleware::kApology)},
        {"unexpected failure", [](frame::Request& r) { r.response.body = "partial"; throw 42; }, 500,
         std::string(middleware::kApology)},
        {"status 503 set by the handler", [](frame::Request& r) { r.response.status = 503; r.response.body = "x"; }, 503,
         std::string(middleware::kApology)},
        {"failure record answered normally",
         [](frame::Request& r) { routes::write_talent(r, app::Result<>(app::Fail(-1, "bad"))); }, 200,
         R"({"code":-1,"msg":"bad","data":null})"},
    };
    for (const auto& c : cases) {
        frame::Router router;
        router.group("/brovik/c", {middleware::ErrorHandler}).bind("GET", "/g/x", c.handler);
        frame::Request r;
        r.method = "GET";
        r.path = "/brovik/c/g/x";
        router.dispatch(r);
        EXPECT_EQ(r.response.status, c.status) << c.name;
        EXPECT_EQ(r.response.body, c.body) << c.name;
    }
}

TEST(Router, MiddlewareRunsInGroupOrderAndOuterFirst) {
    std::vector<std::string> seen;
    auto mark = [&](std::string name) {
        // name is captured by value because the parameter is gone once mark returns; seen is
        // shared by reference so that all marks append to one list.
        return [&seen, name](frame::Request&, const frame::Next& next) {
            seen.push_back(name);
            // Control goes inward only through this call; without it the later marks and the
            // handler would not run.
            next();
        };
    };
    frame::Router router;
    router.use(mark("global"));
    // The nested group adds to its parent's prefix and middleware, so the route becomes /a/t/x
    // behind both outer marks.
    auto outer = router.group("/a", {mark("outer1"), mark("outer2")});
    outer.group("/t", {mark("inner")}).bind("POST", "/x", [&](frame::Request&) { seen.push_back("handler"); });
    frame::Request r;
    r.method = "POST";
    r.path = "/a/t/x";
    router.dispatch(r);
    EXPECT_EQ(seen, (std::vector<std::string>{"global", "outer1", "outer2", "inner", "handler"}));
    seen.clear();
    frame::Request other;
    other.method = "GET";  // the route answers POST only
    other.path = "/a/t/x";
    router.dispatch(other);
    EXPECT_EQ(other.response.status, 404);
    // Global middleware runs even when no route matches; group middleware needs a matching route.
    EXPECT_EQ(seen, (std::vector<std::string>{"global"}));
}

// A web page on another origin can send the session header only when its name is one the
// CORS allow-list admits: the default name must be one.
TEST(Session, DefaultHeaderNameIsAdmittedByCors) {
    frame::Request r;
    r.method = "OPTIONS";
    r.headers = {{"Origin", "http://page.example"}};
    middleware::MiddlewareCORS(r, [] {});
    std::string allowed;
    for (const auto& [k, v] : r.response.headers)
        if (k == "Access-Control-Allow-Headers") allowed = "," + std::string(v) + ",";
    const std::string name = common::ServerConfig{}.session_id_name;
    EXPECT_NE(allowed.find("," + name + ","), std::string::npos) << name << " not in " << allowed;
}

// A session object larger than the network thread parses is kept as read and parsed where it
// is first used (on a worker); a small one is parsed at once.
TEST(Session, LargeObjectIsParsedWhereItIsUsed) {
    auto reply = [](std::size_t entries) {
        boost::json::object o;
        // An entry takes 59 bytes plus its index digits and a comma, so 1000 entries make 62,891
        // bytes and 16 make 983.
        for (std::size_t i = 0; i < entries; ++i)
            o[std::string(32, 'a') + std::to_string(i)] = boost::json::object{{"talentId", "200000001"}};
        rds::Reply r;
        r.type = rds::Reply::Type::String;
        r.str = boost::json::serialize(o);
        return r;
    };
    frame::Session big;
    big.init(nullptr, std::string(32, 'f'), "session", nullptr);
    auto large = reply(1000);
    // Guards the premise: if the limit grew past this text, the checks below would be testing the
    // wrong path.
    ASSERT_GT(large.str.size(), frame::kParsedWhereReadBytes);
    // False means the text was kept unparsed; the small object below returns true.
    EXPECT_FALSE(big.preload(large));
    EXPECT_TRUE(big.deferred());
    // This lookup triggers the parse, so deferred() has to be checked both before and after it.
    // The last key shows that the text was kept to its end.
    EXPECT_TRUE(big.contains(std::string(32, 'a') + "999"));
    EXPECT_FALSE(big.deferred());

    frame::Session small;
    small.init(nullptr, std::string(32, 'f'), "session", nullptr);
    EXPECT_TRUE(small.preload(reply(16)));
    EXPECT_FALSE(small.deferred());
    EXPECT_TRUE(small.contains(std::string(32, 'a') + "15"));
}
