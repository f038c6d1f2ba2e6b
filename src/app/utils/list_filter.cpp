/*
 * Turns a JSON list from a request into distinct texts, prints such lists and counts the
 * characters of UTF-8 text.
 */
#include "app/utils/list_filter.hpp"

#include <unordered_set>

#include "common/json.hpp"

namespace utils {

ListParam read_text_list(const boost::json::value* v, std::vector<std::string>& out, std::size_t max_values) {
    if (!v || v->is_null()) return ListParam::absent;
    if (!v->is_array()) return ListParam::bad;
    std::unordered_set<std::string> seen;
    for (const auto& e : v->get_array()) {
        if (!(e.is_string() || e.is_number())) return ListParam::bad;
        std::string text = common::value_text(e);
        if (!seen.insert(text).second) continue;
        // Comes after the duplicate test, so a repeated value never counts against the limit: with
        // an empty out and max_values 2, [1, "1", 2] is ok, while [1, 2, 3] is bad and leaves 1
        // and 2 in out.
        if (out.size() == max_values) return ListParam::bad;
        out.push_back(std::move(text));
    }
    return ListParam::ok;
}

std::string bracketed(const std::vector<std::string>& list) {
    std::string s = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) s += ' ';
        s += list[i];
    }
    return s + "]";
}

std::size_t utf8_length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char ch : s)
        if ((ch & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace utils
