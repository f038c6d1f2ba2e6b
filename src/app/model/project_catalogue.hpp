#pragma once
// Request and result records of the project catalogue.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe.hpp>

#include "app/model/project_tables.hpp"
#include "common/datetime.hpp"

namespace model {

// One project of the catalogue list (written under the key "ProjectInfos"). The ids are
// numbers here; watched_num comes from the project's view counter in Redis.
struct ProjectInfoListItem {
    std::int64_t project_id = 0;
    std::string project_name;
    std::int64_t project_status = 0;
    std::int64_t project_platform = 0;
    std::int64_t project_form = 0;
    common::DateTime recruit_ddl;
    std::int64_t project_type = 0;
    std::int64_t content_type = 0;
    std::string project_detail;
    std::int64_t recruit_num = 0;
    std::int64_t apply_num = 0;
    std::int64_t enterprise_id = 0;
    std::int64_t product_id = 0;
    std::int64_t watched_num = 0;
    std::optional<std::vector<ProjectRecruitStrategy>> RecruitStrategys;
    std::string product_snap;
    std::string product_photo_snap;
};
BOOST_DESCRIBE_STRUCT(ProjectInfoListItem, (),
                      (project_id, project_name, project_status, project_platform, project_form, recruit_ddl,
                       project_type, content_type, project_detail, recruit_num, apply_num, enterprise_id, product_id,
                       watched_num, RecruitStrategys, product_snap, product_photo_snap))

// One page of the catalogue.
struct ProjectInfoList {
    std::int64_t max_page = 0;
    std::optional<std::vector<ProjectInfoListItem>> ProjectInfos;
};
BOOST_DESCRIBE_STRUCT(ProjectInfoList, (), (max_page, ProjectInfos))

}  // namespace model
