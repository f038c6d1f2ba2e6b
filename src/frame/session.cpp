#include "frame/session.hpp"

#include "common/json.hpp"
#include "common/random.hpp"
#include "frame/request.hpp"
#include "redis/redis.hpp"

namespace frame {

namespace json = boost::json;

namespace {

// Reads a session and renews it in one step, only when the key holds a JSON object: a key
// of another kind or a text that is no object is left as it is. Replies: nil (no key), the
// value (text), or 0 (a key that is no string).
constexpr std::string_view kLoadScript = R"(
local ok, v = pcall(redis.call, 'GET', KEYS[1])
if not ok then return 0 end
if not v then return false end
if string.byte(v, 1) == 123 then
  local parsed, t = pcall(cjson.decode, v)
  if parsed and type(t) == 'table' then redis.call('EXPIRE', KEYS[1], ARGV[1]) end
end
return v
)";

}  // namespace

bool valid_session_id(std::string_view id) {
    if (id.size() < 16 || id.size() > 128) return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

std::vector<std::string> SessionStore::load_command(const std::string& id) const {
    return {"EVAL", std::string(kLoadScript), "1", id, std::to_string(max_age_)};
}

std::optional<json::object> SessionStore::load(const std::string& id) {
    rds::Reply r;
    try {
        r = rds::command(load_command(id));
    } catch (const rds::Error& e) {
        throw SessionError(e.what());
    }
    return read_reply(r);
}

std::optional<json::object> SessionStore::read_reply(const rds::Reply& r) {
    if (r.is_error()) throw SessionError("redis: " + r.str);
    if (r.type == rds::Reply::Type::Nil) return json::object{};
    if (r.type != rds::Reply::Type::String || r.str.empty() || r.str.front() != '{') return std::nullopt;
    boost::system::error_code ec;
    json::value v = json::parse(r.str, ec);
    if (ec || !v.is_object()) return std::nullopt;
    return std::move(v.get_object());
}

void SessionStore::store(const std::string& id, const json::object& data) {
    try {
        rds::setex(id, max_age_, common::serialize(data));
    } catch (const rds::Error& e) {
        throw SessionError(e.what());
    }
}

std::string SessionStore::new_id() { return common::random_hex(16); }

void Session::init(SessionStore* store, std::string id, std::string id_name, Response* resp) {
    store_ = store;
    id_ = valid_session_id(id) ? std::move(id) : std::string();
    foreign_ = false;
    id_name_ = std::move(id_name);
    resp_ = resp;
    loaded_ = false;
    load_error_.clear();
    data_.clear();
}

void Session::preload(const rds::Reply& reply) {
    try {
        auto found = SessionStore::read_reply(reply);
        foreign_ = !found;
        data_ = found ? std::move(*found) : json::object{};
        loaded_ = true;
    } catch (const SessionError& e) {
        preload_failed(e.what());
    }
}

void Session::preload_failed(std::string why) {
    data_.clear();
    load_error_ = why.empty() ? std::string("session could not be read") : std::move(why);
    loaded_ = true;
}

void Session::load() {
    if (!load_error_.empty()) throw SessionError(load_error_);
    if (loaded_) return;
    if (!id_.empty() && store_) {
        auto found = store_->load(id_);
        foreign_ = !found;
        if (found) data_ = std::move(*found);
    }
    loaded_ = true;
}

std::optional<json::value> Session::get(std::string_view key) {
    load();
    auto it = data_.find(key);
    if (it == data_.end()) return std::nullopt;
    return it->value();
}

void Session::set(std::string_view key, json::value v) {
    if (!store_) throw SessionError("no session store");
    load();
    data_[key] = std::move(v);
    // A request without a usable id, or whose id names something else than a session,
    // gets a new one: the value under the old id is never overwritten.
    bool fresh = id_.empty() || foreign_;
    if (fresh) {
        id_ = SessionStore::new_id();
        foreign_ = false;
    }
    store_->store(id_, data_);
    if (fresh && resp_)
        resp_->set_header("Set-Cookie", id_name_ + "=" + id_ + "; Path=/; Max-Age=" + std::to_string(store_->max_age()) +
                                            "; HttpOnly; SameSite=Lax");
}

}  // namespace frame
