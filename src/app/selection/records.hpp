#pragma once
// Request and result records of the sales-promotion side: the selection catalogue, the
// sales-task sign-ups, lists and detail, assignments, and express tracking.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe.hpp>

#include "app/model/selection_tables.hpp"
#include "common/datetime.hpp"
#include "common/record.hpp"
#include "outbound/kd100.hpp"

namespace selection {

// One page of the selection catalogue.
struct SelectionInfoList {
    std::int64_t count = 0;     // selections that match the filters
    std::int64_t max_page = 0;  // pages of the requested size
    std::optional<std::vector<model::SelectionDetail>> SelectionDetail;
};
BOOST_DESCRIBE_STRUCT(SelectionInfoList, (), (count, max_page, SelectionDetail))

// Body of both sales-task sign-ups.
struct SignSecTaskReq {
    std::string selection_id;
    std::int64_t product_id = 0;
    std::uint64_t address_id = 0;  // the ordinary sign-up's delivery address
    std::string lead_team_id;
    std::string team_id;
    std::int64_t saleNum = 0;
    std::int64_t fans = 0;
};
BOOST_DESCRIBE_STRUCT(SignSecTaskReq, (), (selection_id, product_id, address_id, lead_team_id, team_id, saleNum, fans))

struct SignSecTaskResp {
    std::string task_id;
};
BOOST_DESCRIBE_STRUCT(SignSecTaskResp, (), (task_id))

// Whether the talent has (applied for a sample of) a selection.
struct IsSignSecTask {
    std::int64_t is_sign = 0;
    std::optional<model::SecTaskInfoDetail> sec_task_info;
};
BOOST_DESCRIBE_STRUCT(IsSignSecTask, (), (is_sign, sec_task_info))

// One sales task with its selection and the withdrawal state of its income.
struct SecTaskDetailResp {
    std::optional<model::SecTaskInfoDetail> sec_task_info;
    std::optional<model::SelectionDetail> selection_detail;
    std::int64_t withdraw_status = 1;
};
BOOST_DESCRIBE_STRUCT(SecTaskDetailResp, (), (sec_task_info, selection_detail, withdraw_status))

// One sales task of the stage list: the row's columns, then what comes from its selection,
// the platform of the selection and the talent's account there. task_ddl is the selection's.
// An answer record, read through dao::BrovvikSecTaskInfo: its keys (and team_income, a
// number with a fraction here) are not those of the row record model::BrovvikSecTaskInfo.
struct ListSecTaskSql {
    using table_record = model::BrovvikSecTaskInfo;
    static constexpr std::array<std::string_view, 6> not_columns{
        {"platform_icon_url", "platform_name", "platform_nick_name", "selection_name", "product_photo_snap", "task_ddl"}};
    std::string task_id;
    std::string selection_id;
    std::int64_t product_id = 0;
    std::string talent_id;
    std::int64_t account_id = 0;
    std::string talent_platform_info_snap;
    std::string talent_personal_info_snap;
    std::string talent_post_addr_snap;
    double task_reward = 0;
    double talent_payment = 0;
    std::int64_t is_pay_payment = 0;
    std::int64_t is_pay_reward = 0;
    std::int64_t task_mode = 0;
    std::int64_t sample_mode = 0;
    std::int64_t task_status = 0;
    std::int64_t task_stage = 0;
    common::DateTime create_date;
    common::DateTime select_date;
    common::DateTime delivery_date;
    common::DateTime complete_date;
    common::DateTime withdraw_date;
    std::int64_t complete_status = 0;
    std::int64_t logistics_status = 0;
    std::int64_t assignment_status = 0;
    common::DateTime update_at;
    std::int64_t withdraw_status = 0;
    std::string lead_team_id;
    std::string team_id;
    double team_income = 0;
    std::int64_t team_point = 0;
    std::optional<std::vector<model::RewardStrategy>> RewardStrategy;
    std::optional<model::SecTaskInfoDetail> SecTaskTable;  // without its associations
    std::int64_t sale_actual = 0;
    std::string platform_icon_url;
    std::string platform_name;
    std::string platform_nick_name;
    std::string selection_name;
    std::string product_photo_snap;
    common::DateTime task_ddl;
    std::int64_t free_stage = 0;
};
BOOST_DESCRIBE_STRUCT(ListSecTaskSql, (),
                      (task_id, selection_id, product_id, talent_id, account_id, talent_platform_info_snap,
                       talent_personal_info_snap, talent_post_addr_snap, task_reward, talent_payment, is_pay_payment,
                       is_pay_reward, task_mode, sample_mode, task_status, task_stage, create_date, select_date,
                       delivery_date, complete_date, withdraw_date, complete_status, logistics_status,
                       assignment_status, update_at, withdraw_status, lead_team_id, team_id, team_income, team_point,
                       RewardStrategy, SecTaskTable, sale_actual, platform_icon_url, platform_name,
                       platform_nick_name, selection_name, product_photo_snap, task_ddl, free_stage))

struct ListSecTaskRes {
    std::int64_t count = 0;
    std::optional<std::vector<ListSecTaskSql>> sec_task;
};
BOOST_DESCRIBE_STRUCT(ListSecTaskRes, (), (count, sec_task))

struct ListSecTaskTabRes {
    std::string msg;
    std::int64_t count = 0;
    std::optional<std::vector<model::SecTaskInfoDetail>> SecTaskTable;
};
BOOST_DESCRIBE_STRUCT(ListSecTaskTabRes, (), (msg, count, SecTaskTable))

// An assignment as the list shows it: the columns of the row record
// model::BrovvikAssignmentInfo but its id. An answer record, read through
// dao::BrovvikAssignmentInfo.
struct ListAssignmentSql {
    using table_record = model::BrovvikAssignmentInfo;
    std::string task_id;
    std::string link_url;
    std::string photo_url;
    std::string revise_opinion;
    std::int64_t is_submit = 0;
    std::int64_t is_review = 0;
    std::int64_t is_ok = 0;
    common::DateTime create_at;
    common::DateTime submit_at;
    common::DateTime agree_at;
    common::DateTime reject_at;
};
BOOST_DESCRIBE_STRUCT(ListAssignmentSql, (),
                      (task_id, link_url, photo_url, revise_opinion, is_submit, is_review, is_ok, create_at, submit_at,
                       agree_at, reject_at))

struct ListAssignmentRes {
    std::optional<std::vector<ListAssignmentSql>> assignment_list;
};
BOOST_DESCRIBE_STRUCT(ListAssignmentRes, (), (assignment_list))

// The sample shipment of a sales task.
struct LogisticsDetail {
    std::string address_snap;
    std::optional<outbound::KdState> logistics_context;
    std::string logistics_company;
    std::string logistics_number;
};
BOOST_DESCRIBE_STRUCT(LogisticsDetail, (), (address_snap, logistics_context, logistics_company, logistics_number))

}  // namespace selection
