#pragma once
// The talent's tasks by withdrawal state.
#include <optional>
#include <string>
#include <vector>

#include <boost/describe.hpp>

#include "app/operation.hpp"
#include "common/datetime.hpp"
#include "frame/login.hpp"

namespace task {

// One task of the withdrawal lists. Values that come from an absent project or platform
// are empty.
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
    std::optional<std::vector<WithdrawTaskInfo>> can_withdraw_task_info_list;
    std::optional<std::vector<WithdrawTaskInfo>> withdrawing_task_info_list;
    std::optional<std::vector<WithdrawTaskInfo>> withdrawed_task_info_list;
};
BOOST_DESCRIBE_STRUCT(WithdrawTaskInfoList, (),
                      (can_withdraw_task_info_list, withdrawing_task_info_list, withdrawed_task_info_list))

// GET /brovik/c/t/g/get-withdraw-task-info: the tasks that can be withdrawn (withdraw_status
// 2), are being withdrawn (3) and were withdrawn (4); an empty list is null.
app::Result<WithdrawTaskInfoList> GetWithdrawTaskInfo(const frame::Login& login);

}  // namespace task
