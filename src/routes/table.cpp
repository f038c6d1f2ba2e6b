// The route table: every route of the server, grouped by the part of the system it belongs
// to. A talent route's path is made from its operation's name (frame::method_path).
#include "routes/table.hpp"

#include "app/system/assignment/assignment.hpp"
#include "app/system/sectask/sectask.hpp"
#include "app/system/wxpay/wxpay.hpp"
#include "app/service/brovik_sectask_service/sec_task.hpp"
#include "app/service/brovik_sectask_service/selection_catalogue.hpp"
#include "app/service/brovik_sectask_service/sign_up.hpp"
#include "app/service/brovik_task_service/auto_time.hpp"
#include "app/service/brovik_task_service/deliverables.hpp"
#include "app/service/brovik_task_service/task_list.hpp"
#include "app/service/brovik_task_service/project_catalogue.hpp"
#include "app/service/brovik_task_service/sign_up.hpp"
#include "app/service/brovik_task_service/task_logistics.hpp"
#include "app/service/brovik_task_service/withdraw_task_info.hpp"
#include "app/service/brovik_talent_service/kuaishou.hpp"
#include "app/signin/login.hpp"
#include "app/talent/account.hpp"
#include "app/talent/address.hpp"
#include "app/talent/income.hpp"
#include "app/talent/info_tables.hpp"
#include "app/talent/message.hpp"
#include "app/talent/share.hpp"
#include "app/talent/talent_info.hpp"
#include "app/talent/team.hpp"
#include "common/log.hpp"
#include "routes/bind.hpp"

namespace routes {

void BindRoutes(const Groups& g) {
    const Object get(g.c_g, "GET"), post(g.c_p, "POST"), auth_get(g.c_t_g, "GET"), auth_post(g.c_t_p, "POST");

    // Sign-in
    post("Login", signin::WxLogin);
    post("SmsLogin", signin::LoginFromSms);
    post("SendSmsCode", signin::SendSmsCode);
    auth_get("IsLogin", signin::IsLogin, {}, frame::Runs::WhereParsed);

    // The talent's own data: profile, addresses, bank card, social accounts, income and
    // withdrawals, messages, teams, the share code and the dictionaries
    get("GetInfoTables", talent::GetInfoTables);
    post("GetQrcode", talent::RequestShareInfo);
    auth_get("GetTalentInfo", talent::GetTalentInfo, {"", "获取达人信息（申请带货若未绑定个人信息，则跳到这）"});
    auth_get("GetTalentAddress", talent::GetTalentAddress);
    auth_get("GetTalentDefaultAddress", talent::GetTalentDefaultAddress);
    auth_get("GetSingleAddress", talent::GetSingleAddress);
    auth_get("GetTalentAccount", talent::GetTalentAccount);
    auth_get("GetTalentBankInfo", talent::GetTalentBankInfo);
    auth_get("GetTaskLog", talent::GetTaskLog);
    auth_get("GetMessage", talent::GetMessage);
    auth_get("HasUnReadMessage", talent::HasUnReadMessage);
    auth_get("GetMyInfoNum", talent::GetMyInfoNum);
    auth_get("GetBrovvikTeamList", talent::GetBrovvikTeamList);
    auth_get("GetBrovvikTeamDetail", talent::GetBrovvikTeamDetail);
    auth_get("GetTalentPointInfo", talent::GetTalentPointInfo);
    auth_get("GetLeadVeskTeamId", talent::GetLeadVeskTeamId);
    auth_post("TalentInfo", talent::OnPostTalentInfo);
    auth_post("UpdateTalentInfo", talent::OnUpdateTalentInfo, {"", "插入成功"});
    auth_post("AddTalentAddress", talent::OnAddTalentAddress);
    auth_post("UpdateTalentAddress", talent::OnUpdateTalentAddress);
    auth_post("ChangeDefaultDeliveryAddr", talent::SetDefaultDeliveryAddr);
    auth_post("DeleteTalentAddress", talent::OnDeleteTalentAddress);
    auth_post("AddTalentAccount", talent::OnAddTalentAccount);
    auth_post("UpdateTalentAccount", talent::OnUpdateTalentAccount);
    auth_post("AddTalentBank", talent::OnAddTalentBank);
    auth_post("SetMessageRead", talent::SetMessageRead);
    auth_post("DeleteMessage", talent::DeleteMessage);
    auth_post("GetTalentIncomeInfo", talent::GetTalentIncomeInfo);
    auth_post("Withdraw", talent::Withdraw);
    auth_post("AddVeskTeam", talent::AddVeskTeam);

    // Projects and tasks (content seeding): the catalogue, sign-up, the stages of the work,
    // sample delivery
    get("GetProjectList", brovik_task_service::GetProjectInfoList, {"", "我进入了talent_get_api中的GetProjectList（展示所有种草）"});
    auth_get("GetProjectDetail", brovik_task_service::GetProjectDetail, {"", "展示单个种草商品"});
    auth_get("IsSignUpTask", brovik_task_service::IsSignUpTask);
    auth_get("GetTaskLogisticsInfo", brovik_task_service::GetTaskLogisticsInfo);
    g.c_t_g.bind("GET", "/get-product-photo", [](frame::Request& r) {
        common::println("单个带货商品展示咯");
        r.write_json(nullptr);
    }, frame::Runs::WhereParsed);
    auth_get("GetTaskBriefList", brovik_task_service::GetTaskBriefList);
    auth_get("GetTaskExeList", brovik_task_service::GetExeTaskBriefList);
    auth_get("GetTaskExeNum", brovik_task_service::GetExeTaskNum);
    auth_get("GetTaskNum", brovik_task_service::GetTaskNum);
    auth_get("GetTaskDetail", brovik_task_service::GetTaskDetail, {"获取种草任务详情", ""});
    auth_get("GetTaskScript", brovik_task_service::GetTaskScript);
    auth_get("SubmitTaskScript", brovik_task_service::SubmitTaskScript);
    auth_get("GetUnsubmitTaskScript", brovik_task_service::GetUnSubmitTaskScript);
    auth_get("GetTaskSketch", brovik_task_service::GetTaskSketch);
    auth_get("SubmitTaskSketch", brovik_task_service::SubmitTaskSketch);
    auth_get("GetUnsubmitTaskSketch", brovik_task_service::GetUnSubmitTaskSketch);
    auth_get("GetTaskData", brovik_task_service::GetTaskData);
    auth_get("SubmitTaskData", brovik_task_service::SubmitTaskData);
    auth_get("GetUnsubmitTaskData", brovik_task_service::GetUnSubmitTaskData);
    auth_get("GetTaskLink", brovik_task_service::GetTaskLink);
    auth_get("SubmitTaskLink", brovik_task_service::SubmitTaskLink);
    auth_get("GetUnsubmitTaskLink", brovik_task_service::GetUnSubmitTaskLink);
    auth_get("GetWithdrawTaskInfo", brovik_task_service::GetWithdrawTaskInfo);
    auth_post("AddTaskScript", brovik_task_service::AddTaskScript);
    auth_post("AddTaskSketch", brovik_task_service::AddTaskSketch);
    auth_post("AddTaskLink", brovik_task_service::AddTaskLink);
    auth_post("AddTaskData", brovik_task_service::AddTaskData);
    auth_post("GetAutoTime", brovik_task_service::GetAutoTime);
    auth_post("SignUpTask", brovik_task_service::SignUpTask);
    auth_post("ProjectCollection", brovik_task_service::ProjectCollection);
    auth_post("UpdateLogisticsAddress", brovik_task_service::OnUpdateLogisticsAddress);

    // Selections and sales tasks (product selections): the catalogue, sign-up, stages,
    // deliveries, assignments
    get("GetSelectionList", brovik_sectask_service::GetSelectionList, {"biaaach", ""});
    auth_get("GetProductDetail", brovik_sectask_service::GetProductDetail);
    auth_get("GetSelectionDetail", brovik_sectask_service::GetSelectionDetail, {"单个带货商品展示咯", ""});
    auth_get("GetExeSecTaskList", brovik_sectask_service::GetExeSecTaskList);
    auth_get("IsSignUpSecTask", brovik_sectask_service::IsSignUpSecTask);
    auth_get("IsCreateTask", brovik_sectask_service::IsCreateSecTask);
    auth_get("GetSecTaskDetail", brovik_sectask_service::GetSecTaskDetail, {"获取带货任务详情", ""});
    auth_get("UpdateRewardStage", brovik_sectask_service::UpdateRewardStage);
    auth_post("SignUpSecTask", brovik_sectask_service::SignUpSecTask);
    auth_post("SignUpSecTaskFromWindow", brovik_sectask_service::SignUpSecTaskFromWindow);
    g.api_selection.bind("GET", "/list", sectask::List);
    g.api_t.bind("GET", "/secTask/list", sectask::List);
    g.api_t.bind("GET", "/secTask/list-tab", sectask::ListTab);
    g.api_t.bind("GET", "/secTask/logistics/detail", sectask::ShowLogisticsDetail);
    g.api_t.bind("GET", "/assignment/list", assignment::List);
    g.api_t.bind("POST", "/assignment/add", assignment::Add);

    // Kuaishou: the bound account, its authorisation, sales figures, the shop window
    auth_get("GetTalentAccountKuaishou", brovik_talent_service::GetTalentAccountKuaishou);
    auth_get("DisplayQrcode", brovik_talent_service::GetQrcode);
    auth_get("CheckAccount", brovik_talent_service::CheckAccount);
    auth_get("CheckNewAccount", brovik_talent_service::CheckNewAccount);
    auth_get("QuerySalesFor30Days", brovik_talent_service::QuerySalesFor30Days);
    auth_get("QueryOkSaleNum", brovik_talent_service::QueryOkSaleNum);
    auth_get("QuerySalesFor90Days", brovik_talent_service::QuerySalesFor90Days);
    auth_get("CheckTokenExp", brovik_talent_service::CheckTokenExp);
    auth_get("AddWindow", brovik_talent_service::AddWindow);
    auth_get("GetKuaishouFansNum", brovik_talent_service::GetKuaishouFansNum, {"获取粉丝接口", ""});
    // Kuaishou's redirect after an authorisation: any method, only the server-wide middleware.
    g.root.bind("*", "/kuaishouauth", brovik_talent_service::KuaishouAuth);

    // WeChat Pay
    g.api_t.bind("POST", "/wxpay/pay", [](frame::Request& req) { wxpay::WxPayApi.WxPay(req); });
}

}  // namespace routes
