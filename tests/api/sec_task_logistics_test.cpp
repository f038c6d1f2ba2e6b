// The sample shipment of a sales task over HTTP, with its live trace from the express-
// tracking fake: the signed query, traces and error answers passed on, the cases answered
// without data, and a failed or slow query leaving the trace null.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "fakes_client.hpp"
#include "frame/request.hpp"
#include "harness.hpp"

namespace {

namespace json = boost::json;
using harness::Env;

constexpr const char* kTalent = "218900001";
constexpr const char* kOther = "218900002";
constexpr const char* kDetail = "/brovik/c/api/t/secTask/logistics/detail";
// Stored as the address snapshot of each task and compared with address_snap as text, so the
// server must hand it back unchanged and not as a parsed object.
constexpr const char* kAddr = R"({"address_id":7,"detail_addr":"路1号"})";

// Fields of a form body.
std::map<std::string, std::string> parse_form(const std::string& body) {
    // Splits at & and at the first = before decoding, so an encoded separator inside a value stays
    // part of it. For a=1&b=2 the first & is at 3 and the next pair starts at 4. A piece without =
    // is dropped, and a repeated name keeps its last value.
    std::map<std::string, std::string> out;
    std::size_t pos = 0;
    while (pos <= body.size()) {
        auto amp = body.find('&', pos);
        std::string pair = body.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        auto eq = pair.find('=');
        if (eq != std::string::npos) out[frame::url_decode(pair.substr(0, eq))] = frame::url_decode(pair.substr(eq + 1));
        // The last pair has no & after it, and this is where the loop ends for it. An empty body
        // also makes one pass and leaves the map empty.
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return out;
}

void add_task(const std::string& task_id, const std::string& talent) {
    Env::get().sql("INSERT INTO brovvik_sec_task_info (task_id, selection_id, talent_id, talent_post_addr_snap) "
                   "VALUES ('" + task_id + "', '501', '" + talent + "', '" + kAddr + "')");
}

// The company is the carrier's name as stored; the server turns it into the code it sends, such as
// yuantong for 圆通速递.
void add_shipment(const std::string& task_id, const std::string& company, const std::string& number) {
    Env::get().sql("INSERT INTO brovik_task_logistics (task_id, company_name, logistics_number) VALUES ('" + task_id +
                   "', '" + company + "', '" + number + "')");
}

class Logistics : public ::testing::Test {
protected:
    void SetUp() override {
        Env::get().clean_tables();
        // The fakes are reset here and again in TearDown, which also runs after a failed ASSERT,
        // so an answer mode set by one test does not reach the next.
        fakes_client::reset();
        c = Env::get().login(kTalent);
    }
    void TearDown() override { fakes_client::reset(); }
    // Port 0 means the default server through c. For a server started with its own settings the
    // request goes to that port directly, carrying the login of c.
    json::value detail(const std::string& task_id, int port = 0) {
        const std::string path = std::string(kDetail) + "?task_id=" + task_id;
        if (!port) return c.get(path).json();
        return harness::http("GET", path, "", {{"brovik_session", c.session}, {"Token", c.token}}, port).json();
    }
    harness::Client c;
};

TEST_F(Logistics, TraceOfAParcelOnItsWay) {
    add_task("kd1", kTalent);
    add_shipment("kd1", "圆通速递", "123");
    auto v = detail("kd1");
    ASSERT_EQ(v.at("code"), 1) << json::serialize(v);
    const auto& d = v.at("data");
    EXPECT_EQ(d.at("address_snap"), kAddr);
    EXPECT_EQ(d.at("logistics_company"), "圆通速递");
    EXPECT_EQ(d.at("logistics_number"), "123");
    const auto& kd = d.at("logistics_context");
    ASSERT_TRUE(kd.is_object()) << json::serialize(v);  // the fake accepted the sign
    EXPECT_EQ(kd.at("message"), "ok");
    EXPECT_EQ(kd.at("ischeck"), "0");
    EXPECT_EQ(kd.at("status"), "200");
    ASSERT_EQ(kd.at("data").as_array().size(), 2u);
    EXPECT_EQ(json::serialize(kd.at("data").as_array()[1]),
              R"({"time":"2024-03-05 14:07:09","context":"【杭州市】商家已发货，单号 123"})");

    // The form of the query: the customer, the exact param text, and the sign over it.
    auto last = fakes_client::fake_call("GET", "/__fake/last?path=/poll/query.do").json();
    auto form = parse_form(std::string(last.at("body").as_string()));
    EXPECT_EQ(form["customer"], "kd-test-customer");
    // Compared as exact text, because the sign is computed over these very characters: another
    // member order or a space would need another sign.
    EXPECT_EQ(form["param"], R"({"com":"yuantong","num":"123"})");
    // Just the length is checked here. That the value is right follows from the trace above, which
    // the fake gave after accepting it.
    EXPECT_EQ(form["sign"].size(), 32u);
    const std::string out = Env::get().stdout_text();
    EXPECT_NE(out.find("查询成功，快递尚未签收"), std::string::npos);
    // The sign is taken from the recorded form, so the search is for the very value that was sent
    // in this test.
    EXPECT_EQ(out.find(form["sign"]), std::string::npos) << "the sign is printed";
    EXPECT_EQ(out.find("kd-test-key"), std::string::npos) << "the key is printed";
}

TEST_F(Logistics, SignedForAndErrorAnswersArePassedOn) {
    add_task("kd2", kTalent);
    add_shipment("kd2", "顺丰速运", "SIGNED-9");
    // The value is copied out, as the reply returned by detail() is gone at the end of this
    // statement and a reference into it would dangle.
    auto kd = detail("kd2").at("data").at("logistics_context");
    EXPECT_EQ(kd.at("ischeck"), "1");
    EXPECT_EQ(kd.at("state"), "3");
    EXPECT_EQ(kd.at("data").as_array().size(), 3u);
    EXPECT_NE(Env::get().stdout_text().find("查询成功，快递已签收"), std::string::npos);

    // A carrier outside the table is asked for with an empty code; the error comes back as it is.
    add_task("kd3", kTalent);
    add_shipment("kd3", "某某快递", "77");
    auto v = detail("kd3");
    EXPECT_EQ(v.at("code"), 1);
    kd = v.at("data").at("logistics_context");
    EXPECT_EQ(kd.at("message"), "快递公司参数异常：快递公司编码不能为空");
    // An error answer from the carrier service still arrives as an object, with data null and
    // ischeck empty. That sets it apart from a failed query, where logistics_context itself is
    // null.
    EXPECT_TRUE(kd.at("data").is_null());
    EXPECT_EQ(kd.at("ischeck"), "");
    auto last = fakes_client::fake_call("GET", "/__fake/last?path=/poll/query.do").json();
    EXPECT_EQ(parse_form(std::string(last.at("body").as_string()))["param"], R"({"com":"","num":"77"})");
}

TEST_F(Logistics, AnsweredWithoutData) {
    add_task("theirs", kOther);
    // This task has a shipment, so the talent check is the one thing that can stop it before the
    // query goes out.
    add_shipment("theirs", "圆通速递", "1");
    add_task("unshipped", kTalent);
    struct Case {
        std::string task_id, log;
    } cases[] = {
        {"nope", "任务表查询失败"},
        {"", "任务表查询失败"},
        {"theirs", "用户id不一致"},
        {"unshipped", "物流信息表查询失败"},
    };
    for (const auto& cs : cases) {
        // The four cases look alike to the client, a success without data; the reason is found in
        // the log alone.
        EXPECT_EQ(json::serialize(detail(cs.task_id)), R"({"code":1,"message":"ok"})") << cs.task_id;
        EXPECT_NE(Env::get().log_text().find(cs.log), std::string::npos) << cs.log;
    }
    // None of the cases may reach the express service: they are settled from the database first.
    EXPECT_EQ(fakes_client::count("/poll/query.do"), 0);
    harness::Client anon;
    EXPECT_EQ(anon.get(std::string(kDetail) + "?task_id=theirs").json().at("code"), 600);
}

// No answer, an HTTP status other than 2xx (even with a trace in its body), or a body that
// is no answer of the query: the query failed.
TEST_F(Logistics, FailedQueryLeavesTheTraceNull) {
    add_task("kd4", kTalent);
    add_shipment("kd4", "中通快递", "55");
    // A complete trace, used with status 500 and 404 so that the HTTP status alone can be the
    // reason for refusing it. The end of the test sends it with 200 and it is accepted.
    const std::string trace =
        R"({"message":"ok","nu":"55","ischeck":"0","status":"200","state":"0","data":[{"time":"t","context":"c"}]})";
    const json::object cases[] = {
        {{"mode", "drop"}},
        {{"mode", "nonjson"}},
        {{"mode", "status"}, {"status", 500}, {"body", trace}},
        {{"mode", "status"}, {"status", 404}, {"body", trace}},
        {{"mode", "status"}, {"status", 200}, {"body", "{}"}},
        {{"mode", "status"}, {"status", 200}, {"body", R"({"error":"bad gateway"})"}},
    };
    // Taken by copy because the service name is added to it below; the label for failure messages
    // is made before that and shows just the mode.
    for (json::object order : cases) {
        const std::string what = common::serialize(order);
        order["service"] = "kuaidi100";
        fakes_client::mode(order);
        auto v = detail("kd4");
        ASSERT_EQ(v.at("code"), 1) << what;
        EXPECT_TRUE(v.at("data").at("logistics_context").is_null()) << what;
        // The stored shipment and address must still be answered when the live query fails, so the
        // reply keeps code 1 and loses the trace alone.
        EXPECT_EQ(v.at("data").at("logistics_number"), "55") << what;
        EXPECT_EQ(v.at("data").at("address_snap"), kAddr) << what;
    }
    // the same body with status 200 is a trace
    fakes_client::mode({{"service", "kuaidi100"}, {"mode", "status"}, {"status", 200}, {"body", trace}});
    EXPECT_EQ(detail("kd4").at("data").at("logistics_context").at("message"), "ok");
}

// Kuaidi100 holds the SLOW queries unanswered until the test lets them go.
std::int64_t held_queries() {
    return fakes_client::fake_call("GET", "/__fake/kuaidi100/held").json().at("held").as_int64();
}
// Releasing in a destructor also covers an ASSERT that leaves the test early. The guard is a local
// of the test, so it runs before TearDown resets the fakes.
struct ReleaseHeldQueries {
    ~ReleaseHeldQueries() { fakes_client::fake_call("POST", "/__fake/kuaidi100/release"); }
};

// The query is one of the request's outside calls: it ends by the request's deadline.
TEST_F(Logistics, QueryEndsByTheRequestsDeadline) {
    add_task("kd6", kTalent);
    add_shipment("kd6", "中通快递", "SLOW-2");  // the fake holds it unanswered
    ReleaseHeldQueries release;
    // The query's own limit of 60000 ms is far above the request deadline of 1000 ms, so an answer
    // that comes while the query is held shows the deadline at work.
    const int port = Env::get().start_extra_server(
        "[kuaidi100]\ntotal_timeout_ms = 60000\n[outbound]\nrequest_deadline_ms = 1000\n", "kd-deadline");
    auto v = detail("kd6", port);
    // Read while the guard has not yet released anything: one query still held means the server
    // gave up waiting and did not receive an answer.
    EXPECT_EQ(held_queries(), 1) << "the answer came before Kuaidi100's";
    Env::get().stop_extra(port);
    ASSERT_EQ(v.at("code"), 1);
    EXPECT_TRUE(v.at("data").at("logistics_context").is_null());
    EXPECT_EQ(v.at("data").at("logistics_number"), "SLOW-2");
}

TEST_F(Logistics, SlowQueryIsCutOff) {
    add_task("kd5", kTalent);
    add_shipment("kd5", "中通快递", "SLOW-1");
    ReleaseHeldQueries release;
    // Here the query's own total limit of 800 ms is the one under test, and the snippet sets no
    // request deadline.
    const int port = Env::get().start_extra_server(
        "[kuaidi100]\nendpoint = \"" + Env::get().fakes_url() +
            "/poll/query.do\"\nkey = \"kd-test-key\"\ncustomer = \"kd-test-customer\"\nconnect_timeout_ms = 500\n"
            "total_timeout_ms = 800\n",
        "kd-timeout");
    auto v = detail("kd5", port);
    EXPECT_EQ(held_queries(), 1) << "the answer came before Kuaidi100's";
    Env::get().stop_extra(port);
    // Cutting the query off is not an error for the client: the reply is a normal one with a null
    // trace.
    ASSERT_EQ(v.at("code"), 1);
    EXPECT_TRUE(v.at("data").at("logistics_context").is_null());
}

}  // namespace
