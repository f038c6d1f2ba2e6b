// The Sentinel locator against stub Sentinels: small TCP servers of the test that speak RESP
// and answer SENTINEL get-master-addr-by-name with the address they are told to name. After a
// fail-over, a client that reports the old primary as failed (forget) is given the new one
// within about one re-ask interval, also when it had to report it again and again while the
// Sentinels had not yet noticed; callers waiting at once share one question.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../wait_until.hpp"
#include "redis/sentinel.hpp"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// One Sentinel of the test's own on 127.0.0.1: it names `primary` for `name` (a null array
// for any other name, as Sentinel does) and counts the questions it answered.
class StubSentinel {
public:
    explicit StubSentinel(std::string name) : name_(std::move(name)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 64) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("stub Sentinel: cannot listen");
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~StubSentinel() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    StubSentinel(const StubSentinel&) = delete;
    StubSentinel& operator=(const StubSentinel&) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // What it answers from now on.
    void name(const rds::Address& primary) {
        std::lock_guard lk(mu_);
        primary_ = primary;
    }
    int asked() const { return asked_.load(); }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            timeval tv{2, 0};  // a client that neither asks nor leaves does not hold the stub
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            talk(c);
            ::close(c);
        }
    }

    // Answers each command of the connection until the client closes it.
    void talk(int c) {
        std::string in;
        char buf[1024];
        for (;;) {
            std::vector<std::string> args;
            std::size_t used = 0;
            while (!(used = parse(in, args))) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) return;
                in.append(buf, static_cast<std::size_t>(n));
            }
            in.erase(0, used);
            const std::string out = answer(args);
            if (::send(c, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return;
        }
    }

    // One RESP array of bulk strings at the start of in: its arguments and the bytes it took
    // (0 while it is not whole).
    static std::size_t parse(const std::string& in, std::vector<std::string>& args) {
        auto line = [&](std::size_t at, std::size_t& next) -> std::optional<long> {
            auto end = in.find("\r\n", at);
            if (end == std::string::npos) return std::nullopt;
            next = end + 2;
            return std::stol(in.substr(at + 1, end - at - 1));
        };
        if (in.empty()) return 0;
        if (in[0] != '*') throw std::runtime_error("stub Sentinel: not a RESP array");
        std::size_t at = 0;
        auto count = line(0, at);
        if (!count) return 0;
        args.clear();
        for (long i = 0; i < *count; ++i) {
            if (at >= in.size()) return 0;
            auto len = line(at, at);
            if (!len) return 0;
            if (in.size() < at + static_cast<std::size_t>(*len) + 2) return 0;
            args.push_back(in.substr(at, static_cast<std::size_t>(*len)));
            at += static_cast<std::size_t>(*len) + 2;
        }
        return at;
    }

    std::string answer(const std::vector<std::string>& args) {
        if (args.size() != 3 || args[0] != "SENTINEL" || args[1] != "get-master-addr-by-name")
            return "-ERR unknown command\r\n";
        std::lock_guard lk(mu_);
        ++asked_;
        if (args[2] != name_ || !primary_) return "*-1\r\n";
        auto bulk = [](const std::string& s) { return "$" + std::to_string(s.size()) + "\r\n" + s + "\r\n"; };
        return "*2\r\n" + bulk(primary_->host) + bulk(std::to_string(primary_->port));
    }

    const std::string name_;
    int fd_ = -1;
    int port_ = 0;
    std::mutex mu_;
    std::optional<rds::Address> primary_;
    std::atomic<int> asked_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

const rds::Address kOld{"127.0.0.1", 7001}, kNew{"127.0.0.1", 7002};

// Two stub Sentinels naming kOld, and a locator asking them.
struct Sentinels {
    StubSentinel one{"mymaster"}, two{"mymaster"};
    std::optional<rds::PrimaryLocator> locator;

    Sentinels() {
        name(kOld);
        common::RedisConfig cfg;
        cfg.sentinels = {one.address(), two.address()};
        cfg.master_name = "mymaster";
        cfg.timeout_ms = 500;
        locator.emplace(cfg);
    }
    void name(const rds::Address& a) {
        one.name(a);
        two.name(a);
    }
    int asked() const { return one.asked() + two.asked(); }
    // What a client does with the primary it is given: it connects, and reports the old one,
    // which no longer serves, as failed. Whether it was given the new one.
    bool client_reaches_the_new_primary() {
        auto p = locator->find();
        if (p.address == kOld) locator->forget(kOld, "Connection refused");
        return p.address == kNew;
    }
};

// Within what a forget is followed: the question waits out the pause between questions, then
// takes a moment on a busy machine.
constexpr milliseconds kFollowBound = rds::PrimaryLocator::kAskInterval + milliseconds(150);

long long ms(Clock::duration d) { return std::chrono::duration_cast<milliseconds>(d).count(); }

TEST(SentinelLocator, AForgottenPrimaryIsReplacedWithinTheAskInterval) {
    Sentinels s;
    ASSERT_EQ(s.locator->find().address, kOld);
    // The Sentinels promote another server: the primary known is kept (nobody asks) until a
    // client reports it failed.
    s.name(kNew);
    const int asked = s.asked();
    EXPECT_EQ(s.locator->find().address, kOld);
    EXPECT_EQ(s.asked(), asked);

    const auto failed = Clock::now();
    ASSERT_TRUE(harness::wait_until([&] { return s.client_reaches_the_new_primary(); }, milliseconds(5000),
                                    milliseconds(1)))
        << "the locator never named the new primary";
    const auto took = Clock::now() - failed;
    std::printf("new primary named %lld ms after the forget\n", ms(took));
    EXPECT_LE(took, kFollowBound) << ms(took) << " ms";
    EXPECT_EQ(s.locator->known(), kNew);
}

// The Sentinels notice the failure late: until they do, they name the failed primary again,
// the client finds it failed again and forgets it again; each forget is followed by another
// question (at most one every kAskInterval), and once the Sentinels name the new primary the
// client is given it within about one interval.
TEST(SentinelLocator, ARepeatedForgetIsFollowedEveryTime) {
    Sentinels s;
    ASSERT_EQ(s.locator->find().address, kOld);
    const auto failed = Clock::now();
    const int asked = s.asked();
    ASSERT_FALSE(s.client_reaches_the_new_primary());  // the first forget
    // Three more questions, each after the old primary was named and forgotten again.
    ASSERT_TRUE(harness::wait_until(
        [&] {
            EXPECT_FALSE(s.client_reaches_the_new_primary());
            return s.asked() >= asked + 3;
        },
        milliseconds(5000), milliseconds(1)))
        << "a repeated forget was not followed: " << s.asked() - asked << " questions";

    s.name(kNew);
    const auto promoted = Clock::now();
    ASSERT_TRUE(harness::wait_until([&] { return s.client_reaches_the_new_primary(); }, milliseconds(5000),
                                    milliseconds(1)))
        << "the locator never named the new primary";
    const auto took = Clock::now() - promoted;
    std::printf("new primary named %lld ms after the Sentinels named it, %d questions in %lld ms before\n", ms(took),
                s.asked() - asked, ms(promoted - failed));
    EXPECT_LE(took, kFollowBound) << ms(took) << " ms";
    // The Sentinels were not hammered meanwhile: one question per interval at most.
    const auto asked_for = Clock::now() - failed;
    EXPECT_LE(s.asked() - asked, asked_for / rds::PrimaryLocator::kAskInterval + 1);
}

// Callers that wait at once (the pooled client's connections and the network threads) share
// the question: every one is given the new primary, and the Sentinels are asked once (twice
// when a caller comes in while the question is on its way).
TEST(SentinelLocator, CallersWaitingAtOnceShareOneQuestion) {
    Sentinels s;
    ASSERT_EQ(s.locator->find().address, kOld);
    s.name(kNew);
    const int asked = s.asked();
    s.locator->forget(kOld, "Connection refused");
    std::atomic<int> given_new{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&] {
            if (s.locator->find().address == kNew) ++given_new;
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(given_new.load(), 8);
    EXPECT_GE(s.asked() - asked, 1);
    EXPECT_LE(s.asked() - asked, 2);
}

}  // namespace
