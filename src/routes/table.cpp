// The route table: every route of the server, grouped by the part of the system it belongs
// to. A talent route's path is made from its operation's name (frame::method_path).
#include "routes/table.hpp"

#include "app/selection/assignment.hpp"
#include "app/selection/sec_task.hpp"
#include "app/selection/sec_task_api.hpp"
#include "app/selection/selection_catalogue.hpp"
#include "app/selection/sign_up.hpp"
#include "app/wxpay/wxpay.hpp"
#include "app/task/auto_time.hpp"
#include "app/task/deliverables.hpp"
#include "app/task/product_photo.hpp"
#include "app/task/project_catalogue.hpp"
#include "app/task/sign_up.hpp"
#include "app/task/task_list.hpp"
#include "app/task/task_logistics.hpp"
#include "app/task/withdraw_task_info.hpp"
#include "app/service/brovik_talent_service/account.hpp"
#include "app/service/brovik_talent_service/address.hpp"
#include "app/service/brovik_talent_service/income.hpp"
#include "app/service/brovik_talent_service/message.hpp"
#include "app/service/brovik_talent_service/share.hpp"
#include "app/service/brovik_talent_service/talent_info.hpp"
#include "app/service/brovik_talent_service/team.hpp"
#include "app/service/brovik_talent_service/info_tables.hpp"
#include "app/kuaishou/kuaishou.hpp"
#include "app/service/brovik_talent_service/login.hpp"
#include "common/log.hpp"
#include "routes/bind.hpp"

namespace routes {

void BindRoutes(const Groups& g) {
    const Object get(g.c_g, "GET"), post(g.c_p, "POST"), auth_get(g.c_t_g, "GET"), auth_post(g.c_t_p, "POST");

    // Sign-in
    post("Login", brovik_talent_service::WxLogin);
    post("SmsLogin", brovik_talent_service::LoginFromSms);
    post("SendSmsCode", brovik_talent_service::SendSmsCode);
    g.c_t_g.bind("GET", "/is-login", [](frame::Request& r) {
        common::println("islogin接口检查");
        write_talent(r, app::Result<>(0, "success！", boost::json::value()));
    }, frame::Runs::WhereParsed);

    // The talent's own data: profile, addresses, bank card, social accounts, income and
    // withdrawals, messages, teams, the share code and the dictionaries
    get("GetInfoTables", +[](frame::Request&) { return brovik_talent_service::GetInfoTables(); });
    post("GetQrcode", brovik_talent_service::RequestShareInfo);
    auth_get("GetTalentInfo", brovik_talent_service::GetTalentInfo, {"", "获取达人信息（申请带货若未绑定个人信息，则跳到这）"});
    auth_get("GetTalentAddress", brovik_talent_service::GetTalentAddress);
    auth_get("GetTalentDefaultAddress", brovik_talent_service::GetTalentDefaultAddress);
    auth_get("GetSingleAddress", brovik_talent_service::GetSingleAddress);
    auth_get("GetTalentAccount", brovik_talent_service::GetTalentAccount);
    auth_get("GetTalentBankInfo", brovik_talent_service::GetTalentBankInfo);
    auth_get("GetTaskLog", brovik_talent_service::GetTaskLog);
    auth_get("GetMessage", brovik_talent_service::GetMessage);
    auth_get("HasUnReadMessage", brovik_talent_service::HasUnReadMessage);
    auth_get("GetMyInfoNum", brovik_talent_service::GetMyInfoNum);
    auth_get("GetBrovvikTeamList", brovik_talent_service::GetBrovvikTeamList);
    auth_get("GetBrovvikTeamDetail", brovik_talent_service::GetBrovvikTeamDetail);
    auth_get("GetTalentPointInfo", brovik_talent_service::GetTalentPointInfo);
    auth_get("GetLeadVeskTeamId", brovik_talent_service::GetLeadVeskTeamId);
    auth_post("TalentInfo", brovik_talent_service::OnPostTalentInfo);
    auth_post("UpdateTalentInfo", brovik_talent_service::OnUpdateTalentInfo, {"", "插入成功"});
    auth_post("AddTalentAddress", brovik_talent_service::OnAddTalentAddress);
    auth_post("UpdateTalentAddress", brovik_talent_service::OnUpdateTalentAddress);
    auth_post("ChangeDefaultDeliveryAddr", brovik_talent_service::SetDefaultDeliveryAddr);
    auth_post("DeleteTalentAddress", brovik_talent_service::OnDeleteTalentAddress);
    auth_post("AddTalentAccount", brovik_talent_service::OnAddTalentAccount);
    auth_post("UpdateTalentAccount", brovik_talent_service::OnUpdateTalentAccount);
    auth_post("AddTalentBank", brovik_talent_service::OnAddTalentBank);
    auth_post("SetMessageRead", brovik_talent_service::SetMessageRead);
    auth_post("DeleteMessage", brovik_talent_service::DeleteMessage);
    auth_post("GetTalentIncomeInfo", brovik_talent_service::GetTalentIncomeInfo);
    auth_post("Withdraw", brovik_talent_service::Withdraw);
    auth_post("AddVeskTeam", brovik_talent_service::AddVeskTeam);

    // Projects and tasks (content seeding): the catalogue, sign-up, the stages of the work,
    // sample delivery
    get("GetProjectList", task::GetProjectInfoList, {"", "我进入了talent_get_api中的GetProjectList（展示所有种草）"});
    auth_get("GetProjectDetail", task::GetProjectDetail, {"", "展示单个种草商品"});
    auth_get("IsSignUpTask", task::IsSignUpTask);
    auth_get("GetTaskLogisticsInfo", task::GetTaskLogisticsInfo);
    g.c_t_g.bind("GET", "/get-product-photo", page(task::GetProductPhoto), frame::Runs::WhereParsed);
    auth_get("GetTaskBriefList", task::GetTaskBriefList);
    auth_get("GetTaskExeList", task::GetExeTaskBriefList);
    auth_get("GetTaskExeNum", task::GetExeTaskNum);
    auth_get("GetTaskNum", task::GetTaskNum);
    auth_get("GetTaskDetail", task::GetTaskDetail, {"获取种草任务详情", ""});
    auth_get("GetTaskScript", task::GetTaskScript);
    auth_get("SubmitTaskScript", task::SubmitTaskScript);
    auth_get("GetUnsubmitTaskScript", task::GetUnSubmitTaskScript);
    auth_get("GetTaskSketch", task::GetTaskSketch);
    auth_get("SubmitTaskSketch", task::SubmitTaskSketch);
    auth_get("GetUnsubmitTaskSketch", task::GetUnSubmitTaskSketch);
    auth_get("GetTaskData", task::GetTaskData);
    auth_get("SubmitTaskData", task::SubmitTaskData);
    auth_get("GetUnsubmitTaskData", task::GetUnSubmitTaskData);
    auth_get("GetTaskLink", task::GetTaskLink);
    auth_get("SubmitTaskLink", task::SubmitTaskLink);
    auth_get("GetUnsubmitTaskLink", task::GetUnSubmitTaskLink);
    auth_get("GetWithdrawTaskInfo", task::GetWithdrawTaskInfo);
    auth_post("AddTaskScript", task::AddTaskScript);
    auth_post("AddTaskSketch", task::AddTaskSketch);
    auth_post("AddTaskLink", task::AddTaskLink);
    auth_post("AddTaskData", task::AddTaskData);
    auth_post("GetAutoTime", task::GetAutoTime);
    auth_post("SignUpTask", task::SignUpTask);
    auth_post("ProjectCollection", task::ProjectCollection);
    auth_post("UpdateLogisticsAddress", task::OnUpdateLogisticsAddress);

    // Selections and sales tasks (product selections): the catalogue, sign-up, stages,
    // deliveries, assignments
    get("GetSelectionList", selection::GetSelectionList, {"biaaach", ""});
    auth_get("GetProductDetail", selection::GetProductDetail);
    auth_get("GetSelectionDetail", selection::GetSelectionDetail, {"单个带货商品展示咯", ""});
    auth_get("GetExeSecTaskList", selection::GetExeSecTaskList);
    auth_get("IsSignUpSecTask", selection::IsSignUpSecTask);
    auth_get("IsCreateTask", selection::IsCreateSecTask);
    auth_get("GetSecTaskDetail", selection::GetSecTaskDetail, {"获取带货任务详情", ""});
    auth_get("UpdateRewardStage", selection::UpdateRewardStage);
    auth_post("SignUpSecTask", selection::SignUpSecTask);
    auth_post("SignUpSecTaskFromWindow", selection::SignUpSecTaskFromWindow);
    g.api_selection.bind("GET", "/list", api(selection::ListSecTask));
    g.api_t.bind("GET", "/secTask/list", api(selection::ListSecTask));
    g.api_t.bind("GET", "/secTask/list-tab", api(selection::ListSecTaskTab));
    g.api_t.bind("GET", "/secTask/logistics/detail", api(selection::ShowLogisticsDetail));
    g.api_t.bind("GET", "/assignment/list", api(selection::ListAssignment));
    g.api_t.bind("POST", "/assignment/add", api(selection::AddAssignment));

    // Kuaishou: the bound account, its authorisation, sales figures, the shop window
    auth_get("GetTalentAccountKuaishou", kuaishou::GetTalentAccountKuaishou);
    auth_get("DisplayQrcode", kuaishou::GetQrcode);
    auth_get("CheckAccount", kuaishou::CheckAccount);
    auth_get("CheckNewAccount", kuaishou::CheckNewAccount);
    auth_get("QuerySalesFor30Days", kuaishou::QuerySalesFor30Days);
    auth_get("QueryOkSaleNum", kuaishou::QueryOkSaleNum);
    auth_get("QuerySalesFor90Days", kuaishou::QuerySalesFor90Days);
    auth_get("CheckTokenExp", kuaishou::CheckTokenExp);
    auth_get("AddWindow", kuaishou::AddWindow);
    auth_get("GetKuaishouFansNum", kuaishou::GetKuaishouFansNum, {"获取粉丝接口", ""});
    // Kuaishou's redirect after an authorisation: any method, only the server-wide middleware.
    g.root.bind("*", "/kuaishouauth", page(kuaishou::KuaishouAuth));

    // WeChat Pay
    g.api_t.bind("POST", "/wxpay/pay", api(wxpay::WxPay));
}

}  // namespace routes
