#include "frame/session.hpp"

#include "common/json.hpp"
#include "common/random.hpp"
#include "frame/request.hpp"
#include "redis/redis.hpp"

namespace frame {

namespace json = boost::json;

json::object SessionStore::load(const std::string& id) {
    std::string ttl = std::to_string(max_age_);
    std::vector<rds::Reply> r;
    try {
        // The renewal travels with the read: one round trip. EXPIRE on a missing key is a no-op.
        r = rds::pipeline({{"GET", id}, {"EXPIRE", id, ttl}});
    } catch (const rds::Error& e) {
        throw SessionError(e.what());
    }
    if (r[0].is_error()) throw SessionError("redis: " + r[0].str);
    if (r[0].type != rds::Reply::Type::String || r[0].str.empty()) return {};
    boost::system::error_code ec;
    json::value v = json::parse(r[0].str, ec);
    if (ec || !v.is_object()) return {};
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
    id_ = std::move(id);
    id_name_ = std::move(id_name);
    resp_ = resp;
    loaded_ = false;
    data_.clear();
}

void Session::load() {
    if (loaded_) return;
    if (!id_.empty() && store_) data_ = store_->load(id_);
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
    bool fresh = id_.empty();
    if (fresh) id_ = SessionStore::new_id();
    store_->store(id_, data_);
    if (fresh && resp_) resp_->set_header("Set-Cookie", id_name_ + "=" + id_ + "; Path=/; HttpOnly");
}

}  // namespace frame
