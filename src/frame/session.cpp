/*
 * Reads, renews and writes session objects in Redis and holds one request's view of them. init()
 * comes first, as it sets the store, the id and a clean state. The data then arrives by preload()
 * from a reply already fetched, or by load(), which parses the text preload() set aside or makes a
 * blocking read. Later reads answer from data_, while set() changes data_ and writes the whole
 * object back.
 */
#include "frame/session.hpp"

#include <charconv>

#include "common/json.hpp"
#include "common/random.hpp"
#include "frame/request.hpp"
#include "redis/redis.hpp"

namespace frame {

namespace json = boost::json;

bool valid_session_id(std::string_view id) {
    if (id.size() < 16 || id.size() > 128) return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

void SessionStore::add_load(rds::Commands& out, const std::string& id) const { out.add({"GET", id}); }

void SessionStore::add_renew(rds::Commands& out, const std::string& id) const {
    // The longest long long takes 20 characters with its sign, so to_chars cannot run out of room
    // and its error code needs no check.
    char seconds[24];
    auto end = std::to_chars(seconds, seconds + sizeof seconds, max_age_).ptr;
    out.add({"EXPIRE", id, std::string_view(seconds, static_cast<std::size_t>(end - seconds))});
}

LoadedSession SessionStore::load(const std::string& id) {
    LoadedSession found;
    try {
        rds::Commands load;
        add_load(load, id);
        found = read_reply(rds::run(load).front());
        if (found.renew) renew(id);
    } catch (const rds::Error& e) {
        throw SessionError(e.what());
    }
    return found;
}

LoadedSession SessionStore::read_reply(const rds::Reply& r) {
    LoadedSession out;
    // A missing key is not foreign, so a later set() stores under the id the client sent.
    if (r.type == rds::Reply::Type::Nil) return out;
    // A key of another type than a string (WRONGTYPE) holds no session either.
    if (r.is_error() && r.str.rfind("WRONGTYPE", 0) != 0) throw SessionError("redis: " + r.str);
    if (r.type != rds::Reply::Type::String) {
        out.foreign = true;
        return out;
    }
    return read_value(r.str);
}

LoadedSession SessionStore::read_value(const std::string& text) {
    LoadedSession out;
    // Foreign until proven otherwise: each early return below reports it, and only a complete
    // parse to an object clears it. The text 123456 is turned away by its first character,
    // unparsed; {} passes as a session without entries.
    out.foreign = true;
    if (text.empty() || text.front() != '{') return out;
    boost::system::error_code ec;
    json::value v = json::parse(text, ec);
    if (ec || !v.is_object()) return out;
    out.data = std::move(v.get_object());
    out.foreign = false;
    out.renew = true;
    return out;
}

void SessionStore::store(const std::string& id, const json::object& data) {
    try {
        rds::setex(id, max_age_, common::serialize(data));
    } catch (const rds::Error& e) {
        throw SessionError(e.what());
    }
}

void SessionStore::renew(const std::string& id) {
    try {
        rds::Commands renew;
        add_renew(renew, id);
        rds::run(renew);
    } catch (const rds::Error&) {
        // the next read renews it
    }
}

std::string SessionStore::new_id() { return common::random_hex(16); }

// The store and the response are kept as plain pointers, so both must outlive the session's use.
void Session::init(SessionStore* store, std::string id, std::string id_name, Response* resp) {
    store_ = store;
    id_ = valid_session_id(id) ? std::move(id) : std::string();
    foreign_ = false;
    id_name_ = std::move(id_name);
    resp_ = resp;
    loaded_ = false;
    load_error_.clear();
    raw_.clear();
    data_.clear();
}

bool Session::preload(rds::Reply reply) {
    // A large object is not parsed on the network thread: the request goes to a worker, which
    // parses and renews it (load()).
    if (reply.type == rds::Reply::Type::String && reply.str.size() > kParsedWhereReadBytes) {
        // loaded_ stays false here, which lets load() parse the text later. A reply of 16384 bytes
        // is still parsed at once, one of 16385 is set aside.
        raw_ = std::move(reply.str);
        return false;
    }
    try {
        LoadedSession found = SessionStore::read_reply(reply);
        foreign_ = found.foreign;
        data_ = std::move(found.data);
        loaded_ = true;
        return found.renew;
    } catch (const SessionError& e) {
        preload_failed(e.what());
        return false;
    }
}

void Session::preload_failed(std::string why) {
    data_.clear();
    // The text doubles as the failure flag that load() tests, so it must not be empty.
    load_error_ = why.empty() ? std::string("session could not be read") : std::move(why);
    loaded_ = true;
}

void Session::load() {
    // Tested before loaded_, which preload_failed() sets too; the other order would pass a failed
    // read off as an empty session.
    if (!load_error_.empty()) throw SessionError(load_error_);
    if (!raw_.empty()) {
        LoadedSession found = SessionStore::read_value(raw_);
        raw_.clear();
        raw_.shrink_to_fit();
        foreign_ = found.foreign;
        data_ = std::move(found.data);
        loaded_ = true;
        if (found.renew && store_) store_->renew(id_);
        return;
    }
    if (loaded_) return;
    if (!id_.empty() && store_) {
        // If this throws, loaded_ stays false and the next use tries Redis again.
        LoadedSession found = store_->load(id_);
        foreign_ = found.foreign;
        data_ = std::move(found.data);
    }
    loaded_ = true;
}

std::optional<json::value> Session::get(std::string_view key) {
    load();
    auto it = data_.find(key);
    if (it == data_.end()) return std::nullopt;
    return it->value();
}

bool Session::contains(std::string_view key) {
    load();
    return data_.contains(key);
}

void Session::set(std::string_view key, json::value v) {
    if (!store_) throw SessionError("no session store");
    // The whole object is written back, so the stored entries must be in data_ first; a failed
    // load throws before anything is overwritten.
    load();
    if (auto it = data_.find(key); it != data_.end() || data_.size() >= kMaxSessionEntries) {
        // The entry goes last, as the newest; the oldest go beyond the limit. The object is
        // made anew (erasing from a JSON object does not keep its order).
        json::object kept(data_.storage());
        kept.reserve(std::min(data_.size() + 1, kMaxSessionEntries));
        std::size_t others = data_.size() - (it != data_.end() ? 1 : 0);
        // With 16 entries and a new key, others is 16 and skip 1: the oldest goes. Replacing one
        // of the 16 gives others 15 and skip 0.
        std::size_t skip = others + 1 > kMaxSessionEntries ? others + 1 - kMaxSessionEntries : 0;
        for (auto& e : data_) {
            if (e.key() == key) continue;
            if (skip > 0) {
                --skip;
                continue;
            }
            kept.emplace(e.key(), std::move(e.value()));
        }
        // Both objects share one storage, so values change hands without being copied.
        data_ = std::move(kept);
    }
    data_[key] = std::move(v);
    // A request without a usable id, or whose id names something else than a session,
    // gets a new one: the value under the old id is never overwritten.
    bool fresh = id_.empty() || foreign_;
    if (fresh) {
        id_ = SessionStore::new_id();
        foreign_ = false;
    }
    store_->store(id_, data_);
    // Set only after the store succeeded, so the client gets no id under which nothing was
    // written.
    if (fresh && resp_)
        resp_->set_header("Set-Cookie", id_name_ + "=" + id_ + "; Path=/; Max-Age=" + std::to_string(store_->max_age()) +
                                            "; HttpOnly; SameSite=Lax");
}

}  // namespace frame
