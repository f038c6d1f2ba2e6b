/*
 * Turns TOML text into a Config with a list of errors and warnings, and holds the Config of the
 * process. Boost.Describe data drives the reading: a public member of Config is a section, a
 * public member of that section is a key, and read_key converts by the member's type. check_config
 * parses, reads the sections, looks for the required ones and then applies the rules across keys,
 * collecting problems as it goes. Config::parse and Config::load turn errors into one exception.
 * set_config replaces a global without a lock, so call it before other threads use config().
 */
#include "common/config.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <boost/mp11.hpp>
#include <toml++/toml.h>

namespace common {

namespace {

// A type must be described with Boost.Describe to work here. A field left out of its description
// is reported as an unknown key when the file sets it, and keys() does not list it.
template <class T>
using members_of = boost::describe::describe_members<T, boost::describe::mod_public>;

// The section of a Config member: [database.default] and [redis.default] name the group.
std::string section_name(std::string_view member) {
    if (member == "database" || member == "redis") return std::string(member) + ".default";
    return std::string(member);
}
// The file must have these sections; any other may be left out and then keeps the defaults of its
// struct.
bool required(std::string_view member) { return member == "database" || member == "redis"; }

// ---- what each number takes

template <class A, class B>
constexpr bool same_member(A a, B b) {
    // Pointers to members of unrelated types do not compare, so a difference in type already means
    // another member, and if constexpr keeps the comparison from being compiled.
    if constexpr (std::is_same_v<A, B>) return a == b;
    else return false;
}
// Tests one member against a list that mixes sections and value types.
template <class M, class... Ms>
constexpr bool one_of(M m, Ms... ms) {
    return (same_member(m, ms) || ...);
}

// Both ends are allowed values.
struct Range {
    std::int64_t lo, hi;
};

// The range of an integer key, by its member. Ports take 1-65535; counts, sizes and
// time-outs at least 1; the other numbers (limits where 0 means none or the default,
// grace times) 0 and more.
template <class S, class T>
Range range_of(T S::*m) {
    // The highest value that fits both T and the int64 that TOML integers are read into:
    // 2147483647 for a 32-bit int, INT64_MAX for a 64-bit size_t. The comparison is done unsigned
    // so that the maximum of size_t does not turn negative.
    const std::int64_t top = static_cast<std::int64_t>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(std::numeric_limits<T>::max()), static_cast<std::uint64_t>(INT64_MAX)));
    // Must come before the rule for values of at least 1, which would let a port go up to the
    // limit of its type.
    if (one_of(m, &DatabaseConfig::port, &RedisConfig::port)) return {1, 65535};
    // max_pending_answer_bytes 0: no limit
    if ((std::is_same_v<T, std::size_t> && !one_of(m, &ServerConfig::max_pending_answer_bytes)) ||
        one_of(m, &ServerConfig::session_max_age, &ServerConfig::workers, &ServerConfig::io_threads,
               &ServerConfig::read_timeout_seconds, &ServerConfig::write_timeout_seconds,
               &ServerConfig::full_write_timeout_seconds,
               &ServerConfig::idle_timeout_seconds, &ServerConfig::max_connections, &ServerConfig::max_queued_requests,
               &ServerConfig::queue_timeout_ms, &DatabaseConfig::pool_size, &DatabaseConfig::wait_timeout_ms,
               &DatabaseConfig::statement_cache, &RedisConfig::pool_size, &RedisConfig::timeout_ms,
               &LoggerConfig::max_files, &Kuaidi100Config::connect_timeout_ms, &Kuaidi100Config::total_timeout_ms,
               &BrowserConfig::max_open, &BrowserConfig::lifetime, &BrowserConfig::page_timeout,
               &OutboundConfig::connect_timeout_ms, &OutboundConfig::total_timeout_ms,
               &OutboundConfig::request_deadline_ms))
        return {1, top};
    // Reached by the members that no rule above takes, so a new int key accepts 0 until it is
    // added to the list, while a new size_t key needs at least 1 without being listed.
    return {0, top};
}

// A top of INT32_MAX or more is the limit of the type rather than a chosen bound, so the text
// leaves it out.
std::string range_text(Range r) {
    if (r.lo == 1 && r.hi == 65535) return "a port from 1 to 65535";
    if (r.hi >= INT32_MAX && r.lo == 1) return "an integer of at least 1";
    if (r.hi >= INT32_MAX && r.lo == 0) return "an integer of 0 or more";
    return "an integer from " + std::to_string(r.lo) + " to " + std::to_string(r.hi);
}

// Values of keys that hold secrets never appear in a line.
bool secret_key(std::string_view key) {
    // The first two tests match parts of a name, so appsecret, app_secret and sign_secret are
    // covered. A new secret whose name contains neither word must be added by its exact name, or
    // error lines will show its value.
    return key.find("password") != std::string_view::npos || key.find("secret") != std::string_view::npos ||
           key == "mchAPIv3Key" || key == "key" || key == "app_key";
}

// The key here is the bare name without its section, which is what secret_key compares.
std::string value_text(const toml::node& n, std::string_view key) {
    if (secret_key(key)) return "(hidden)";
    std::string s;
    if (auto text = n.value<std::string>(); text && n.is_string()) {
        s = "\"" + *text + "\"";
    } else {
        std::ostringstream os;
        n.visit([&](const auto& v) { os << v; });
        s = os.str();
    }
    // Keeps each problem on one line of the report; a value over 80 bytes is cut to 77 and three
    // dots.
    for (auto& c : s)
        if (c == '\n') c = ' ';
    if (s.size() > 80) s = s.substr(0, 77) + "...";
    return s;
}

// Levenshtein distance with a single row: after round i, row[j] is the cost of turning the first i
// characters of a into the first j of b. Two swapped neighbours cost 2, as with "prot" and "port".
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The row is overwritten in place, so the old row[j] is saved before the write; it
            // becomes the diagonal value of the next column.
            std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

// "; did you mean X?" with the nearest of the names, when one is near enough.
std::string nearest(std::string_view name, const std::vector<std::string>& names, std::string_view before = "",
                    std::string_view after = "") {
    std::size_t best = SIZE_MAX;
    std::string found;
    for (const auto& n : names) {
        std::size_t d = edit_distance(name, n);
        // Only a smaller distance replaces the find, so of equally near names the first one is
        // suggested.
        if (d < best) best = d, found = n;
    }
    // Names of up to 8 characters may differ by 2 edits, longer ones by a third of their length:
    // 12 characters allow 4. Beyond that no suggestion is made.
    if (found.empty() || best > std::max<std::size_t>(2, name.size() / 3)) return {};
    return "; did you mean " + std::string(before) + found + std::string(after) + "?";
}

// ---- one key

template <class T>
void read_key(ConfigCheck& check, const std::string& key, std::string_view name, const toml::node& n, T& out,
              Range range) {
    // A refused value leaves out untouched, so the default stays in the Config and the later rules
    // are applied to that.
    auto wrong = [&](const std::string& wanted) { check.error(key, value_text(n, name), wanted); };
    // For a value of the wrong type; it also says so when a list or a table stands where a single
    // value belongs.
    auto kind = [&](std::string wanted) {
        if (n.is_array()) wanted += ", not a list";
        else if (n.is_table()) wanted += ", not a table";
        wrong(wanted);
    };
    if constexpr (std::is_same_v<T, std::string>) {
        if (auto v = n.value<std::string>(); v && n.is_string()) out = *v;
        else kind("wanted a text, in quotes");
    } else if constexpr (std::is_same_v<T, bool>) {
        if (n.is_boolean()) out = *n.value<bool>();
        else kind("wanted true or false, without quotes");
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        const toml::array* a = n.as_array();
        bool texts = a != nullptr;
        if (a)
            for (const auto& e : *a) texts = texts && e.is_string();
        if (!texts) return wrong("wanted a list of texts ([\"...\", ...])");
        // Cleared only after each element proved to be a text. The file's list replaces the
        // default instead of adding to it, and an empty list is accepted.
        out.clear();
        for (const auto& e : *a) out.push_back(*e.value<std::string>());
    } else if constexpr (std::is_integral_v<T>) {
        if (!n.is_integer()) {
            bool quoted_number = false;
            if (n.is_string()) {
                const std::string s = *n.value<std::string>();
                // A text of only digits and signs is most likely a number in quotes: port = "3306"
                // gets the hint to drop the quotes, port = "abc" just the wanted range.
                quoted_number = !s.empty() && s.find_first_not_of("+-0123456789") == std::string::npos;
            }
            if (quoted_number) return wrong("wanted " + range_text(range) + ", without quotes");
            return kind("wanted " + range_text(range));
        }
        const std::int64_t v = *n.value<std::int64_t>();
        if (v < range.lo || v > range.hi) return wrong("wanted " + range_text(range));
        // range_of never goes beyond what T can hold, so the cast loses nothing.
        out = static_cast<T>(v);
    } else {
        // The condition depends on T, so it fails only when a section has a member of a type
        // without a branch above, such as double. Such a type needs its own reader here.
        static_assert(sizeof(T) == 0, "no reader for this configuration value type");
    }
}

template <class Section>
std::vector<std::string> key_names() {
    std::vector<std::string> out;
    boost::mp11::mp_for_each<members_of<Section>>([&](auto D) { out.emplace_back(D.name); });
    return out;
}

// Walks the keys of the file, not the members, so a key that is absent keeps its default and one
// that matches no member is reported.
template <class Section>
void read_section(ConfigCheck& check, const std::string& section, const toml::table& t, Section& s) {
    const auto names = key_names<Section>();
    for (const auto& [k, node] : t) {
        const std::string_view name = k.str();
        bool known = false;
        // Finds the member for a name known only at run time. The lambda is compiled once per
        // member, so s.*D.pointer has that member's own type; its return merely moves on to the
        // next member.
        boost::mp11::mp_for_each<members_of<Section>>([&](auto D) {
            if (name != D.name) return;
            known = true;
            read_key(check, section + "." + D.name, D.name, node, s.*D.pointer, [&] {
                using T = std::remove_cvref_t<decltype(s.*D.pointer)>;
                // range_of compiles for integers only. bool counts as integral in C++ but has no
                // range, and read_key does not look at the Range{0, 0} that it and the other types
                // get.
                if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) return range_of(D.pointer);
                else return Range{0, 0};
            }());
        });
        if (!known) {
            if (node.is_table())
                check.error("[" + section + "." + std::string(name) + "]", "",
                            "unknown section" + nearest(name, names, "[" + section + "] key "));
            else
                check.error(section + "." + std::string(name), value_text(node, name), "unknown key" + nearest(name, names));
        }
    }
}

// ---- rules across keys

void check_address(ConfigCheck& check, const std::string& key, const std::string& address) {
    std::string host;
    unsigned short port = 0;
    if (!split_listen_address(address, host, port))
        check.error(key, "\"" + address + "\"",
                    "wanted host:port with a port from 1 to 65535 and a numeric host (127.0.0.1:8199; IPv6 as "
                    "[::1]:8199)");
}

// Works on the finished Config, so defaults are checked as well as values from the file.
void check_rules(ConfigCheck& check, const Config& c) {
    check_address(check, "server.address", c.server.address);
    // An empty admin.address skips the checks of that address.
    if (!c.admin.address.empty()) {
        check_address(check, "admin.address", c.admin.address);
        std::string host;
        unsigned short port = 0;
        // An address that does not split was already reported by check_address just above, so it
        // adds no second error here.
        if (split_listen_address(c.admin.address, host, port) && wildcard_host(host) && !c.admin.allow_public)
            check.error("admin.address", "\"" + c.admin.address + "\"",
                        "wanted a local address such as 127.0.0.1:9199 (/metrics and /readyz on every interface are "
                        "public); set admin.allow_public = true to allow it");
        if (c.admin.address == c.server.address)
            check.error("admin.address", "\"" + c.admin.address + "\"", "wanted an address other than server.address");
    }
    if (std::find(std::begin(kLogLevels), std::end(kLogLevels), c.logger.level) == std::end(kLogLevels)) {
        std::string list;
        for (const char* l : kLogLevels) list += (list.empty() ? "" : ", ") + std::string(l);
        check.error("logger.level", "\"" + c.logger.level + "\"", "wanted one of " + list);
    }
    // Sentinel addresses are hosts by name or number, with a port.
    for (const auto& s : c.redis.sentinels) {
        auto colon = s.rfind(':');
        // At most 5 characters may follow the last colon, which keeps the port sum small enough
        // for an int. ok also guards the loop: without a colon, i would start at 0. "cache:26379"
        // passes; "cache:" and ":26379" do not.
        bool ok = colon != std::string::npos && colon > 0 && colon + 1 < s.size() && s.size() - colon - 1 <= 5;
        int port = 0;
        for (std::size_t i = colon + 1; ok && i < s.size(); ++i) {
            ok = s[i] >= '0' && s[i] <= '9';
            port = port * 10 + (s[i] - '0');
        }
        if (!ok || port < 1 || port > 65535)
            check.error("redis.default.sentinels", "\"" + s + "\"", "wanted host:port with a port from 1 to 65535");
    }
    if (!c.redis.sentinels.empty() && c.redis.master_name.empty())
        check.error("redis.default.master_name", "\"\"", "wanted the name the Sentinels monitor (sentinels are set)");
}

// Services whose credentials are missing: a warning naming the keys and the operations
// that will fail.
void check_credentials(ConfigCheck& check, const Config& c) {
    // Joins the names of the empty values with commas. An empty result means that all are set,
    // which is how warn and the test of pay below read it.
    auto missing = [](std::initializer_list<std::pair<const char*, const std::string*>> keys) {
        std::string out;
        for (const auto& [name, value] : keys)
            if (value->empty()) out += (out.empty() ? "" : ", ") + std::string(name);
        return out;
    };
    auto warn = [&](const std::string& keys, const std::string& fails) {
        if (!keys.empty()) check.warning(keys + " missing: " + fails + " will fail");
    };
    warn(missing({{"miniapp.appid", &c.miniapp.appid}, {"miniapp.appsecret", &c.miniapp.appsecret}}),
         "the WeChat sign-ins (login, sms-login) and the share code (get-qrcode)");
    warn(missing({{"sms.gateway", &c.sms.gateway}, {"sms.app_key", &c.sms.app_key}, {"sms.app_secret", &c.sms.app_secret},
                  {"sms.sender", &c.sms.sender}, {"sms.template_id", &c.sms.template_id}}),
         "sending sign-in codes (send-sms-code)");
    warn(missing({{"kuaidi100.endpoint", &c.kuaidi100.endpoint}, {"kuaidi100.key", &c.kuaidi100.key},
                  {"kuaidi100.customer", &c.kuaidi100.customer}}),
         "the express tracking (secTask/logistics/detail)");
    warn(missing({{"kuaishou.app_id", &c.kuaishou.app_id}, {"kuaishou.app_secret", &c.kuaishou.app_secret},
                  {"kuaishou.sign_secret", &c.kuaishou.sign_secret}, {"kuaishou.open_base", &c.kuaishou.open_base},
                  {"kuaishou.shop_base", &c.kuaishou.shop_base}, {"kuaishou.auth_base", &c.kuaishou.auth_base},
                  {"kuaishou.redirect_uri", &c.kuaishou.redirect_uri}}),
         "the Kuaishou operations (display-qrcode, check-account, check-new-account, check-token-exp, "
         "query-sales-for30-days, query-sales-for90-days, query-ok-sale-num, add-window, get-kuaishou-fans-num, "
         "/kuaishouauth)");
    // Kept in a variable because the state of the key file below depends on it and may add to it.
    std::string pay = missing({{"miniapp.appid", &c.miniapp.appid}, {"miniapp.mchid", &c.miniapp.mchid},
                               {"miniapp.mchCertificateSerialNumber", &c.miniapp.mchCertificateSerialNumber},
                               {"miniapp.mchAPIv3Key", &c.miniapp.mchAPIv3Key}, {"wxpay.notify_url", &c.wxpay.notify_url}});
    // The merchant key file: it must be there once WeChat Pay is configured.
    const bool key_readable = std::ifstream(c.wxpay.private_key_file).good();
    // With all the payment keys set, an unreadable file is an error, which makes Config::load
    // throw. With some of them missing the payment would fail anyway, so the file only joins the
    // warning.
    if (!key_readable) {
        if (pay.empty())
            check.error("wxpay.private_key_file", "\"" + c.wxpay.private_key_file + "\"",
                        "wanted a readable PEM file of the merchant's private key");
        else
            pay += ", wxpay.private_key_file = \"" + c.wxpay.private_key_file + "\" (unreadable)";
    }
    warn(pay, "the WeChat Pay prepay (wxpay/pay)");
}

}  // namespace

// An empty value drops the " = value" part: key "[x]" gives "error: [x]: unknown section". To show
// an empty text, callers pass a pair of quotes.
void ConfigCheck::error(const std::string& key, const std::string& value, const std::string& wanted) {
    errors.push_back("error: " + key + (value.empty() ? "" : " = " + value) + ": " + wanted);
}

// Accepts the IPv6 form with and without brackets; split_listen_address returns it without.
bool wildcard_host(std::string_view host) { return host == "0.0.0.0" || host == "::" || host == "[::]"; }

bool split_listen_address(std::string_view address, std::string& host, unsigned short& port) {
    // The last colon is the one before the port; the others belong to an IPv6 host, as in
    // [::1]:8199.
    auto colon = address.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view h = address.substr(0, colon), p = address.substr(colon + 1);
    // Must come before std::stoi, which throws on a text without digits and on a number too large
    // for int.
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string_view::npos) return false;
    const int n = std::stoi(std::string(p));
    if (n < 1 || n > 65535) return false;
    unsigned char buf[sizeof(in6_addr)];
    // Brackets choose IPv6, so an IPv6 address without them goes to the IPv4 test and is refused.
    // Both tests take numeric addresses only: "localhost:8199" fails. buf just receives the parsed
    // bytes and has room for the longer kind.
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') {
        h = h.substr(1, h.size() - 2);
        if (::inet_pton(AF_INET6, std::string(h).c_str(), buf) != 1) return false;
    } else if (::inet_pton(AF_INET, std::string(h).c_str(), buf) != 1) {
        return false;
    }
    // host and port are written only here, so a failed call leaves the caller's values as they
    // were.
    host = std::string(h);
    port = static_cast<unsigned short>(n);
    return true;
}

ConfigCheck check_config(const std::string& text) {
    ConfigCheck check;
    toml::table root;
    try {
        root = toml::parse(text);
    } catch (const toml::parse_error& e) {
        // Nothing further can be checked without a parsed table, so the result is this single
        // error and a default Config.
        check.errors.push_back("error: not a TOML file: " + std::string(e.description()) + " (line " +
                               std::to_string(e.source().begin.line) + ")");
        return check;
    }
    Config& c = check.config;
    // The sections by their first name ("database" for [database.default]), for suggestions.
    std::vector<std::string> sections;
    boost::mp11::mp_for_each<members_of<Config>>([&](auto D) { sections.emplace_back(D.name); });
    // The sections: each known one read; [database] and [redis] hold only the group "default".
    for (const auto& [k, node] : root) {
        const std::string name(k.str());
        bool known = false;
        boost::mp11::mp_for_each<members_of<Config>>([&](auto D) {
            if (name != D.name) return;
            known = true;
            const toml::table* t = node.as_table();
            if (!t) return check.error(name, value_text(node, name), "wanted a section ([" + section_name(D.name) + "])");
            // For most sections both names are equal and the table holds the keys themselves. For
            // database and redis they differ ("redis" and "redis.default"), so the loop below
            // looks for the group one level down.
            if (section_name(D.name) == name) return read_section(check, name, *t, c.*D.pointer);
            for (const auto& [g, sub] : *t) {
                const std::string group(g.str());
                if (group == "default" && sub.is_table()) read_section(check, name + ".default", *sub.as_table(), c.*D.pointer);
                else if (sub.is_table())
                    check.error("[" + name + "." + group + "]", "", "unknown section; wanted [" + name + ".default]");
                else
                    check.error(name + "." + group, value_text(sub, group),
                                "a key outside a section; wanted it under [" + name + ".default]");
            }
        });
        if (!known) {
            if (node.is_table()) {
                std::string hint = nearest(name, sections, "[", "]");
                // The suggestions use first names only, so for the two grouped sections the hint
                // is completed: "[redis]" becomes "[redis.default]", the header the file really
                // needs.
                if (hint.find("[database]") != std::string::npos || hint.find("[redis]") != std::string::npos)
                    hint.insert(hint.find("]"), ".default");
                check.error("[" + name + "]", "", "unknown section" + hint);
            }
            else check.error(name, value_text(node, name), "a key outside any section");
        }
    }
    // Presence is looked up in the parsed table, because a Config with defaults does not show
    // whether the section was there.
    boost::mp11::mp_for_each<members_of<Config>>([&](auto D) {
        const std::string name = section_name(D.name);
        auto dot = name.find('.');
        // Indexing an absent key gives an empty view in toml++, so a file without [database]
        // yields false at either level.
        const bool present = dot == std::string::npos ? root[name].is_table()
                                                       : root[name.substr(0, dot)][name.substr(dot + 1)].is_table();
        if (required(D.name) && !present)
            check.errors.push_back("error: section [" + name + "] is missing: wanted the " +
                                   (D.name == std::string_view("database") ? "MariaDB" : "Redis") + " connection");
    });
    // Both run even after errors above, so one run can report problems of all kinds together.
    check_rules(check, c);
    check_credentials(check, c);
    return check;
}

// A file that cannot be opened is returned as an error in the result, like the other problems, and
// does not throw.
ConfigCheck check_config_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        ConfigCheck check;
        check.errors.push_back("error: cannot read " + path);
        return check;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return check_config(ss.str());
}

namespace {

// Holds the defaults until set_config is called. config() returns a reference to this object, so a
// later set_config also changes what holders of that reference see.
Config g_config;

}  // namespace

// The service's own limit comes first, then the common max_waiting, then a quarter of the workers.
// With both limits at 0, 16 workers give 4, and 3 workers give 1, since 3 / 4 is 0 and the limit
// must not fall below 1.
int OutboundConfig::waiting_limit(int service_max, const ServerConfig& server) const {
    if (service_max > 0) return service_max;
    if (max_waiting > 0) return max_waiting;
    return std::max(server.workers / 4, 1);
}

namespace {
// Throws one runtime_error with an error on each line. Warnings are not passed on, so a caller
// that wants to show them uses check_config or check_config_file.
Config checked(ConfigCheck check) {
    if (check.errors.empty()) return std::move(check.config);
    std::string all;
    for (const auto& e : check.errors) all += (all.empty() ? "" : "\n") + e;
    throw std::runtime_error(all);
}
}  // namespace

Config Config::parse(const std::string& text) { return checked(check_config(text)); }

Config Config::load(const std::string& path) { return checked(check_config_file(path)); }

std::vector<std::string> Config::keys() {
    std::vector<std::string> out;
    // Needed only to name the type of each section; its values are not read.
    Config c;
    boost::mp11::mp_for_each<members_of<Config>>([&](auto S) {
        using Section = std::remove_cvref_t<decltype(c.*S.pointer)>;
        // Uses section_name so that the names match those in error lines, for example
        // database.default.port.
        boost::mp11::mp_for_each<members_of<Section>>(
            [&](auto D) { out.push_back(section_name(S.name) + "." + D.name); });
    });
    return out;
}

const Config& config() { return g_config; }
void set_config(Config c) { g_config = std::move(c); }

}  // namespace common
