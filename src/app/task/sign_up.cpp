/*
 * Turns a talent's request to join a project into a stored task, and answers whether the talent
 * already has one there. Sign-up first gathers the project, the talent's data and the delivery
 * address with plain reads, fills a task row from them, and prices it when the project is of the
 * full-process type. Only then does it open a transaction, which locks the project, repeats the
 * checks that may have changed meanwhile, inserts the task and raises the project's application
 * count. The pricing helpers do pure arithmetic and read no database, so price_task does the
 * lookups and hands them plain values.
 */
#include "app/task/sign_up.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "app/dao/brovik_platform_account_info.hpp"
#include "app/dao/brovik_talent_delivery_address.hpp"
#include "app/dao/brovik_talent_info.hpp"
#include "app/dao/brovik_task_info.hpp"
#include "app/dao/project_info.hpp"
#include "app/dao/recruit_strategy.hpp"
#include "app/model/talent_tables.hpp"
#include "app/utils/step_answer.hpp"
#include "app/utils/snapshot.hpp"
#include "app/utils/ids.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "db/db.hpp"

namespace task {

namespace {

namespace json = boost::json;
using app::Fail;

constexpr std::int64_t kFullProcessProject = 1;
constexpr std::int64_t kSelfQuoted = 3;  // fee form of a price quoted by the talent
constexpr std::int64_t kRateBase = 1000;  // service rates are per mille

}  // namespace

// The result points into rows, so it is valid only while that vector lives unchanged. The maximum
// starts at 0 and is compared with >=, so a row with rate 0 can be chosen but a negative rate
// cannot. Rates 100, 300, 300, 1200 give the third row: the second 300 replaces the first, and
// 1200 is skipped.
const model::InfoPricingStrategy* ChoosePricing(const std::vector<model::InfoPricingStrategy>& rows) {
    const model::InfoPricingStrategy* kept = nullptr;
    std::int64_t max_rate = 0;
    for (const auto& r : rows) {
        if (r.service_rate >= kRateBase) continue;
        if (r.service_rate >= max_rate) {
            max_rate = r.service_rate;
            kept = &r;
        }
    }
    return kept;
}

// The limit is tested in cents after rounding: 9999999999.99 gives 999999999999 and fits,
// 10000000000 does not. The finite test comes first because NaN would pass both comparisons.
bool QuotedAmountsFit(std::int64_t offer, const TaskMoney& m) {
    if (offer < 0) return false;
    for (double amount : {m.reward, m.payment, m.charge})
        if (!std::isfinite(amount) || amount < 0 || std::round(amount * 100) > kMaxTaskAmountCents) return false;
    return true;
}

// The rate is a share of the payment, not of the reward, in both fee forms that use it. With rate
// 100, a fixed fee of 1000 gives charge 100 and reward 900. An unknown fee form leaves all amounts
// at 0. The caller must keep the rate below 1000.
TaskMoney ComputeTaskMoney(std::int64_t fee_form, std::int64_t tier_offer, std::int64_t tier_service_charge,
                           std::int64_t rate, std::int64_t talent_offer) {
    TaskMoney m;
    switch (fee_form) {
        case 1:  // product exchange: the enterprise pays the service charge only
            m.payment = static_cast<double>(tier_service_charge);
            m.charge = m.payment;
            break;
        case 2:  // fixed fee
            m.rate = rate;
            m.payment = static_cast<double>(tier_offer);
            m.charge = static_cast<double>(rate) * m.payment / 1000.0;
            m.reward = m.payment - m.charge;
            break;
        case 3:  // price quoted by the talent
            m.rate = rate;
            m.reward = static_cast<double>(talent_offer);
            // Works the fixed-fee sum backwards, so that the talent is left with the full quoted
            // price: an offer of 900 at rate 100 is 900 / 0.9, a payment of 1000 and a charge of
            // 100.
            m.payment = m.reward / ((1000.0 - static_cast<double>(rate)) / 1000.0);
            m.charge = m.payment - m.reward;
            break;
        default:
            break;
    }
    return m;
}

namespace {

// The price of a task of a full-process project: the tier the talent chose, the pricing
// rows of its fee form and platform whose fan band overlaps the tier's, and the amounts
// made from them. A failure names the step that failed.
common::Expected<> price_task(const model::ProjectDetail& project, const SignTaskInfo& in,
                              model::BrovikTaskInfo& task) {
    // Replaces the 0 that SignUpTask set, so this function has to run after that assignment.
    task.settle_status = 1;
    const auto& rc = dao::RecruitStrategy.Columns;
    std::optional<model::RecruitStrategy> tier;
    // The strategy id comes from the request, so the project id is matched as well; a tier of
    // another project is not found.
    if (auto st = dao::RecruitStrategy.Ctx()
                      .Where(rc.StrategyId, in.strategy_id)
                      .Where(rc.ProjectId, in.project_id)
                      .Scan(tier);
        !st.ok())
        return app::Fail(-10, st.message());
    if (!tier) return app::Fail(-10, "recruit strategy not found");

    // Price rows of the same fee form and platform whose fan band overlaps the tier's.
    const std::int64_t ff = tier->fee_form, pf = project.project_platform;
    const std::int64_t low = tier->followers_low, up = tier->followers_up;
    std::vector<model::InfoPricingStrategy> rows;
    // Each alternative repeats fee form and platform, since the alternatives are joined by OR. For
    // a tier of 1000 to 5000 they match, in order, a band holding the lower end (0 to 2000), one
    // holding the upper end (3000 to 9000), one inside (2000 to 3000) and one around it (500 to
    // 9000). A band of 0 to 1000 only touches the tier and is left out. The order by id matters to
    // ChoosePricing, where the later of two equal rates wins.
    const auto pricing =
        db::Table<model::InfoPricingStrategy>()
            .Where("fee_form = ? and platform = ? and fans_low <= ? and fans_up > ?", ff, pf, low, low)
            .WhereOr("fee_form = ? and platform = ? and fans_low < ? and fans_up >= ?", ff, pf, up, up)
            .WhereOr("fee_form = ? and platform = ? and fans_low >= ? and fans_up <= ?", ff, pf, low, up)
            .WhereOr("fee_form = ? and platform = ? and fans_low <= ? and fans_up >= ?", ff, pf, low, up)
            .OrderAsc("id");
    if (auto st = pricing.Scan(rows); !st.ok()) return app::Fail(-11, st.message());
    // A rate of 1000 or more would make the quoted price undefined: such rows do not count.
    std::erase_if(rows, [](const auto& r) { return r.service_rate >= kRateBase; });
    // A matching row is required for every fee form, even for product exchange, which does not use
    // its rate.
    if (rows.empty()) return app::Fail(-12, "无相关定价策略");

    std::int64_t rate = 0;
    if (tier->fee_form != 1)
        if (const auto* chosen = ChoosePricing(rows)) rate = chosen->service_rate;
    TaskMoney m = ComputeTaskMoney(tier->fee_form, static_cast<std::int64_t>(tier->offer),
                                   static_cast<std::int64_t>(tier->service_charge), rate, in.offer);
    // A price of the talent's own must be one the task can store: not negative, and
    // every amount made from it within its column.
    if (tier->fee_form == kSelfQuoted && !QuotedAmountsFit(in.offer, m))
        return app::Fail(-10, "recruit strategy not found");
    // The pricing fields are filled only once every check has passed.
    task.strategy_id = in.strategy_id;
    task.fee_form = tier->fee_form;
    task.task_reward = task.settle_amount = m.reward;
    task.all_payment = task.real_payment = m.payment;
    task.service_charge = m.charge;
    task.service_rate = m.rate;
    return {};
}

}  // namespace

// Each step fails with its own code, and nothing is written before the transaction, so an early
// return leaves no trace in the database.
app::Result<> SignUpTask(const frame::Login& login, const app::Parsed<SignTaskInfo>& parsed) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    const std::string& talent_id = *talent;

    if (!parsed.ok()) return Fail(-2, "data query failed");
    const SignTaskInfo& in = *parsed;

    std::optional<model::ProjectDetail> project;
    if (auto st = dao::ProjectInfo.Ctx().Where(dao::ProjectInfo.Columns.ProjectId, in.project_id).Scan(project);
        !st.ok())
        return Fail(-3, st.message());
    if (!project) return Fail(-3, "project not found");

    // Unlike the project and the account, a missing talent row is not refused here; the empty
    // optional is passed on to MakeSignUpSnapshot.
    std::optional<model::BrovikTalentInfo> person;
    if (auto st = dao::BrovikTalentInfo.Ctx().Where(dao::BrovikTalentInfo.Columns.Id, talent_id).Scan(person); !st.ok())
        return Fail(-4, "Get talent info failed");

    std::optional<model::BrovikPlatformAccountInfo> account;
    if (auto st = dao::BrovikPlatformAccountInfo.Ctx()
                      .Where("talent_id = ? and platform_id = ?", talent_id, project->project_platform)
                      .WithAll()
                      .Scan(account);
        !st.ok())
        return Fail(-5, st.message());
    if (!account) return Fail(-5, "platform account not found");

    auto address = dao::BrovikTalentDeliveryAddress.Ctx()
                       .Where("talent_id = ? and address_id = ?", talent_id, static_cast<std::int64_t>(in.address_id))
                       .One();
    if (!address.ok()) return Fail(-6, address.message());

    model::BrovikTaskInfo task;
    task.task_id = utils::GetTaskId(project->project_id, project->enterprise_id, talent_id);

    auto snap = utils::MakeSignUpSnapshot(*account, person, &*address);
    if (!snap.data) return Fail(snap.code, snap.msg);

    task.project_id = in.project_id;
    task.talent_id = talent_id;
    task.account_id = account->account_id;
    task.talent_platform_info_snap = std::move(snap.data->platform);
    task.talent_personal_info_snap = std::move(snap.data->personal);
    task.talent_post_addr_snap = std::move(snap.data->address);
    task.create_date = common::Timestamp::now();
    task.task_stage = task.task_status = task.logistics_status = 1;
    task.script_status = task.sketch_status = task.link_status = task.data_status = 1;
    task.complete_status = task.withdraw_status = 1;
    task.settle_status = 0;

    // Tasks of other project types keep the default strategy, fee form and amounts, and
    // settle_status 0.
    if (project->project_type == kFullProcessProject)
        if (auto done = price_task(*project, in, task); !done) return app::Fail(done.error());

    // What the client is told to ask first (IsSignUpTask), checked where it counts: in the
    // sign-up's transaction, with the project's row locked first so that sign-ups for one
    // project take turns (two at once leave one task).
    utils::StepAnswer refused;  // the answer of a check that refused the sign-up
    db::Status st = dao::BrovikTaskInfo.Transaction([&](db::Tx& tx) -> db::Status {
        // Should the callback run again, a refusal from the earlier run must not decide the
        // answer.
        refused.clear();
        const auto& pc = dao::ProjectInfo.Columns;
        // The project is read again because the first read took no lock: the row may have gone or
        // its deadline may have changed since. The lock lasts until the transaction ends.
        std::optional<model::ProjectInfo> locked;
        if (auto r = dao::ProjectInfo.Ctx()
                         .Tx(tx)
                         .Fields(pc.ProjectId, pc.RecruitDdl)
                         .Where(pc.ProjectId, project->project_id)
                         .ForUpdate()
                         .Scan(locked);
            !r.ok())
            return r;
        if (!locked) return refused.refuse(-3, "project not found");
        // A project with no deadline, or a zero one, stays open.
        if (const auto& ddl = locked->recruit_ddl; ddl && !ddl->zero() && *ddl < common::Timestamp::now()) {
            return refused.refuse(-13, "recruitment closed");
        }
        const auto& tc = dao::BrovikTaskInfo.Columns;
        // Must follow the lock. Counted before it, two simultaneous sign-ups could both see 0 and
        // both insert.
        auto earlier = dao::BrovikTaskInfo.Ctx()
                           .Tx(tx)
                           .Where(tc.ProjectId, project->project_id)
                           .Where(tc.TalentId, talent_id)
                           .Count();
        if (!earlier.ok()) return earlier.status();
        if (*earlier > 0) return refused.refuse(-14, "already signed up");
        if (auto r = dao::BrovikTaskInfo.Ctx().Tx(tx).Insert(task); !r.ok()) return r;
        // Raised in the same transaction as the insert, so the application count and the task are
        // kept or dropped together.
        return dao::ProjectInfo.Ctx()
            .Tx(tx)
            .Where(dao::ProjectInfo.Columns.ProjectId, project->project_id)
            .Increment(dao::ProjectInfo.Columns.ApplyNum, 1)
            .status();
    });
    // Looked at before the status, so that a refusal reaches the client with its own code, such as
    // -14 for a second sign-up. Other failures are logged and answered as -18.
    if (!refused.answer()) return Fail(refused.answer().error());
    if (!st.ok()) {
        common::server_log().error("sign up for project {}: {}", project->project_id, st.message());
        return Fail(-18, "add Task data failed");
    }
    return app::Ok(json::value(task.task_id));
}

// Takes no lock and ignores the deadline, so its answer is only a hint; SignUpTask decides. Having
// no task is a success with is_sign 0 and no task_info.
app::Result<IsSign> IsSignUpTask(const frame::Login& login, const app::QueryParsed<IsSignQuery>& in) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    const std::int64_t project_id = common::lenient_int(in->project_id, -1);
    common::println(std::to_string(project_id));

    const auto& c = dao::BrovikTaskInfo.Columns;
    std::vector<model::BrovikTaskInfo> tasks;  // the first row alone is answered
    if (auto st = dao::BrovikTaskInfo.Ctx()
                      .Where(c.ProjectId, std::to_string(project_id))
                      .Where(c.TalentId, *talent)
                      .Limit(1)
                      .Scan(tasks);
        !st.ok())
        return Fail(-1, st.message());

    IsSign out;
    if (!tasks.empty()) {
        out.is_sign = 1;
        out.is_agree = tasks.front().task_status;
        out.task_info = std::move(tasks.front());
    }
    return app::Ok(std::move(out));
}

}  // namespace task
