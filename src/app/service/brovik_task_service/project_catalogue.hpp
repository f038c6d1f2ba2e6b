#pragma once
// The project catalogue: the filtered, paged list of projects, one project's detail with
// the view counters kept in Redis, and the favourite toggle.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/talent_http_result.hpp"
#include "frame/request.hpp"

namespace brovik_task_service {

// GET /brovik/c/g/get-project-list
model::TalentHttpResult GetProjectInfoList(frame::Request& req);
// GET /brovik/c/t/g/get-project-detail
model::TalentHttpResult GetProjectDetail(frame::Request& req);
// POST /brovik/c/t/p/project-collection
model::TalentHttpResult ProjectCollection(frame::Request& req);

// Redis keys of the catalogue.
std::string ProjectViewKey(std::string_view project_id);
std::string UserViewedKey(std::string_view talent_id, std::string_view project_id);
// date: eight digits, year month day.
std::string BrowseProjectKey(std::string_view date, std::string_view talent_id);
inline constexpr long long kBrowseProjectSeconds = 604800;  // 7 days

// Bounds of the list's parameters: distinct values of one filter list (more answer -2 with
// the filter's text), characters of the search text (more answer -2 "参数错误"), and rows
// of a page (a larger cnt reads as this).
inline constexpr std::size_t kMaxFilterValues = 64;
inline constexpr std::size_t kMaxSearchCharacters = 100;
inline constexpr std::int64_t kMaxPageSize = 100;

// Whether a project whose fee_form column is `project_fee_forms` (codes joined by commas)
// offers every one of `wanted`. An empty `wanted` never passes.
bool OffersAllFeeForms(std::string_view project_fee_forms, const std::vector<std::string>& wanted);

}  // namespace brovik_task_service
