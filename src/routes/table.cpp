// The route table: every route of the server, grouped by the part of the system it belongs
// to. A talent route's path is made from its operation's name (frame::method_path).
#include "routes/table.hpp"

#include "app/kuaishou/kuaishou.hpp"
#include "app/selection/assignment.hpp"
#include "app/selection/sec_task.hpp"
#include "app/selection/sec_task_api.hpp"
#include "app/selection/selection_catalogue.hpp"
#include "app/selection/sign_up.hpp"
#include "app/signin/login.hpp"
#include "app/talent/account.hpp"
#include "app/talent/address.hpp"
#include "app/talent/income.hpp"
#include "app/talent/info_tables.hpp"
#include "app/talent/message.hpp"
#include "app/talent/share.hpp"
#include "app/talent/talent_info.hpp"
#include "app/talent/team.hpp"
#include "app/task/auto_time.hpp"
#include "app/task/deliverables.hpp"
#include "app/task/product_photo.hpp"
#include "app/task/project_catalogue.hpp"
#include "app/task/sign_up.hpp"
#include "app/task/task_list.hpp"
#include "app/task/task_logistics.hpp"
#include "app/task/withdraw_task_info.hpp"
#include "app/wxpay/wxpay.hpp"
#include "common/log.hpp"
#include "routes/bind.hpp"

namespace routes {

// The string beside each operation, not the C++ function's name, decides the public path:
// "AddTalentAccount" on auth_post gives /brovik/c/t/p/add-talent-account. Changing a string
// therefore moves the route for clients, while an operation can be renamed freely.
void BindRoutes(const Groups& g) {
    // Each Object keeps a reference to its group and fixes the HTTP method, so it must not outlive
    // `g`; as locals used only during this call they don't. The handlers they bind hold the
    // operation pointer and the lines, not the Object.
    const Object get(g.c_g, "GET"), post(g.c_p, "POST"), auth_get(g.c_t_g, "GET"), auth_post(g.c_t_p, "POST");

    // Sign-in
    post("Login", signin::WxLogin);
    post("SmsLogin", signin::LoginFromSms);
    post("SendSmsCode", signin::SendSmsCode);
    // The empty Lines is there only to reach the fourth parameter, which replaces the default
    // Runs::OnWorker. An empty line is not printed.
    auth_get("IsLogin", signin::IsLogin, {}, frame::Runs::WhereParsed);

    // The talent's own data: profile, addresses, bank card, social accounts, income and
    // withdrawals, messages, teams, the share code and the dictionaries
    get("GetInfoTables", talent::GetInfoTables);
    // Served as get-qrcode by POST under /brovik/c/p, without WxAuth. The operation named
    // GetQrcode in the kuaishou namespace is another one, bound further down as DisplayQrcode.
    post("GetQrcode", talent::RequestShareInfo);
    // The second string is printed once the operation has returned, whatever code its Result
    // carries, and is skipped if the operation throws. The handler keeps only views of these
    // texts, so they must be literals or otherwise live as long as the router.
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
    // The path comes from this string, change-default-delivery-addr, although the operation is
    // called SetDefaultDeliveryAddr.
    auth_post("ChangeDefaultDeliveryAddr", talent::SetDefaultDeliveryAddr);
    auth_post("DeleteTalentAddress", talent::OnDeleteTalentAddress);
    auth_post("AddTalentAccount", talent::OnAddTalentAccount);
    auth_post("UpdateTalentAccount", talent::OnUpdateTalentAccount);
    auth_post("AddTalentBank", talent::OnAddTalentBank);
    auth_post("SetMessageRead", talent::SetMessageRead);
    auth_post("DeleteMessage", talent::DeleteMessage);
    // A POST route in spite of its name: the method follows from the Object used, and clients must
    // call it that way.
    auth_post("GetTalentIncomeInfo", talent::GetTalentIncomeInfo);
    auth_post("Withdraw", talent::Withdraw);
    auth_post("AddVeskTeam", talent::AddVeskTeam);

    // Projects and tasks (content seeding): the catalogue, sign-up, the stages of the work,
    // sample delivery
    get("GetProjectList", task::GetProjectInfoList, {"", "我进入了talent_get_api中的GetProjectList（展示所有种草）"});
    auth_get("GetProjectDetail", task::GetProjectDetail, {"", "展示单个种草商品"});
    auth_get("IsSignUpTask", task::IsSignUpTask);
    auth_get("GetTaskLogisticsInfo", task::GetTaskLogisticsInfo);
    // Bound by hand because an Object wraps every operation in the talent envelope, while this one
    // answers with its own status, headers and body. The path is then written out with its leading
    // slash, relative to /brovik/c/t/g, and the group's middleware still runs first.
    g.c_t_g.bind("GET", "/get-product-photo", page(task::GetProductPhoto), frame::Runs::WhereParsed);
    auth_get("GetTaskBriefList", task::GetTaskBriefList);
    auth_get("GetTaskExeList", task::GetExeTaskBriefList);
    auth_get("GetTaskExeNum", task::GetExeTaskNum);
    auth_get("GetTaskNum", task::GetTaskNum);
    // Here the text is in the first place, so it is printed before the operation is called and
    // appears even when the operation throws.
    auth_get("GetTaskDetail", task::GetTaskDetail, {"获取种草任务详情", ""});
    auth_get("GetTaskScript", task::GetTaskScript);
    // The Submit routes for script, sketch, data and link answer GET, while the matching Add
    // routes below answer POST. Moving one to the other Object changes both its method and its
    // prefix, /t/g or /t/p.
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
    // Unlike GetSelectionList just above, which is bound through `get` and runs ErrorHandler
    // alone, the remaining routes of this block that use an Object also pass DuplicateVerify and
    // WxAuth.
    auth_get("GetProductDetail", selection::GetProductDetail);
    auth_get("GetSelectionDetail", selection::GetSelectionDetail, {"单个带货商品展示咯", ""});
    auth_get("GetExeSecTaskList", selection::GetExeSecTaskList);
    auth_get("IsSignUpSecTask", selection::IsSignUpSecTask);
    auth_get("IsCreateTask", selection::IsCreateSecTask);
    auth_get("GetSecTaskDetail", selection::GetSecTaskDetail, {"获取带货任务详情", ""});
    auth_get("UpdateRewardStage", selection::UpdateRewardStage);
    auth_post("SignUpSecTask", selection::SignUpSecTask);
    auth_post("SignUpSecTaskFromWindow", selection::SignUpSecTaskFromWindow);
    // ListSecTask is bound twice. Here it runs behind ReadLogin, which needs no login, so the
    // operation has to cope with a request from nobody in particular; the binding below puts the
    // same function behind WxAuth.
    g.api_selection.bind("GET", "/list", api(selection::ListSecTask));
    g.api_t.bind("GET", "/secTask/list", api(selection::ListSecTask));
    g.api_t.bind("GET", "/secTask/list-tab", api(selection::ListSecTaskTab));
    // The api envelope leaves "data" out when the Result has none, where the talent envelope
    // writes null.
    g.api_t.bind("GET", "/secTask/logistics/detail", api(selection::ShowLogisticsDetail));
    g.api_t.bind("GET", "/assignment/list", api(selection::ListAssignment));
    // The api groups take the method and the path on each line, since GET and POST share one
    // prefix; this one is /brovik/c/api/t/assignment/add. A Result with code 1 is shown as 1 and
    // any other, 0 included, as 0, so success here is not the 0 of the talent routes.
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
