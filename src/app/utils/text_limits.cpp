/*
 * Finds the first request text that has too many characters.
 */
#include "app/utils/text_limits.hpp"

#include "app/utils/list_filter.hpp"

namespace utils {

common::Expected<> OverLimit(std::initializer_list<TextLimit> texts) {
    // A text never has more characters than bytes, so the characters are counted only when the
    // byte size exceeds max.
    for (const auto& t : texts)
        if (t.value.size() > t.max && utils::utf8_length(t.value) > t.max)
            return common::Error{common::ErrorKind::invalid, std::string(t.key) + " too long"};
    return {};
}

}  // namespace utils
