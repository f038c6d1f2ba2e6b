#pragma once
// Request and result records of the project catalogue, task sign-up and the task's
// delivery address and logistics.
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

// Body of a sign-up.
struct SignTaskInfo {
    std::string project_id;
    std::uint64_t address_id = 0;
    std::int64_t strategy_id = 0;
    std::int64_t offer = 0;  // the talent's own price, for a self-quoted tier
};
BOOST_DESCRIBE_STRUCT(SignTaskInfo, (), (project_id, address_id, strategy_id, offer))

// Whether the talent has a task in a project.
struct IsSign {
    std::int64_t is_sign = 0;
    std::int64_t is_agree = 0;  // task_status of the task, 0 without one
    std::optional<BrovikTaskInfo> task_info;
};
BOOST_DESCRIBE_STRUCT(IsSign, (), (is_sign, is_agree, task_info))

// Body of a change of a task's delivery address. default_tag is accepted and ignored.
struct TaskLogisticsAddress {
    std::int64_t region_code = 0;
    std::string detail_addr;
    std::string phone_number;
    std::string receiver_name;
    std::int64_t default_tag = 0;
    std::string task_id;
};
BOOST_DESCRIBE_STRUCT(TaskLogisticsAddress, (),
                      (region_code, detail_addr, phone_number, receiver_name, default_tag, task_id))

// The delivery address stored in a task when the talent gives one for that task only.
struct TaskAddressSnap {
    std::int64_t address_id = 0;
    std::string talent_id;
    std::int64_t region_code = 0;
    std::string detail_addr;
    std::string phone_number;
    std::string receiver_name;
    std::int64_t default_tag = 0;
};
BOOST_DESCRIBE_STRUCT(TaskAddressSnap, (),
                      (address_id, talent_id, region_code, detail_addr, phone_number, receiver_name, default_tag))

}  // namespace model
