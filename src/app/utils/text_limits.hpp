#pragma once
// Bounds on the texts a request brings.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace utils {

// A text taken from a request and the most characters (UTF-8 code points) it may have:
// the width of the column it is stored in, or a bound no real client reaches.
struct TextLimit {
    std::string_view key;
    std::string_view value;
    std::size_t max;
};
// Succeeds when all fit; else a failure of kind invalid, "<key> too long" for the first text
// over its limit (the text the operations answer with their own code).
common::Expected<> OverLimit(std::initializer_list<TextLimit> texts);

}  // namespace utils
