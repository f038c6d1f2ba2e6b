#pragma once
// List filters of the catalogue searches, and small text measures of request input.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

namespace utils {

// A list filter: absent (missing or null), a list of texts, or not such a list.
enum class ListParam { absent, ok, bad };

// Reads a list filter of texts (a number counts as its decimal text) into out, each distinct
// value once, in the order of its first appearance. More than max_values distinct values is
// refused like a malformed list.
ListParam read_text_list(const boost::json::value* v, std::vector<std::string>& out, std::size_t max_values);

// A list as printed: [a b c].
std::string bracketed(const std::vector<std::string>& list);

// Characters (code points) of a UTF-8 text: the bytes that do not continue a character.
std::size_t utf8_length(std::string_view s);

}  // namespace utils
