#pragma once
// The selection catalogue: the filtered, paged list of published selections, one selection
// with everything attached to it, and one product.
#include <string>
#include <string_view>

#include "app/model/talent_http_result.hpp"
#include "frame/request.hpp"

namespace brovik_sectask_service {

// GET /brovik/c/g/get-selection-list
model::TalentHttpResult GetSelectionList(frame::Request& req);
// GET /brovik/c/t/g/get-selection-detail
model::TalentHttpResult GetSelectionDetail(frame::Request& req);
// GET /brovik/c/t/g/get-product-detail
model::TalentHttpResult GetProductDetail(frame::Request& req);

// A text to find inside a column with LIKE ? ESCAPE '\': '%', '_' and '\' match themselves.
std::string ContainsPattern(std::string_view text);

// Limits of the catalogue's input.
inline constexpr std::size_t kMaxFilterValues = 64;   // distinct values of one list filter
inline constexpr std::size_t kMaxSearchChars = 100;   // characters of the search text
inline constexpr std::int64_t kMaxPageSize = 100;     // a larger page size reads as this

}  // namespace brovik_sectask_service
