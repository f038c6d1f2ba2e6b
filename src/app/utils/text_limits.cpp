#include "app/utils/text_limits.hpp"

#include "app/utils/list_filter.hpp"

namespace utils {

std::string OverLimit(std::initializer_list<TextLimit> texts) {
    for (const auto& t : texts)
        if (t.value.size() > t.max && utils::utf8_length(t.value) > t.max) return std::string(t.key) + " too long";
    return {};
}

}  // namespace utils
