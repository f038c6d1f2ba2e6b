#pragma once
// Redis access over a pool of hiredis connections (group "default" of the configuration).
// Every argument is passed as a binary-safe argument, never through a format string.
// A connection that fails is dropped and a new one opened on the next call, so the
// server recovers by itself when Redis comes back.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "common/config.hpp"

namespace rds {

// Commands encoded for the wire (RESP: arrays of bulk strings, every argument binary-safe),
// one after another: encoded once where they are decided and sent as they are.
class Commands {
public:
    Commands() = default;
    Commands(std::initializer_list<std::string_view> args) { add(args); }
    void add(std::initializer_list<std::string_view> args);
    void add(const std::vector<std::string_view>& args);
    void add(const std::vector<std::string>& args);
    // Appends the commands of other after these.
    void append(const Commands& other);
    void clear();
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    // The i-th command as it goes on the wire.
    std::string_view wire(std::size_t i) const;
    // The i-th command's name (its first argument).
    std::string_view name(std::size_t i) const;

private:
    template <class Args>
    void encode(const Args& args);
    std::string text_;
    boost::container::small_vector<std::uint32_t, 4> ends_;  // end of each command in text_
};

// Redis unreachable, or a connection failed during the call.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Reply {
    enum class Type { Nil, String, Integer, Array, Status, Error };
    Type type = Type::Nil;
    std::string str;            // String, Status, Error
    long long integer = 0;      // Integer
    std::vector<Reply> elements;  // Array

    bool is_error() const { return type == Type::Error; }
};

// Opens the pool; connections are made lazily.
void init(const common::RedisConfig& cfg);
void shutdown();

// Runs one command. Throws rds::Error when Redis cannot be reached.
Reply command(std::initializer_list<std::string_view> args);
Reply command(const std::vector<std::string>& args);
// Runs the commands in one round trip; replies in order.
std::vector<Reply> run(const Commands& cmds);

// Convenience wrappers (throw rds::Error like command()).
std::optional<std::string> get(std::string_view key);
void set(std::string_view key, std::string_view value);
void setex(std::string_view key, long long seconds, std::string_view value);
long long incr(std::string_view key);
long long sadd(std::string_view key, std::string_view member);
void expire(std::string_view key, long long seconds);
long long del(std::string_view key);

}  // namespace rds

namespace rds {
// Several commands on one connection in one round trip; replies in order.
std::vector<Reply> pipeline(const std::vector<std::vector<std::string_view>>& cmds);

// Commands whose replies and errors nobody needs: they are queued on this thread and travel
// with the next command this thread sends, or with flush_deferred(), saving a round trip.
void defer(const Commands& cmds);
// Sends what defer() queued on this thread; errors are ignored.
void flush_deferred() noexcept;
}  // namespace rds
