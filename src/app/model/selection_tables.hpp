/*
 * Holds plain data records for selections, sales tasks and what hangs on them, described with
 * Boost.Describe so that generic code can walk their members by name. A row struct gives its table
 * in table_name; an answer record instead points to its row struct through table_record and lists
 * in relations the keys that tie each association to it. The selection is the hub: briefs,
 * examples, strategies and sales tasks carry its selection_id, and an assignment carries the
 * task_id of its sales task. Each struct is followed by a describe list that must be kept in step
 * with its members by hand.
 */
#pragma once
// Records of the sales-promotion side: selections, their files and strategies, sales
// tasks and assignments.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe.hpp>

#include "app/model/dictionary.hpp"
#include "app/model/project_tables.hpp"
#include "common/datetime.hpp"
#include "common/record.hpp"

namespace model {

// The whole selection row. product_category is only a list filter and is not carried.
struct BrovvikSelectionInfo {
    // Being static and left out of the describe list, the table name belongs to the type and is
    // not one of the row's members.
    static constexpr std::string_view table_name = "brovvik_selection_info";
    std::string selection_id;
    std::string selection_name;
    std::string enterprise_id;
    // Numeric members start at 0 because a default-initialized record would otherwise hold
    // indeterminate numbers in whatever is not filled in.
    std::int64_t product_id = 0;
    std::int64_t content_type = 0;
    std::int64_t selection_status = 0;
    // Stays on the row: SelectionDetail has no member for status, pay_at, auto_task_id or
    // auto_fail_at, so these four do not reach the client through it. selection_status is a
    // separate column, and that one is carried over.
    std::int64_t status = 0;
    std::int64_t task_mode = 0;
    std::int64_t platform = 0;
    std::int64_t sample_mode = 0;
    std::string product_url;
    std::int64_t sample_num = 0;
    std::int64_t remain_num = 0;
    double commission_rate = 0;
    double estimated_cost = 0;
    double task_reward = 0;
    std::string sample_condition;
    std::string reward_condition;
    double settlement_amount = 0;
    common::DateTime task_ddl;
    std::string detail;
    std::string product_snap;
    std::string product_photo_snap;
    common::DateTime created_at;
    common::DateTime updated_at;
    common::DateTime submit_at;
    common::DateTime pass_at;
    common::DateTime pay_at;
    common::DateTime finish_at;
    std::int64_t fail_reason = 0;
    std::int64_t is_read = 0;
    std::int64_t auto_task_id = 0;
    common::DateTime auto_fail_at;
};
// Reflection sees just the members listed here. One added to the struct but forgotten in the list
// still compiles and is silently skipped, while a listed name that the struct lacks fails to
// compile. The macro also has to stay in the namespace of the type, where Boost.Describe finds it
// by argument-dependent lookup.
BOOST_DESCRIBE_STRUCT(BrovvikSelectionInfo, (),
                      (selection_id, selection_name, enterprise_id, product_id, content_type, selection_status, status,
                       task_mode, platform, sample_mode, product_url, sample_num, remain_num, commission_rate,
                       estimated_cost, task_reward, sample_condition, reward_condition, settlement_amount, task_ddl,
                       detail, product_snap, product_photo_snap, created_at, updated_at, submit_at, pass_at, pay_at,
                       finish_at, fail_reason, is_read, auto_task_id, auto_fail_at))

struct BrovvikSecBrief {
    // Has the same shape as BrovvikSecExample apart from the name of its id. The two stay separate
    // types because table_name is fixed per type.
    static constexpr std::string_view table_name = "brovvik_sec_brief";
    std::int64_t section_brief_id = 0;
    std::string file_url;
    std::string file_uid;
    std::string selection_id;
    common::DateTime created_at;
    std::string file_name;
};
BOOST_DESCRIBE_STRUCT(BrovvikSecBrief, (), (section_brief_id, file_url, file_uid, selection_id, created_at, file_name))

struct BrovvikSecExample {
    static constexpr std::string_view table_name = "brovvik_sec_example";
    std::int64_t example_id = 0;
    std::string file_url;
    std::string file_uid;
    std::string selection_id;
    common::DateTime created_at;
    std::string file_name;
};
BOOST_DESCRIBE_STRUCT(BrovvikSecExample, (), (example_id, file_url, file_uid, selection_id, created_at, file_name))

struct FreeStrategy {
    static constexpr std::string_view table_name = "free_strategy";
    std::int64_t free_strategy_id = 0;
    std::int64_t strategy_id = 0;
    // Joins the strategy to its selection. SelectionDetail holds these rows as a vector, so
    // several strategies may share one selection_id.
    std::string selection_id;
    std::int64_t fans_num = 0;
    std::int64_t sale_num = 0;
    std::int64_t strategy_status = 0;
    std::int64_t enroll_num = 0;
    std::int64_t choose_num = 0;
    std::int64_t before_delivery_num = 0;
    std::int64_t delivery_num = 0;
    std::int64_t after_delivery_num = 0;
};
BOOST_DESCRIBE_STRUCT(FreeStrategy, (),
                      (free_strategy_id, strategy_id, selection_id, fans_num, sale_num, strategy_status, enroll_num,
                       choose_num, before_delivery_num, delivery_num, after_delivery_num))

struct RewardStrategy {
    static constexpr std::string_view table_name = "reward_strategy";
    std::int64_t reward_strategy_id = 0;
    double reward = 0;
    std::int64_t sale_actual = 0;
    double per_reward = 0;
    std::int64_t strategy_status = 0;
    // Both SelectionDetail and SecTaskInfoDetail reach reward strategies through this key. A sales
    // task therefore shows the strategies of its selection and has none tied to its own task_id.
    std::string selection_id;
};
BOOST_DESCRIBE_STRUCT(RewardStrategy, (),
                      (reward_strategy_id, reward, sale_actual, per_reward, strategy_status, selection_id))

// A selection as the client sees it, with everything attached to it. The commission rate
// is a whole number (any fraction dropped). An answer record of brovvik_selection_info.
struct SelectionDetail {
    using table_record = BrovvikSelectionInfo;
    // Each entry gives the name of an association member below, the key in the related record and
    // the member of this record that it is matched with. The last entry shows why both keys are
    // spelled out: platform_id on the other side meets platform here. The strings are not checked
    // against the members by the compiler, so a renamed member must be changed here too. Keep the
    // array size equal to the number of entries, as a larger size would add blank relations
    // without an error.
    static constexpr std::array<common::Relation, 7> relations{{
        {"SelectionBrief", "selection_id", "selection_id"},
        {"SelectionExample", "selection_id", "selection_id"},
        {"FreeStrategy", "selection_id", "selection_id"},
        {"RewardStrategy", "selection_id", "selection_id"},
        {"BrovvikProduct", "product_id", "product_id"},
        {"BrovvikProductPhoto", "product_id", "product_id"},
        {"PlatformInfo", "platform_id", "platform"},
    }};
    // The members run in another order than in BrovvikSelectionInfo, where selection_id comes
    // first, so a copy between the two has to go by name and not by position.
    std::string selection_name;
    std::string selection_id;
    std::string enterprise_id;
    std::int64_t product_id = 0;
    std::int64_t content_type = 0;
    std::int64_t selection_status = 0;
    std::int64_t task_mode = 0;
    std::int64_t platform = 0;
    std::int64_t sample_mode = 0;
    std::string product_url;
    std::int64_t sample_num = 0;
    std::int64_t remain_num = 0;
    common::DateTime task_ddl;
    std::string detail;
    double task_reward = 0;
    // A double in the row but an integer here: a stored 12.7 becomes 12, and 0.5 becomes 0.
    std::int64_t commission_rate = 0;
    double estimated_cost = 0;
    std::string sample_condition;
    std::string reward_condition;
    common::DateTime created_at;
    common::DateTime updated_at;
    std::int64_t fail_reason = 0;
    common::DateTime pass_at;
    common::DateTime finish_at;
    std::int64_t is_read = 0;
    double settlement_amount = 0;
    std::string product_snap;
    std::string product_photo_snap;
    common::DateTime submit_at;
    // In all these associations nullopt differs from an empty vector: the first means no value was
    // set, the second a list without rows.
    std::optional<std::vector<BrovvikSecBrief>> SelectionBrief;
    std::optional<std::vector<BrovvikSecExample>> SelectionExample;
    // The model:: prefix is needed because the member has the same name as its type. Unqualified,
    // the name would change its meaning inside the class, which compilers may reject.
    std::optional<std::vector<model::FreeStrategy>> FreeStrategy;
    std::optional<std::vector<model::RewardStrategy>> RewardStrategy;
    // A list here, whereas SecTaskInfoDetail holds a single product for the same product_id key.
    // The two answers differ in shape, so code written for one does not fit the other.
    std::optional<std::vector<model::BrovvikProduct>> BrovvikProduct;
    std::optional<std::vector<model::BrovvikProductPhoto>> BrovvikProductPhoto;
    std::optional<model::PlatformInfo> PlatformInfo;
};
BOOST_DESCRIBE_STRUCT(SelectionDetail, (),
                      (selection_name, selection_id, enterprise_id, product_id, content_type, selection_status,
                       task_mode, platform, sample_mode, product_url, sample_num, remain_num, task_ddl, detail,
                       task_reward, commission_rate, estimated_cost, sample_condition, reward_condition, created_at,
                       updated_at, fail_reason, pass_at, finish_at, is_read, settlement_amount, product_snap,
                       product_photo_snap, submit_at, SelectionBrief, SelectionExample, FreeStrategy, RewardStrategy,
                       BrovvikProduct, BrovvikProductPhoto, PlatformInfo))

// The columns of a sales-task row but its deadline, in the order the client sees them.
// task_ddl is the selection's deadline, copied at sign-up; it comes last in both records
// below (after the associations in SecTaskInfoDetail). Not a record of the table itself:
// the members both share.
struct SecTaskColumns {
    // Numeric id of the row; assignments refer to the string task_id below instead.
    std::int64_t id = 0;
    std::string task_id;
    std::string selection_id;
    std::int64_t product_id = 0;
    std::string talent_id;
    std::int64_t account_id = 0;
    std::int64_t platform_id = 0;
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
    // Runs from 1 to 10, as listed in sec_task_stages.hpp, and decides the stage groups. For
    // example, 8 falls in group 3 of the stage list (6, 7, 8) and in group 2 of the team detail (5
    // to 8). The initial 0 is in no group of the stage list, not even in group 1, which names all
    // ten stages.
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
    std::int64_t team_income = 0;
    std::int64_t team_point = 0;
    std::int64_t fans_num = 0;
    std::int64_t sale_num = 0;
    // The sample_applied tab takes the values 3, 4 and 5. A task at 1, applied for and not yet
    // sent, is therefore outside that tab.
    std::int64_t free_stage = 0;
    // The value 1 marks a reached reward, which is what group 5 of the executing grouping selects.
    std::int64_t reward_stage = 0;
    std::int64_t sale_actual = 0;
    // The with_sales tab tests this column with "> 0", so 1 brings a task in and 0 keeps it out.
    // Neither sale_num nor sale_actual is looked at there.
    std::int64_t sale_num_all = 0;
};
BOOST_DESCRIBE_STRUCT(SecTaskColumns, (),
                      (id, task_id, selection_id, product_id, talent_id, account_id, platform_id,
                       talent_platform_info_snap, talent_personal_info_snap, talent_post_addr_snap, task_reward,
                       talent_payment, is_pay_payment, is_pay_reward, task_mode, sample_mode, task_status, task_stage,
                       create_date, select_date, delivery_date, complete_date, withdraw_date, complete_status,
                       logistics_status, assignment_status, update_at, withdraw_status, lead_team_id, team_id,
                       team_income, team_point, fans_num, sale_num, free_stage, reward_stage, sale_actual, sale_num_all))

// The whole sales-task row.
struct BrovvikSecTaskInfo : SecTaskColumns {
    static constexpr std::string_view table_name = "brovvik_sec_task_info";
    // This copy, not the selection's task_ddl, is what the past_deadline tab compares with NOW().
    // Changing the selection's deadline alone leaves the tab's result for existing tasks as it
    // was.
    common::DateTime task_ddl;
};
// Naming SecTaskColumns as a base lets reflection reach the inherited columns. With an empty base
// list, task_ddl would be the sole described member.
BOOST_DESCRIBE_STRUCT(BrovvikSecTaskInfo, (SecTaskColumns), (task_ddl))

// A sales task as the client sees it. The five associations are filled when it is read
// with all relations, otherwise they stay null. An answer record of brovvik_sec_task_info.
struct SecTaskInfoDetail : SecTaskColumns {
    using table_record = BrovvikSecTaskInfo;
    // The third name of each entry is a member inherited from SecTaskColumns, so removing
    // selection_id, product_id or platform_id there would break these joins.
    static constexpr std::array<common::Relation, 5> relations{{
        {"RewardStrategy", "selection_id", "selection_id"},
        {"SelectionInfo", "selection_id", "selection_id"},
        {"BrovvikProduct", "product_id", "product_id"},
        {"BrovvikProductPhoto", "product_id", "product_id"},
        {"PlatformInfo", "platform_id", "platform_id"},
    }};
    std::optional<std::vector<model::RewardStrategy>> RewardStrategy;
    std::optional<BrovvikSelectionInfo> SelectionInfo;
    std::optional<model::BrovvikProduct> BrovvikProduct;
    std::optional<std::vector<model::BrovvikProductPhoto>> BrovvikProductPhoto;
    std::optional<model::PlatformInfo> PlatformInfo;
    // Declared here and not in the base, since base members come ahead of the associations and the
    // deadline has to follow them.
    common::DateTime task_ddl;
};
BOOST_DESCRIBE_STRUCT(SecTaskInfoDetail, (SecTaskColumns),
                      (RewardStrategy, SelectionInfo, BrovvikProduct, BrovvikProductPhoto, PlatformInfo, task_ddl))

// An assignment of a sales task. A talent's hand-in is submitted unless it says otherwise
// (is_submit 1 when the request leaves it out).
struct BrovvikAssignmentInfo {
    static constexpr std::string_view table_name = "brovvik_assignment_info";
    std::int64_t assignment_id = 0;
    std::string task_id;
    std::string link_url;
    std::string photo_url;
    std::string revise_opinion;
    // The initializer itself carries the default, so it must survive until the request is applied;
    // zeroing the record first would turn an omitted value into 0.
    std::int64_t is_submit = 1;
    std::int64_t is_review = 0;
    std::int64_t is_ok = 0;
    common::DateTime create_at;
    common::DateTime submit_at;
    common::DateTime agree_at;
    common::DateTime reject_at;
};
BOOST_DESCRIBE_STRUCT(BrovvikAssignmentInfo, (),
                      (assignment_id, task_id, link_url, photo_url, revise_opinion, is_submit, is_review, is_ok,
                       create_at, submit_at, agree_at, reject_at))

}  // namespace model
