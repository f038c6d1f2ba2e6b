#pragma once
// Sessions kept in Redis. The id comes from a cookie, else from a request header, both
// named by server.session_id_name. In Redis the key is the id itself and the value one
// JSON object holding the session's entries. Writing stores the whole object again with
// SETEX and the full lifetime; reading a non-empty session renews its expiry.
// A request without id has an empty session; writing into it creates a new id (128 random
// bits from the CSPRNG) that goes back to the client in a cookie (Path=/, Max-Age of the
// session lifetime, HttpOnly, SameSite=Lax).
//
// An id sent by a client is accepted only in the form the server makes ids: 16 to 128
// characters of [A-Za-z0-9-]. Anything else counts as no id, so a client cannot name another
// Redis key (an SMS code, the WeChat access token) as its session. A value under an
// accepted id that is not a JSON object counts as an empty session: it is neither renewed
// nor written back, and a write into that session makes a new id.
//
// A session holds at most kMaxSessionEntries entries (the login entries): a write that adds
// one more drops the oldest, and leaves the id and the other entries as they are. A session
// object read ahead on a network thread is parsed there only up to kParsedWhereReadBytes;
// a larger one is parsed where it is first used, on a worker (Session::deferred()).
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "common/config.hpp"

namespace rds {
struct Reply;
class Commands;
}

namespace frame {

struct Response;

// Redis could not be reached while loading or storing a session.
struct SessionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class SessionStore;

inline constexpr std::size_t kMaxSessionEntries = 16;
inline constexpr std::size_t kParsedWhereReadBytes = 16 * 1024;

class Session {
public:
    // Entry under key; nullopt when absent. Throws SessionError when Redis fails.
    std::optional<boost::json::value> get(std::string_view key);
    bool contains(std::string_view key);
    // Adds or replaces one entry and stores the session. Throws SessionError.
    void set(std::string_view key, boost::json::value v);
    const std::string& id() const { return id_; }

    // An id that is not of the accepted form is dropped (the session starts without id).
    void init(SessionStore* store, std::string id, std::string id_name, Response* resp);

    // The session as read ahead by the server without blocking a thread: the reply to
    // SessionStore::add_load, or why no reply came. A failure (also an error reply)
    // fails every later read of the session as a failed load would. preload is true when
    // the caller is to send SessionStore::add_renew.
    bool preload(rds::Reply reply);
    void preload_failed(std::string why);
    // The session read ahead was too large to parse on the network thread: it is parsed (and
    // renewed) at its first use, which must be on a worker.
    bool deferred() const { return !raw_.empty(); }

private:
    void load();
    SessionStore* store_ = nullptr;
    Response* resp_ = nullptr;
    std::string id_, id_name_;
    bool loaded_ = false;
    bool foreign_ = false;  // the key holds something else than a session object
    std::string load_error_;  // the session could not be read ahead
    std::string raw_;         // read ahead, not yet parsed (deferred())
    boost::json::object data_;
};

// The form of a session id the server accepts from a client: 16 to 128 characters of
// [A-Za-z0-9-].
bool valid_session_id(std::string_view id);

// What a session read found.
struct LoadedSession {
    boost::json::object data;  // empty when there is no session
    bool foreign = false;      // the key holds something else than a session object
    bool renew = false;        // a session object is stored: its expiry is renewed
};

class SessionStore {
public:
    explicit SessionStore(long long max_age, common::RedisConfig redis = {}) : max_age_(max_age), redis_(std::move(redis)) {}
    // Reads the session object (empty when missing) and renews its expiry. A key holding
    // anything else than a JSON object counts as foreign: it is left as it is, unrenewed.
    LoadedSession load(const std::string& id);
    // load() in parts, for a client that sends the commands itself: the read (GET), the
    // reading of its reply (throws SessionError on an error reply), and, only when the reply
    // says so, the renewal (EXPIRE), whose reply nobody needs.
    void add_load(rds::Commands& out, const std::string& id) const;
    static LoadedSession read_reply(const rds::Reply& r);
    // The reading of a stored value (its text) as read_reply does it.
    static LoadedSession read_value(const std::string& text);
    void add_renew(rds::Commands& out, const std::string& id) const;
    // The renewal on its own (blocking); a failure is left to the next read.
    void renew(const std::string& id);
    void store(const std::string& id, const boost::json::object& data);
    // The session lifetime in seconds (also the cookie's Max-Age).
    long long max_age() const { return max_age_; }
    static std::string new_id();
    // The Redis the sessions live in (for the server's own connection to it).
    const common::RedisConfig& redis() const { return redis_; }

private:
    long long max_age_;
    common::RedisConfig redis_;
};

}  // namespace frame
