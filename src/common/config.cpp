#include "common/config.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <boost/mp11.hpp>
#include <toml++/toml.h>

namespace common {

namespace {

template <class T>
using members_of = boost::describe::describe_members<T, boost::describe::mod_public>;

// The section of a Config member: [database.default] and [redis.default] name the group.
std::string section_name(std::string_view member) {
    if (member == "database" || member == "redis") return std::string(member) + ".default";
    return std::string(member);
}
bool required(std::string_view member) { return member == "database" || member == "redis"; }

// One key into its member. Sizes take only positive values; a value of another type than
// the member's is ignored (the default stays).
template <class T>
void read_key(const toml::table& t, const char* key, T& out) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
        if (auto v = t[key].value<T>()) out = *v;
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        // A list of texts; a list holding anything else is refused rather than half read.
        const toml::array* a = t[key].as_array();
        if (!a) return;
        out.clear();
        for (const auto& e : *a) {
            auto v = e.value<std::string>();
            if (!v) throw std::runtime_error(std::string("configuration: ") + key + " must be a list of texts");
            out.push_back(*v);
        }
    } else if constexpr (std::is_same_v<T, std::size_t>) {
        if (auto v = t[key].value<std::int64_t>(); v && *v > 0) out = static_cast<std::size_t>(*v);
    } else if constexpr (std::is_integral_v<T>) {
        if (auto v = t[key].value<std::int64_t>()) out = static_cast<T>(*v);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (auto v = t[key].value<double>()) out = static_cast<T>(*v);
    } else {
        static_assert(sizeof(T) == 0, "no reader for this configuration value type");
    }
}

template <class Section>
void read_section(const toml::table& t, Section& s) {
    boost::mp11::mp_for_each<members_of<Section>>([&](auto D) { read_key(t, D.name, s.*D.pointer); });
}

const toml::table* find_section(const toml::table& root, const std::string& name) {
    auto dot = name.find('.');
    if (dot == std::string::npos) return root[name].as_table();
    return root[name.substr(0, dot)][name.substr(dot + 1)].as_table();
}

Config from_table(const toml::table& root) {
    Config c;
    boost::mp11::mp_for_each<members_of<Config>>([&](auto D) {
        std::string name = section_name(D.name);
        const toml::table* t = find_section(root, name);
        if (!t) {
            if (required(D.name)) throw std::runtime_error("configuration: section [" + name + "] is missing");
            return;
        }
        read_section(*t, c.*D.pointer);
    });
    // Values that cannot work are replaced by the smallest that does.
    if (c.server.workers < 1) c.server.workers = 1;
    if (c.server.io_threads < 1) c.server.io_threads = 1;
    if (c.server.session_max_age <= 0) c.server.session_max_age = 86400;
    // Time-outs and bounds of zero or less would let a connection or a queue grow without end.
    const ServerConfig d;
    for (auto [v, dflt] : {std::pair{&c.server.read_timeout_seconds, d.read_timeout_seconds},
                           std::pair{&c.server.write_timeout_seconds, d.write_timeout_seconds},
                           std::pair{&c.server.idle_timeout_seconds, d.idle_timeout_seconds},
                           std::pair{&c.server.max_connections, d.max_connections},
                           std::pair{&c.server.max_queued_requests, d.max_queued_requests},
                           std::pair{&c.server.queue_timeout_ms, d.queue_timeout_ms}})
        if (*v <= 0) *v = dflt;
    if (c.outbound.request_deadline_ms <= 0) c.outbound.request_deadline_ms = OutboundConfig{}.request_deadline_ms;
    if (c.database.pool_size < 1) c.database.pool_size = 1;
    if (c.database.statement_cache < 1) c.database.statement_cache = 1;
    if (c.redis.pool_size < 1) c.redis.pool_size = 1;
    if (c.server.drain_grace_ms < 0) c.server.drain_grace_ms = 0;
    // Sentinel addresses are checked now, so that a typing error stops the start with a clear
    // message rather than showing later as a Redis that cannot be found.
    for (const auto& s : c.redis.sentinels) {
        auto colon = s.rfind(':');
        bool ok = colon != std::string::npos && colon > 0 && colon + 1 < s.size() && s.size() - colon - 1 <= 5;
        int port = 0;
        for (std::size_t i = colon + 1; ok && i < s.size(); ++i) {
            ok = s[i] >= '0' && s[i] <= '9';
            port = port * 10 + (s[i] - '0');
        }
        if (!ok || port < 1 || port > 65535)
            throw std::runtime_error("configuration: redis.default.sentinels: \"" + s + "\" is not host:port");
    }
    if (!c.redis.sentinels.empty() && c.redis.master_name.empty())
        throw std::runtime_error("configuration: redis.default.master_name is empty while sentinels are set");
    return c;
}

Config g_config;

}  // namespace

int OutboundConfig::waiting_limit(int service_max, const ServerConfig& server) const {
    if (service_max > 0) return service_max;
    if (max_waiting > 0) return max_waiting;
    return std::max(server.workers / 4, 1);
}

Config Config::parse(const std::string& text) {
    try {
        return from_table(toml::parse(text));
    } catch (const toml::parse_error& e) {
        throw std::runtime_error(std::string("configuration: ") + std::string(e.description()));
    }
}

Config Config::load(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("configuration: cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return parse(ss.str());
}

std::vector<std::string> Config::keys() {
    std::vector<std::string> out;
    Config c;
    boost::mp11::mp_for_each<members_of<Config>>([&](auto S) {
        using Section = std::remove_cvref_t<decltype(c.*S.pointer)>;
        boost::mp11::mp_for_each<members_of<Section>>(
            [&](auto D) { out.push_back(section_name(S.name) + "." + D.name); });
    });
    return out;
}

const Config& config() { return g_config; }
void set_config(Config c) { g_config = std::move(c); }

}  // namespace common
