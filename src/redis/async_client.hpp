#pragma once
// One Redis connection driven by an Asio io_context, for the network threads: commands are
// pipelined on it and their replies handed to a callback, so no thread waits for Redis.
//
// The connection is opened when first needed (with AUTH and SELECT of the configuration)
// and opened again after it broke, so the client recovers by itself when Redis comes back.
// A batch that gets no answer within the configured time-out fails, and the connection it
// waited on is dropped (a Redis that does not answer is treated like one that is gone).
// Every argument is sent binary-safe.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/config.hpp"
#include "redis/redis.hpp"

namespace boost::asio {
class io_context;
}

namespace rds {

class AsyncClient {
public:
    // The replies of a batch in order, or an error ("" when every reply arrived; a reply may
    // still be a Redis error reply).
    using Done = std::function<void(const std::string& error, std::vector<Reply> replies)>;

    // one_thread: a single thread runs ioc, so the client needs no strand of its own.
    AsyncClient(boost::asio::io_context& ioc, const common::RedisConfig& cfg, bool one_thread = false);
    ~AsyncClient();
    AsyncClient(const AsyncClient&) = delete;
    AsyncClient& operator=(const AsyncClient&) = delete;

    // Sends unanswered (replies dropped, failures ignored: nothing waits for them), then cmds
    // in one pipeline; done runs once with the replies of cmds, on the client's own strand
    // (dispatch to your own executor from there). Safe to call from any thread.
    void send(Commands unanswered, Commands cmds, Done done);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace rds
