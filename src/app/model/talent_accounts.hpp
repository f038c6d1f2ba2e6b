/*
 * Carries the withdrawal page as one WithdrawTaskInfoList with three vectors of the same
 * WithdrawTaskInfo. A task has no status field, so the list it sits in is what tells how far its
 * money has come.
 */
#pragma once
// The tasks of a talent's withdrawal page: each task with its reward and where its money
// stands, in three lists.
#include <optional>
#include <string>
#include <vector>

#include <boost/describe.hpp>

#include "common/datetime.hpp"

namespace model {

struct WithdrawTaskInfo {
    std::string task_id;
    std::string project_name;
    std::string platform_icon_url;
    std::string platform_name;
    std::string product_photo;
    double task_reward = 0;
    double settle_amount = 0;
    common::DateTime complete_date;
    common::DateTime withdraw_date;
    bool checked = false;
};
BOOST_DESCRIBE_STRUCT(WithdrawTaskInfo, (),
                      (task_id, project_name, platform_icon_url, platform_name, product_photo, task_reward,
                       settle_amount, complete_date, withdraw_date, checked))

struct WithdrawTaskInfoList {
    // Each list is optional: no value is not the same as an empty vector, so test it before
    // reading. Moving a task between states means taking it out of one vector and adding it to
    // another.
    std::optional<std::vector<WithdrawTaskInfo>> can_withdraw_task_info_list;
    std::optional<std::vector<WithdrawTaskInfo>> withdrawing_task_info_list;
    std::optional<std::vector<WithdrawTaskInfo>> withdrawed_task_info_list;
};
BOOST_DESCRIBE_STRUCT(WithdrawTaskInfoList, (),
                      (can_withdraw_task_info_list, withdrawing_task_info_list, withdrawed_task_info_list))

}  // namespace model
