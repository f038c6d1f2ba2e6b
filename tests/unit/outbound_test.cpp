// Pure parts of the outbound HTTP client: query escaping, the request's deadline, the cap on
// calls waiting for a service and the breaker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "outbound/http_client.hpp"

namespace {

TEST(QueryEscape, EscapesLikeAFormValue) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"abcXYZ09-_.~", "abcXYZ09-_.~"},
        {"a b", "a+b"},
        {"+86", "%2B86"},
        {"[\"012345\"]", "%5B%22012345%22%5D"},
        {"a&b=c?d#e/f", "a%26b%3Dc%3Fd%23e%2Ff"},
        {"Pelora 用户", "Pelora+%E7%94%A8%E6%88%B7"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(outbound::query_escape(c.in), c.out) << c.in;
}

TEST(QueryEscape, UrlKeepsOrderAndEscapesValues) {
    EXPECT_EQ(outbound::make_url("http://h:1/", "/sns/jscode2session",
                                 {{"appid", "wx1"}, {"secret", "s&x=1"}, {"js_code", "a#b c"}}),
              "http://h:1/sns/jscode2session?appid=wx1&secret=s%26x%3D1&js_code=a%23b+c");
    EXPECT_EQ(outbound::make_url("http://h", "/p"), "http://h/p");
}

// The outside calls of a request end by its deadline: one made after it does not go out.
TEST(RequestScope, CallAfterTheDeadlineFailsAtOnce) {
    using outbound::RequestScope;
    EXPECT_EQ(RequestScope::remaining_ms(), -1);
    {
        RequestScope scope(std::chrono::milliseconds(0));
        EXPECT_EQ(RequestScope::remaining_ms(), 0);
        // nothing listens on port 1: a call that went out would fail with another text
        EXPECT_EQ(outbound::http_get("http://127.0.0.1:1/x").error().message, outbound::kDeadlineError);
        {
            RequestScope inner(std::chrono::milliseconds(60000));  // cannot lengthen it
            EXPECT_EQ(RequestScope::remaining_ms(), 0);
        }
    }
    EXPECT_EQ(RequestScope::remaining_ms(), -1);
    RequestScope later(std::chrono::milliseconds(60000));
    EXPECT_GT(RequestScope::remaining_ms(), 50000);
    EXPECT_NE(outbound::http_get("http://127.0.0.1:1/x").error().message, outbound::kDeadlineError);
}

int two() { return 2; }

// Each request holds one slot from its first entry to its end; beyond the capacity entry
// is refused at once; outside a request a slot lasts as long as the pass.
TEST(ServiceLimit, RequestsHoldTheirSlotUntilTheyEnd) {
    outbound::ServiceLimit limit(&two);
    auto enters = [&] { return static_cast<bool>(limit.enter()); };
    std::promise<void> a_in, b_in, a_go, b_go;
    auto request = [&](std::promise<void>& in, std::promise<void>& go) {
        outbound::RequestScope scope;
        EXPECT_TRUE(enters());
        EXPECT_TRUE(enters());  // its own slot again
        in.set_value();
        go.get_future().wait();
    };
    std::thread a(request, std::ref(a_in), std::ref(a_go));
    a_in.get_future().wait();
    std::thread b(request, std::ref(b_in), std::ref(b_go));
    b_in.get_future().wait();
    EXPECT_EQ(limit.in_use(), 2);
    EXPECT_FALSE(enters());
    {
        outbound::RequestScope third;
        EXPECT_FALSE(enters());
    }
    a_go.set_value();
    a.join();
    EXPECT_EQ(limit.in_use(), 1);
    {
        auto pass = limit.enter();
        EXPECT_TRUE(static_cast<bool>(pass));
        EXPECT_EQ(limit.in_use(), 2);
    }
    EXPECT_EQ(limit.in_use(), 1);
    b_go.set_value();
    b.join();
    EXPECT_EQ(limit.in_use(), 0);
}

int three() { return 3; }
std::chrono::milliseconds one_second() { return std::chrono::seconds(1); }

// Three failures in a row open the breaker for a second; then one probe at a time goes out:
// its failure opens it again, its answer closes it. A success in between starts the count anew.
TEST(Breaker, OpensAfterFailuresInARowAndProbesOneAtATime) {
    using State = outbound::Breaker::State;
    outbound::Breaker b(&three, &one_second);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(b.allow(t0));
    b.failure(t0);
    b.failure(t0);
    b.success();  // the count starts again
    b.failure(t0);
    b.failure(t0);
    EXPECT_EQ(b.view(t0).state, State::closed);
    b.failure(t0);
    EXPECT_EQ(b.view(t0).state, State::open);
    EXPECT_EQ(b.view(t0).probe_in_ms, 1000);
    EXPECT_FALSE(b.allow(t0 + std::chrono::milliseconds(999)));

    // half-open: one probe, no second call while it is out
    const auto t1 = t0 + std::chrono::seconds(1);
    EXPECT_TRUE(b.allow(t1));
    EXPECT_FALSE(b.allow(t1));
    b.failure(t1);  // it failed: open again for a second
    EXPECT_EQ(b.view(t1).state, State::open);
    EXPECT_EQ(b.view(t1).opened, 2u);
    EXPECT_FALSE(b.allow(t1 + std::chrono::milliseconds(500)));

    // a probe that did not go out after all lets the next one go
    const auto t2 = t1 + std::chrono::seconds(1);
    EXPECT_TRUE(b.allow(t2));
    b.cancel();
    EXPECT_TRUE(b.allow(t2));
    b.success();
    EXPECT_EQ(b.view(t2).state, State::closed);
    EXPECT_TRUE(b.allow(t2));
    EXPECT_TRUE(b.allow(t2));
}

// Probes from many threads at once: exactly one goes out.
TEST(Breaker, OneProbeAmongConcurrentCalls) {
    outbound::Breaker b(&three, &one_second);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) b.failure(t0);
    const auto later = t0 + std::chrono::seconds(2);
    std::atomic<int> allowed{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&] {
            if (b.allow(later)) ++allowed;
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(allowed.load(), 1);
}

}  // namespace
