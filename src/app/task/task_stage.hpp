#pragma once
// Request and result records of the task lists, counters, detail, deliverables and
// automatic deadlines of the content-seeding side.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe.hpp>

#include "app/model/project_tables.hpp"
#include "app/model/task_stages.hpp"
#include "common/datetime.hpp"
#include "common/record.hpp"

namespace task {

// The tabs of the talent's task screens and the tab of a stage: the table of the groupings
// of project tasks (app/model/task_stages.hpp).
using model::TaskTab;
using model::tab_of;

// A task row as a task list reads it: the task's columns that a brief shows, and those of
// its project (read with the task, joined to it: empty when the project is gone).
struct TaskBriefRow {
    std::string task_id;
    std::int64_t task_status = 0;
    std::int64_t task_stage = 0;
    std::int64_t script_status = 0;
    std::int64_t sketch_status = 0;
    std::int64_t link_status = 0;
    std::int64_t data_status = 0;
    double task_reward = 0;
    std::int64_t script_break_rate = 0;
    std::int64_t sketch_break_rate = 0;
    std::int64_t link_break_rate = 0;
    std::int64_t data_break_rate = 0;
    common::DateTime cur_break_at;
    std::int64_t fee_form = 0;
    std::string project_name;
    std::int64_t project_platform = 0;
    std::string product_photo_snap;
};
BOOST_DESCRIBE_STRUCT(TaskBriefRow, (),
                      (task_id, task_status, task_stage, script_status, sketch_status, link_status, data_status,
                       task_reward, script_break_rate, sketch_break_rate, link_break_rate, data_break_rate,
                       cur_break_at, fee_form, project_name, project_platform, product_photo_snap))

// One task in a list. Values that come from an absent project, platform or account are
// empty. It is written as JSON while the rows it was made from are at hand: its texts are
// views of those rows.
struct TaskInfoBrief {
    std::string_view task_id;
    std::string_view platform_icon_url;
    std::string_view platform_name;
    std::string_view platform_nick_name;
    std::string_view project_name;
    std::string_view product_photo_snap;
    std::int64_t task_status = 0;
    std::int64_t task_stage = 0;
    std::uint64_t script_status = 0;
    std::uint64_t sketch_status = 0;
    std::uint64_t link_status = 0;
    std::uint64_t data_status = 0;
    double task_reward = 0;
    std::int64_t break_rate = 0;  // script + sketch + link + data break rates (err_break_rate not included)
    common::DateTime cur_break_at;
    std::int64_t fee_form = 0;
};
BOOST_DESCRIBE_STRUCT(TaskInfoBrief, (),
                      (task_id, platform_icon_url, platform_name, platform_nick_name, project_name,
                       product_photo_snap, task_status, task_stage, script_status, sketch_status, link_status,
                       data_status, task_reward, break_rate, cur_break_at, fee_form))

// All tasks of a talent and the three tabs. The key sgin_up_Task_info_list is spelled so
// on the wire; an empty tab is null. Which member holds which tab: kTaskTabLists.
struct TaskInfoBriefList {
    std::optional<std::vector<TaskInfoBrief>> all_Task_info_list;
    std::optional<std::vector<TaskInfoBrief>> sgin_up_Task_info_list;
    std::optional<std::vector<TaskInfoBrief>> going_on_Task_info_list;
    std::optional<std::vector<TaskInfoBrief>> completed_Task_info_list;
};
BOOST_DESCRIBE_STRUCT(TaskInfoBriefList, (),
                      (all_Task_info_list, sgin_up_Task_info_list, going_on_Task_info_list,
                       completed_Task_info_list))

struct TaskNum {
    std::int64_t all_num = 0;
    std::int64_t sign_up_num = 0;
    std::int64_t going_on_num = 0;
    std::int64_t completed_num = 0;
};
BOOST_DESCRIBE_STRUCT(TaskNum, (), (all_num, sign_up_num, going_on_num, completed_num))

// The members of the list and of the counters that belong to each tab.
struct TaskTabMembers {
    TaskTab tab;
    std::optional<std::vector<TaskInfoBrief>> TaskInfoBriefList::*list;
    std::int64_t TaskNum::*count;
};
inline constexpr TaskTabMembers kTaskTabLists[] = {
    {TaskTab::sign_up, &TaskInfoBriefList::sgin_up_Task_info_list, &TaskNum::sign_up_num},
    {TaskTab::going_on, &TaskInfoBriefList::going_on_Task_info_list, &TaskNum::going_on_num},
    {TaskTab::completed, &TaskInfoBriefList::completed_Task_info_list, &TaskNum::completed_num},
};

// The main picture of a product as the task detail shows it: an answer record (its own key
// order) of brovvik_product_photo, read through dao::BrovvikProductPhoto.
struct TaskProductPhoto {
    using table_record = model::BrovvikProductPhoto;
    std::int64_t product_photo_id = 0;
    std::int64_t product_id = 0;
    std::int64_t symbol = 0;
    std::string photo_url;
    std::string photo_uid;
    common::DateTime created_at;
};
BOOST_DESCRIBE_STRUCT(TaskProductPhoto, (), (product_photo_id, product_id, symbol, photo_url, photo_uid, created_at))

struct TaskDetail {
    model::BrovikTaskInfo task_info;
    std::optional<model::ProjectDetail> project_detail;
    std::optional<TaskProductPhoto> product_photo;
    std::optional<model::RecruitStrategy> strategy;
    std::int64_t withdraw_status = 0;
};
BOOST_DESCRIBE_STRUCT(TaskDetail, (), (task_info, project_detail, product_photo, strategy, withdraw_status))

// Bodies of the four save operations.
struct AddTaskScriptRequest {
    std::string task_id;
    std::string title;
    std::string content;
};
BOOST_DESCRIBE_STRUCT(AddTaskScriptRequest, (), (task_id, title, content))

struct AddTaskSketchRequest {
    std::string task_id;
    std::string title;
    std::int64_t type = 0;
    std::string content;
    std::string photo_url;  // picture addresses joined by commas
};
BOOST_DESCRIBE_STRUCT(AddTaskSketchRequest, (), (task_id, title, type, content, photo_url))

struct AddTaskLinkRequest {
    std::string task_id;
    std::string link_url;
    std::string photo_url;
};
BOOST_DESCRIBE_STRUCT(AddTaskLinkRequest, (), (task_id, link_url, photo_url))

struct AddTaskDataRequest {
    std::string task_id;
    std::int64_t play_number = 0;
    std::int64_t like_number = 0;
    std::int64_t comment_number = 0;
    std::int64_t collect_number = 0;
    std::string photo_url;
};
BOOST_DESCRIBE_STRUCT(AddTaskDataRequest, (), (task_id, play_number, like_number, comment_number, collect_number,
                                               photo_url))

// A sketch version (the table row's columns, in their order) with its pictures and videos
// (Photo, filled after the read).
struct TaskSketchInfo : model::BrovvikSketchInfo {
    static constexpr std::array<std::string_view, 1> not_columns{{"Photo"}};
    std::optional<std::vector<model::BrovvikSketchPhoto>> Photo;
};
BOOST_DESCRIBE_STRUCT(TaskSketchInfo, (model::BrovvikSketchInfo), (Photo))

// Body of the deadline call. The task id is kept as text (a number given in JSON is read
// as its decimal text) so that ids with leading zeros or letters match exactly.
struct GetAutoTimeReq {
    std::string task_id;
    std::int64_t type = 0;
};
BOOST_DESCRIBE_STRUCT(GetAutoTimeReq, (), (task_id, type))

}  // namespace task
