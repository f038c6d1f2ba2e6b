#pragma once
// Sessions kept in Redis. The id comes from a cookie, else from a request header, both
// named by server.session_id_name. In Redis the key is the id itself and the value one
// JSON object holding the session's entries. Writing stores the whole object again with
// SETEX and the full lifetime; reading a non-empty session renews its expiry.
// A request without id has an empty session; writing into it creates a new id (128 random
// bits from the CSPRNG) that goes back to the client in a cookie.
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/json.hpp>

namespace frame {

struct Response;

// Redis could not be reached while loading or storing a session.
struct SessionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class SessionStore;

class Session {
public:
    // Entry under key; nullopt when absent. Throws SessionError when Redis fails.
    std::optional<boost::json::value> get(std::string_view key);
    bool contains(std::string_view key) { return get(key).has_value(); }
    // Adds or replaces one entry and stores the session. Throws SessionError.
    void set(std::string_view key, boost::json::value v);
    const std::string& id() const { return id_; }

    void init(SessionStore* store, std::string id, std::string id_name, Response* resp);

private:
    void load();
    SessionStore* store_ = nullptr;
    Response* resp_ = nullptr;
    std::string id_, id_name_;
    bool loaded_ = false;
    boost::json::object data_;
};

class SessionStore {
public:
    explicit SessionStore(long long max_age) : max_age_(max_age) {}
    // Reads the session object (empty when missing); renews the expiry of a non-empty one.
    boost::json::object load(const std::string& id);
    void store(const std::string& id, const boost::json::object& data);
    static std::string new_id();

private:
    long long max_age_;
};

}  // namespace frame
