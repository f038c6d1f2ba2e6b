#pragma once
// The project catalogue: the filtered, paged list of projects, one project's detail with
// the view counters kept in Redis, and the favourite toggle.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe.hpp>
#include <boost/json/value.hpp>

#include "app/model/project_catalogue.hpp"
#include "app/model/project_tables.hpp"
#include "app/operation.hpp"
#include "frame/login.hpp"

namespace task {

// The list's page, read from the query string (read leniently, as integers).
struct ProjectPageQuery {
    boost::json::value idx, cnt;
};
BOOST_DESCRIBE_STRUCT(ProjectPageQuery, (), (idx, cnt))
// The list's filters and search text, as given.
struct ProjectListQuery {
    boost::json::value feeform, projectform, platform, searchvalue;
};
BOOST_DESCRIBE_STRUCT(ProjectListQuery, (), (feeform, projectform, platform, searchvalue))

struct ProjectDetailQuery {
    boost::json::value projectid;
};
BOOST_DESCRIBE_STRUCT(ProjectDetailQuery, (), (projectid))

struct ProjectCollectionQuery {
    std::string project_id;
};
BOOST_DESCRIBE_STRUCT(ProjectCollectionQuery, (), (project_id))

// GET /brovik/c/g/get-project-list
app::Result<model::ProjectInfoList> GetProjectInfoList(const app::QueryParsed<ProjectPageQuery>& at,
                                                      const app::Parsed<ProjectListQuery>& in);
// GET /brovik/c/t/g/get-project-detail
app::Result<std::optional<model::ProjectDetail>> GetProjectDetail(const frame::Login& login,
                                                                 const app::QueryParsed<ProjectDetailQuery>& in);
// POST /brovik/c/t/p/project-collection
app::Result<> ProjectCollection(const frame::Login& login, const app::QueryParsed<ProjectCollectionQuery>& in);

// Redis keys of the catalogue.
std::string ProjectViewKey(std::string_view project_id);
std::string UserViewedKey(std::string_view talent_id, std::string_view project_id);
// date: eight digits, year month day.
std::string BrowseProjectKey(std::string_view date, std::string_view talent_id);
inline constexpr long long kBrowseProjectSeconds = 604800;  // 7 days

}  // namespace task
