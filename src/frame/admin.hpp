#pragma once
// The admin listener: a second HTTP listener, apart from the public one, for the load
// balancer and the monitoring system. It answers only
//   GET /healthz  200 "ok" while the process serves;
//   GET /readyz   200 "ok" when every readiness check answers within 1 s, else 503 naming
//                 the checks that failed (and 503 once the server is shutting down); the
//                 lines of `detail` follow either way (they never change the status);
//   GET /metrics  the Prometheus text exposition (version 0.0.4).
// None of these paths exists on the public listener.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/expected.hpp"

namespace boost::asio {
class io_context;
}

namespace frame {

struct ReadinessCheck {
    std::string name;                  // "database", "redis"
    std::function<common::Expected<>()> run;  // ready, or why not (the message)
};

struct AdminEndpoints {
    std::string address;  // "host:port"; "" means no admin listener
    std::vector<ReadinessCheck> readiness;
    std::function<std::string()> metrics;  // the exposition text
    std::function<std::string()> detail;   // lines added to /readyz's answer (outside services' breakers)
    std::chrono::milliseconds readiness_budget{1000};
};

class AdminListener {
public:
    // Binds and starts accepting on ioc; throws when the address cannot be bound.
    // stopping turns /readyz to 503 once the server is shutting down (from the stop signal
    // on, while it still serves during the drain).
    static std::shared_ptr<AdminListener> Start(boost::asio::io_context& ioc, const AdminEndpoints& endpoints,
                                                const std::atomic<bool>& stopping);
    virtual ~AdminListener() = default;
    virtual unsigned short port() const = 0;
    // Stops accepting. After it, no readiness check that is still running touches the
    // io_context. Call before the io_context goes.
    virtual void Close() = 0;
};

}  // namespace frame
