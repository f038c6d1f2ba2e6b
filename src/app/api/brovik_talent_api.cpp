// The route table: the four handler objects, each binding its methods by name (the route
// path of a method is made from its name), and the routes of the /brovik/c/api tree.
#include "app/api/handler.hpp"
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
#include "app/service/brovik_talent_service/account.hpp"
#include "app/service/brovik_talent_service/address.hpp"
#include "app/service/brovik_talent_service/income.hpp"
#include "app/service/brovik_talent_service/message.hpp"
#include "app/service/brovik_talent_service/share.hpp"
#include "app/service/brovik_talent_service/talent_info.hpp"
#include "app/service/brovik_talent_service/team.hpp"
#include "app/service/brovik_talent_service/info_tables.hpp"
#include "app/service/brovik_talent_service/kuaishou.hpp"
#include "app/service/brovik_talent_service/login.hpp"
#include "common/log.hpp"

namespace brovik_talent_api {

namespace {

// Login probe: behind WxAuth, so a live login gets this answer and any other caller the 600 reply.
void IsLogin(frame::Request& r) {
    // Registered below with frame::Runs::WhereParsed, so it runs on the network thread that parsed
    // the request; a blocking call added here would hold up that thread.
    common::println("islogin接口检查");
    // There is no check in the body: reaching this line is the answer, so the route depends on
    // staying in the group that requires a login.
    r.write_record(model::TalentHttpResult{0, "success！", nullptr});
}

// Also answers on the network thread, so it must not block. It reads nothing from the request.
void GetProductPhoto(frame::Request& r) {
    common::println("单个带货商品展示咯");
    // Passes a bare null instead of a result record, so the answer lacks the code, msg and data
    // envelope of the routes made with bind.
    r.write_json(nullptr);
}

// Registers a whole table under one HTTP method. The path comes from the entry's name and not from
// the C++ function behind it, so renaming an entry changes its public URL while renaming the
// function does not.
void bind_object(const frame::RouteGroup& g, std::string_view method, const std::vector<HandlerMethod>& object) {
    // m.runs is passed along so that each entry keeps its choice of thread; entries made with bind
    // carry the default, OnWorker.
    for (const auto& m : object) g.bind(method, "/" + frame::method_path(m.name), m.fn, m.runs);
}

}  // namespace

// GET /brovik/c/g/...
const std::vector<HandlerMethod>& talentGetApi() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The two optional texts of an entry are its log lines before and after the
    // operation: GetProjectList passes an empty first one and logs afterwards, GetSelectionList
    // logs before.
    static const std::vector<HandlerMethod> methods = {
        bind("GetInfoTables", [](frame::Request&) { return brovik_talent_service::GetInfoTables(); }),
        bind("GetProjectList", brovik_task_service::GetProjectInfoList, "", "我进入了talent_get_api中的GetProjectList（展示所有种草）"),
        bind("GetSelectionList", brovik_sectask_service::GetSelectionList, "biaaach"),
    };
    return methods;
}

// POST /brovik/c/p/...
const std::vector<HandlerMethod>& talentPostApi() {
    // The entry name and the operation may differ: GetQrcode here runs RequestShareInfo, while the
    // GetQrcode operation is bound as DisplayQrcode in the GET table that needs a login.
    // SendSmsCode has its own body because it answers a failed write with a fallback text, where
    // bind would throw frame::Abort.
    static const std::vector<HandlerMethod> methods = {
        bind("Login", brovik_talent_service::WxLogin),
        bind("SmsLogin", brovik_talent_service::LoginFromSms),
        bind("GetQrcode", brovik_talent_service::RequestShareInfo),
        custom("SendSmsCode", [](frame::Request& r) {
            // Kept outside the try block: an exception from the operation itself goes on to the
            // caller, and the fallback covers a failure to write the record.
            model::TalentHttpResult res = brovik_talent_service::SendSmsCode(r);
            try {
                r.write_record(res);
            } catch (const std::exception&) {  // fallback body: the bare text
                // Content type and body are both assigned, so whatever the failed write left in
                // them is replaced.
                r.response.content_type = "application/json";
                r.response.body = "短信发送失败";
            }
        }),
    };
    return methods;
}

// GET /brovik/c/t/g/... (login needed)
const std::vector<HandlerMethod>& talentAuthGetApi() {
    // The table an entry stands in decides its HTTP method, whatever its name says:
    // SubmitTaskScript, UpdateRewardStage and AddWindow change to POST only if moved to the other
    // table, which would break clients calling them with GET. The two custom entries run on the
    // network thread; the entries made with bind go to a worker, since their operations may block.
    static const std::vector<HandlerMethod> methods = {
        bind("GetProjectDetail", brovik_task_service::GetProjectDetail, "", "展示单个种草商品"),
        bind("IsSignUpTask", brovik_task_service::IsSignUpTask),
        bind("GetTaskLogisticsInfo", brovik_task_service::GetTaskLogisticsInfo),
        custom("IsLogin", IsLogin, frame::Runs::WhereParsed),
        custom("GetProductPhoto", GetProductPhoto, frame::Runs::WhereParsed),
        bind("GetTaskBriefList", brovik_task_service::GetTaskBriefList),
        bind("GetTaskExeList", brovik_task_service::GetExeTaskBriefList),
        bind("GetTaskExeNum", brovik_task_service::GetExeTaskNum),
        bind("GetTaskNum", brovik_task_service::GetTaskNum),
        bind("GetTaskDetail", brovik_task_service::GetTaskDetail, "获取种草任务详情"),
        bind("GetTaskScript", brovik_task_service::GetTaskScript),
        bind("SubmitTaskScript", brovik_task_service::SubmitTaskScript),
        bind("GetUnsubmitTaskScript", brovik_task_service::GetUnSubmitTaskScript),
        bind("GetTaskSketch", brovik_task_service::GetTaskSketch),
        bind("SubmitTaskSketch", brovik_task_service::SubmitTaskSketch),
        bind("GetUnsubmitTaskSketch", brovik_task_service::GetUnSubmitTaskSketch),
        bind("GetTaskData", brovik_task_service::GetTaskData),
        bind("SubmitTaskData", brovik_task_service::SubmitTaskData),
        bind("GetUnsubmitTaskData", brovik_task_service::GetUnSubmitTaskData),
        bind("GetTaskLink", brovik_task_service::GetTaskLink),
        bind("SubmitTaskLink", brovik_task_service::SubmitTaskLink),
        bind("GetUnsubmitTaskLink", brovik_task_service::GetUnSubmitTaskLink),
        bind("GetTalentInfo", brovik_talent_service::GetTalentInfo, "", "获取达人信息（申请带货若未绑定个人信息，则跳到这）"),
        bind("GetTalentAddress", brovik_talent_service::GetTalentAddress),
        bind("GetTalentDefaultAddress", brovik_talent_service::GetTalentDefaultAddress),
        bind("GetSingleAddress", brovik_talent_service::GetSingleAddress),
        bind("GetTalentAccount", brovik_talent_service::GetTalentAccount),
        bind("GetTalentBankInfo", brovik_talent_service::GetTalentBankInfo),
        bind("GetWithdrawTaskInfo", brovik_task_service::GetWithdrawTaskInfo),
        bind("GetTaskLog", brovik_talent_service::GetTaskLog),
        bind("GetMessage", brovik_talent_service::GetMessage),
        bind("HasUnReadMessage", brovik_talent_service::HasUnReadMessage),
        bind("GetMyInfoNum", brovik_talent_service::GetMyInfoNum),
        bind("GetBrovvikTeamList", brovik_talent_service::GetBrovvikTeamList),
        bind("GetBrovvikTeamDetail", brovik_talent_service::GetBrovvikTeamDetail),
        bind("GetTalentPointInfo", brovik_talent_service::GetTalentPointInfo),
        bind("GetLeadVeskTeamId", brovik_talent_service::GetLeadVeskTeamId),
        bind("GetProductDetail", brovik_sectask_service::GetProductDetail),
        bind("GetSelectionDetail", brovik_sectask_service::GetSelectionDetail, "单个带货商品展示咯"),
        bind("GetExeSecTaskList", brovik_sectask_service::GetExeSecTaskList),
        bind("IsSignUpSecTask", brovik_sectask_service::IsSignUpSecTask),
        bind("IsCreateTask", brovik_sectask_service::IsCreateSecTask),
        bind("GetSecTaskDetail", brovik_sectask_service::GetSecTaskDetail, "获取带货任务详情"),
        bind("UpdateRewardStage", brovik_sectask_service::UpdateRewardStage),
        bind("GetTalentAccountKuaishou", brovik_talent_service::GetTalentAccountKuaishou),
        bind("DisplayQrcode", brovik_talent_service::GetQrcode),
        bind("CheckAccount", brovik_talent_service::CheckAccount),
        bind("CheckNewAccount", brovik_talent_service::CheckNewAccount),
        bind("QuerySalesFor30Days", brovik_talent_service::QuerySalesFor30Days),
        bind("QueryOkSaleNum", brovik_talent_service::QueryOkSaleNum),
        bind("QuerySalesFor90Days", brovik_talent_service::QuerySalesFor90Days),
        bind("CheckTokenExp", brovik_talent_service::CheckTokenExp),
        bind("AddWindow", brovik_talent_service::AddWindow),
        bind("GetKuaishouFansNum", brovik_talent_service::GetKuaishouFansNum, "获取粉丝接口"),
    };
    return methods;
}

// POST /brovik/c/t/p/... (login needed)
const std::vector<HandlerMethod>& talentAuthPostApi() {
    // UpdateTalentInfo is the one entry here with a log text, passed as the second one: it is
    // printed after the operation returns, so an exception from the operation skips it.
    static const std::vector<HandlerMethod> methods = {
        bind("AddTaskScript", brovik_task_service::AddTaskScript),
        bind("AddTaskSketch", brovik_task_service::AddTaskSketch),
        bind("AddTaskLink", brovik_task_service::AddTaskLink),
        bind("AddTaskData", brovik_task_service::AddTaskData),
        bind("GetAutoTime", brovik_task_service::GetAutoTime),
        bind("SignUpTask", brovik_task_service::SignUpTask),
        bind("ProjectCollection", brovik_task_service::ProjectCollection),
        bind("UpdateLogisticsAddress", brovik_task_service::OnUpdateLogisticsAddress),
        bind("TalentInfo", brovik_talent_service::OnPostTalentInfo),
        bind("UpdateTalentInfo", brovik_talent_service::OnUpdateTalentInfo, "", "插入成功"),
        bind("AddTalentAddress", brovik_talent_service::OnAddTalentAddress),
        bind("UpdateTalentAddress", brovik_talent_service::OnUpdateTalentAddress),
        bind("ChangeDefaultDeliveryAddr", brovik_talent_service::SetDefaultDeliveryAddr),
        bind("DeleteTalentAddress", brovik_talent_service::OnDeleteTalentAddress),
        bind("AddTalentAccount", brovik_talent_service::OnAddTalentAccount),
        bind("UpdateTalentAccount", brovik_talent_service::OnUpdateTalentAccount),
        bind("AddTalentBank", brovik_talent_service::OnAddTalentBank),
        bind("SetMessageRead", brovik_talent_service::SetMessageRead),
        bind("DeleteMessage", brovik_talent_service::DeleteMessage),
        bind("GetTalentIncomeInfo", brovik_talent_service::GetTalentIncomeInfo),
        bind("Withdraw", brovik_talent_service::Withdraw),
        bind("AddVeskTeam", brovik_talent_service::AddVeskTeam),
        bind("SignUpSecTask", brovik_sectask_service::SignUpSecTask),
        bind("SignUpSecTaskFromWindow", brovik_sectask_service::SignUpSecTaskFromWindow),
    };
    return methods;
}

// Hands the four tables to their groups, then binds single routes for the api tree and the root.
// The paths and login rules of the groups are set up where routes::Groups is filled; this function
// chooses which handler goes into which group.
void BindRoutes(const routes::Groups& g) {
    // The method given here must agree with the group: the groups ending in g take GET, those
    // ending in p take POST. The first call of each table function also builds its table.
    bind_object(g.c_g, "GET", talentGetApi());
    bind_object(g.c_p, "POST", talentPostApi());
    bind_object(g.c_t_g, "GET", talentAuthGetApi());
    bind_object(g.c_t_p, "POST", talentAuthPostApi());

    // The /brovik/c/api tree: its modules answer the JsonResponse envelope, one line per route.
    g.api_t.bind("POST", "/wxpay/pay", [](frame::Request& req) { wxpay::WxPayApi.WxPay(req); });
    // The same handler serves this route and /secTask/list below, so a change to sectask::List
    // affects both groups.
    g.api_selection.bind("GET", "/list", sectask::List);
    g.api_t.bind("GET", "/secTask/list", sectask::List);
    // These paths are written out in full instead of being made from a name, so their spelling,
    // including the capital T in secTask, is what clients must send. The handlers are bound
    // directly, without the before and after lines or the record writing that bind adds, so each
    // produces its own response.
    g.api_t.bind("GET", "/secTask/list-tab", sectask::ListTab);
    g.api_t.bind("GET", "/secTask/logistics/detail", sectask::ShowLogisticsDetail);
    g.api_t.bind("GET", "/assignment/list", assignment::List);
    // Listing and adding differ in path as well as method, so each needs its own line.
    g.api_t.bind("POST", "/assignment/add", assignment::Add);

    // Kuaishou's redirect after an authorisation: any method, only the server-wide middleware.
    g.root.bind("*", "/kuaishouauth", brovik_talent_service::KuaishouAuth);
}

}  // namespace brovik_talent_api
