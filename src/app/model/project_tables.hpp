/*
 * Plain data records, mostly one struct per table row, which generic code can read and write
 * without knowing them. A record names its table through table_name, or through table_record when
 * it is a reduced or reordered view of another record's table. The BOOST_DESCRIBE_STRUCT after a
 * struct makes its members visible to reflection, and renames and relations cover the places where
 * a column name differs or where a member comes from another table. Rows refer to one another only
 * by id values: photos, tiers and tasks carry a project_id, and deliverables, logs, breaches and
 * deliveries carry a task_id. No struct checks its values, so consistency between rows rests with
 * the code that fills them.
 */
#pragma once
// Records of the content-seeding side: projects, tiers, prices, products, tasks and
// their deliverables, logs, breach records and sample logistics.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe.hpp>

#include "app/model/dictionary.hpp"
#include "common/datetime.hpp"
#include "common/record.hpp"

namespace model {

// The whole project row.
struct ProjectInfo {
    static constexpr std::string_view table_name = "project_info";
    // Text here and in the records that refer to a project, but a number in ProjectInfoListItem. A
    // fresh record holds an empty string, not 0, so code that converts the id has to deal with
    // text that is no number.
    std::string project_id;
    std::string project_name;
    std::int64_t project_status = 0;
    std::int64_t project_type = 0;
    std::int64_t project_platform = 0;
    std::int64_t project_form = 0;
    std::string talent_type;
    common::DateTime recruit_ddl;
    std::int64_t content_type = 0;
    std::string project_detail;
    std::int64_t apply_num = 0;
    std::int64_t recruit_num = 0;
    // Text in this record while BrovvikProduct keeps enterprise_id as an integer, so comparing the
    // two needs a conversion first.
    std::string enterprise_id;
    std::int64_t product_id = 0;
    common::DateTime created_at;
    common::DateTime updated_at;
    std::string fee_form;
    common::DateTime auto_fail_at;
    // Shares its name and type with the key of InfoAutoTask. That record counts its deadlines in
    // hours, whereas the DateTime members with the prefix auto_ here are points in time, so an
    // hour count has to be added to a start time before it fits them: 48 hours from noon on the
    // 1st gives noon on the 3rd.
    std::int64_t auto_task_id = 0;
    std::int64_t auto_default_id = 0;
    // Money is a binary double in the row records. Sums can be off in the last digits (0.1 + 0.2
    // is not exactly 0.3), so compare amounts with a tolerance or after rounding, not with ==.
    double payment_amount = 0;
    common::DateTime pay_at;
    common::DateTime auto_script_break_at;
    common::DateTime auto_sketch_break_at;
    std::int64_t fail_reason = 0;
    common::DateTime pass_at;
    common::DateTime finish_at;
    double estimated_cost = 0;
    std::int64_t is_read = 0;
    double settlement_amount = 0;
    std::string product_snap;
    std::string product_photo_snap;
    common::DateTime submit_at;
};
// Reflection sees only what is listed here, in this order. A member added to the struct but not to
// the list still compiles, yet generic code passes it over without an error; a listed name that is
// no member fails to compile. The empty parentheses say that there are no base classes. The macro
// has to stay in the namespace of the struct, because the description is found by
// argument-dependent lookup.
BOOST_DESCRIBE_STRUCT(ProjectInfo, (),
                      (project_id, project_name, project_status, project_type, project_platform, project_form,
                       talent_type, recruit_ddl, content_type, project_detail, apply_num, recruit_num, enterprise_id,
                       product_id, created_at, updated_at, fee_form, auto_fail_at, auto_task_id, auto_default_id,
                       payment_amount, pay_at, auto_script_break_at, auto_sketch_break_at, fail_reason, pass_at,
                       finish_at, estimated_cost, is_read, settlement_amount, product_snap, product_photo_snap,
                       submit_at))

// The whole recruitment tier row. A tier is found by project_id and strategy_id together.
struct RecruitStrategy {
    static constexpr std::string_view table_name = "recruit_strategy";
    // The row's own key, not to be confused with strategy_id, which picks a tier only within one
    // project: two projects may both have a tier with strategy_id 2.
    std::int64_t recruit_strategy_id = 0;
    std::int64_t fee_form = 0;
    std::int64_t strategy_id = 0;
    std::int64_t followers_low = 0;
    std::int64_t followers_up = 0;
    std::int64_t recruit_number = 0;
    double offer = 0;
    double t_offer = 0;
    std::string project_id;
    double service_charge = 0;
    // From here on come columns that ProjectRecruitStrategy does not carry, so a change to them
    // does not alter the tier that travels with a project. The counters are independent integers,
    // and nothing in the type keeps them at or below recruit_number.
    std::int64_t selected_number = 0;
    std::int64_t waiting_number = 0;
    std::int64_t delivered_number = 0;
    std::int64_t signed_number = 0;
    std::int64_t finish_number = 0;
    std::int64_t max_offer = 0;
    std::int64_t min_offer = 0;
    std::int64_t fan_number = 0;
    std::int64_t play_number = 0;
    std::int64_t like_number = 0;
    std::int64_t collect_number = 0;
    std::int64_t comment_number = 0;
    double total_offer = 0;
};
BOOST_DESCRIBE_STRUCT(RecruitStrategy, (),
                      (recruit_strategy_id, fee_form, strategy_id, followers_low, followers_up, recruit_number, offer,
                       t_offer, project_id, service_charge, selected_number, waiting_number, delivered_number,
                       signed_number, finish_number, max_offer, min_offer, fan_number, play_number, like_number,
                       collect_number, comment_number, total_offer))

// A tier as it travels with a project (ProjectDetail): the money columns as whole numbers.
// An answer record of recruit_strategy.
struct ProjectRecruitStrategy {
    using table_record = RecruitStrategy;
    // These members are the first ten columns of RecruitStrategy in the same order.
    // ProjectInfoListItem uses this type as well as ProjectDetail, so a member added or removed
    // here changes both the catalogue list and the project detail.
    std::int64_t recruit_strategy_id = 0;
    std::int64_t fee_form = 0;
    std::int64_t strategy_id = 0;
    std::int64_t followers_low = 0;
    std::int64_t followers_up = 0;
    std::int64_t recruit_number = 0;
    // An integer where RecruitStrategy has a double, as are t_offer and service_charge below. An
    // offer of 12.5 cannot be represented here, so calculations that need the exact amount have to
    // start from RecruitStrategy.
    std::int64_t offer = 0;
    std::int64_t t_offer = 0;
    std::string project_id;
    std::int64_t service_charge = 0;
};
BOOST_DESCRIBE_STRUCT(ProjectRecruitStrategy, (),
                      (recruit_strategy_id, fee_form, strategy_id, followers_low, followers_up, recruit_number, offer,
                       t_offer, project_id, service_charge))

// The service's price list. The column strategyId keeps its mixed case; its JSON key is strategy_id.
struct InfoPricingStrategy {
    static constexpr std::string_view table_name = "info_pricing_strategy";
    // Each pair gives the member name first and the column name second. Renaming the member means
    // changing the first string too, since the compiler does not check it against the struct.
    static constexpr std::array<common::Rename, 1> renames{{{"strategy_id", "strategyId"}}};
    std::int64_t id = 0;
    std::int64_t project_type = 0;
    // Text, whereas strategy_id in RecruitStrategy and BrovikTaskInfo is an integer: matching "3"
    // with 3 takes a conversion.
    std::string strategy_id;
    std::int64_t fee_form = 0;
    std::int64_t platform = 0;
    std::int64_t fans_low = 0;
    std::int64_t fans_up = 0;
    double service_charge = 0;
    double base_offer = 0;
    std::int64_t status = 0;
    std::int64_t service_rate = 0;
    std::int64_t update_id = 0;
    common::DateTime update_at;
    common::DateTime create_at;
};
BOOST_DESCRIBE_STRUCT(InfoPricingStrategy, (),
                      (id, project_type, strategy_id, fee_form, platform, fans_low, fans_up, service_charge, base_offer,
                       status, service_rate, update_id, update_at, create_at))

struct ProjectPhoto {
    static constexpr std::string_view table_name = "project_photo";
    std::int64_t project_photo_id = 0;
    std::string photo_url;
    std::string photo_uid;
    std::string project_id;
    std::string file_name;
};
BOOST_DESCRIBE_STRUCT(ProjectPhoto, (), (project_photo_id, photo_url, photo_uid, project_id, file_name))

// A talent's favourite project. The column `delete` is a C++ keyword: the member is delete_.
struct BrovvikProjectCollectInfo {
    static constexpr std::string_view table_name = "brovvik_project_collect_info";
    // The trailing underscore exists only on the C++ side. Without this pair the member name would
    // no longer match the column.
    static constexpr std::array<common::Rename, 1> renames{{{"delete_", "delete"}}};
    std::int64_t collection_id = 0;
    std::string talent_id;
    std::string project_id;
    common::DateTime create_time;
    std::int64_t delete_ = 0;
};
BOOST_DESCRIBE_STRUCT(BrovvikProjectCollectInfo, (), (collection_id, talent_id, project_id, create_time, delete_))

// A project as the client sees it, with its pictures, tiers and platform. An answer record
// of project_info (its own key order and relations).
struct ProjectDetail {
    using table_record = ProjectInfo;
    // Each entry names the member to fill, then the key in the related record, then the key in
    // this one. A project with project_platform 2 therefore gets the platform whose platform_id is
    // 2. Tiers are matched by project_id alone, which brings in all tiers of the project rather
    // than a single one. The strings have to follow any renaming of the members, as the compiler
    // does not compare them.
    static constexpr std::array<common::Relation, 3> relations{{
        {"ProjectPhoto", "project_id", "project_id"},
        {"RecruitStrategy", "project_id", "project_id"},
        {"PlatformInfo", "platform_id", "project_platform"},
    }};
    std::string project_id;
    std::string project_name;
    // Type stands before status here, the reverse of ProjectInfo, and both are integers.
    // Positional initialisation copied from one struct to the other would compile and swap the two
    // values, so assign by name.
    std::int64_t project_type = 0;
    std::int64_t project_status = 0;
    std::int64_t project_platform = 0;
    std::int64_t project_form = 0;
    std::string talent_type;
    common::DateTime recruit_ddl;
    std::int64_t content_type = 0;
    std::string project_detail;
    std::int64_t apply_num = 0;
    std::int64_t product_id = 0;
    std::string enterprise_id;
    // The member has the same name as the type, so the type is written with model::. Inside the
    // struct the bare name means the member once it is declared. An unset optional and an empty
    // vector are different states, and readers have to check for the first before going through
    // the pictures.
    std::optional<std::vector<model::ProjectPhoto>> ProjectPhoto;
    // The elements are ProjectRecruitStrategy, not the full row type model::RecruitStrategy whose
    // name the member bears, which keeps the tier's progress counters out of the answer.
    std::optional<std::vector<ProjectRecruitStrategy>> RecruitStrategy;
    // A single optional value rather than a list, because a project has one project_platform. It
    // may be unset, so test it before use.
    std::optional<model::PlatformInfo> PlatformInfo;
    std::string product_snap;
    std::string product_photo_snap;
};
// Columns of ProjectInfo that are missing here, such as payment_amount and settlement_amount, do
// not reach the client through this record. A new project column becomes visible only when it is
// added to this struct and to this list.
BOOST_DESCRIBE_STRUCT(ProjectDetail, (),
                      (project_id, project_name, project_type, project_status, project_platform, project_form,
                       talent_type, recruit_ddl, content_type, project_detail, apply_num, product_id, enterprise_id,
                       ProjectPhoto, RecruitStrategy, PlatformInfo, product_snap, product_photo_snap))

// A product as the client sees it: the price with any fraction dropped, the enterprise id as a number.
struct BrovvikProduct {
    static constexpr std::string_view table_name = "brovvik_product";
    std::int64_t product_id = 0;
    // A second id beside product_id, with the same integer type, so the compiler will not notice
    // if one is passed for the other.
    std::int64_t kuaishou_product_id = 0;
    std::string product_name;
    std::int64_t product_type = 0;
    std::string shop_address;
    // A price of 19.99 is held as 19. The lost 0.99 cannot be recovered from this record, so it is
    // no basis for exact sums or for writing the price back.
    std::int64_t product_price = 0;
    std::string product_detail;
    std::string product_url;
    std::int64_t enterprise_id = 0;
    common::DateTime created_at;
    common::DateTime updated_at;
    std::string brand_name;
    // This and the next three members are text and need parsing before any arithmetic. Compared as
    // strings they sort by character, which puts "9" after "10".
    std::string commission_price;
    std::string public_commission;
    std::string exclusive_commission;
    std::string sales_count;
};
BOOST_DESCRIBE_STRUCT(BrovvikProduct, (),
                      (product_id, kuaishou_product_id, product_name, product_type, shop_address, product_price,
                       product_detail, product_url, enterprise_id, created_at, updated_at, brand_name,
                       commission_price, public_commission, exclusive_commission, sales_count))

// A product picture as it travels with a selection or a sales task; symbol 1 = main picture.
struct BrovvikProductPhoto {
    static constexpr std::string_view table_name = "brovvik_product_photo";
    std::int64_t product_photo_id = 0;
    std::string photo_url;
    std::string photo_uid;
    std::int64_t symbol = 0;
    std::int64_t product_id = 0;
    common::DateTime created_at;
};
BOOST_DESCRIBE_STRUCT(BrovvikProductPhoto, (), (product_photo_id, photo_url, photo_uid, symbol, product_id, created_at))

// The whole task row.
struct BrovikTaskInfo {
    static constexpr std::string_view table_name = "brovik_task_info";
    std::string task_id;
    std::string project_id;
    std::string talent_id;
    std::int64_t account_id = 0;
    // Finds the tier only together with project_id above; it is not the recruit_strategy_id of the
    // tier row.
    std::int64_t strategy_id = 0;
    // The three snapshots are held as text inside the task row, so reading them needs no other
    // table, and a later edit of another row does not change them.
    std::string talent_platform_info_snap;
    std::string talent_personal_info_snap;
    std::string talent_post_addr_snap;
    double task_reward = 0;
    double settle_amount = 0;
    double all_payment = 0;
    double real_payment = 0;
    // The rates are integers while the amounts are doubles. Dividing a rate by an integer drops
    // the fraction (7 / 2 gives 3), so convert to double first.
    std::int64_t service_rate = 0;
    double service_charge = 0;
    std::int64_t fee_form = 0;
    std::int64_t err_break_rate = 0;
    std::int64_t script_break_rate = 0;
    std::int64_t sketch_break_rate = 0;
    std::int64_t link_break_rate = 0;
    std::int64_t data_break_rate = 0;
    std::int64_t task_stage = 0;
    std::int64_t task_status = 0;
    std::int64_t logistics_status = 0;
    // The statuses of the single steps stand beside the is_submit, is_review and is_ok flags in
    // the deliverable records. Nothing in the types ties the two together, so code that changes
    // one has to consider the other.
    std::int64_t script_status = 0;
    std::int64_t sketch_status = 0;
    std::int64_t link_status = 0;
    std::int64_t data_status = 0;
    std::int64_t complete_status = 0;
    common::DateTime update_at;
    // Despite the suffix _date, these five members have the same DateTime type as update_at.
    common::DateTime create_date;
    common::DateTime select_date;
    common::DateTime delivery_date;
    common::DateTime complete_date;
    common::DateTime withdraw_date;
    std::int64_t cur_default_type = 0;
    std::int64_t withdraw_status = 0;
    std::string lead_team_id;
    std::string team_id;
    std::int64_t settle_status = 0;
    double team_income = 0;
    std::int64_t team_point = 0;
    common::DateTime cur_break_at;
};
BOOST_DESCRIBE_STRUCT(BrovikTaskInfo, (),
                      (task_id, project_id, talent_id, account_id, strategy_id, talent_platform_info_snap,
                       talent_personal_info_snap, talent_post_addr_snap, task_reward, settle_amount, all_payment,
                       real_payment, service_rate, service_charge, fee_form, err_break_rate, script_break_rate,
                       sketch_break_rate, link_break_rate, data_break_rate, task_stage, task_status, logistics_status,
                       script_status, sketch_status, link_status, data_status, complete_status, update_at,
                       create_date, select_date, delivery_date, complete_date, withdraw_date, cur_default_type,
                       withdraw_status, lead_team_id, team_id, settle_status, team_income, team_point, cur_break_at))

struct BrovvikScriptInfo {
    static constexpr std::string_view table_name = "brovvik_script_info";
    std::int64_t script_id = 0;
    std::string task_id;
    std::string title;
    std::string content;
    std::string revise_opinion;
    // Three separate integers, so the type itself allows combinations such as is_ok set with
    // is_submit still 0. The order of the steps has to be kept by the code that writes them.
    std::int64_t is_submit = 0;
    std::int64_t is_review = 0;
    std::int64_t is_ok = 0;
    common::DateTime create_at;
    common::DateTime submit_at;
    common::DateTime agree_at;
    common::DateTime reject_at;
    common::DateTime auto_agree_at;
    // Members of this name also exist in ProjectInfo and BrovikTaskLogistics. They are separate
    // columns: setting one leaves the others as they were.
    common::DateTime auto_script_break_at;
    common::DateTime auto_sketch_break_at;
};
BOOST_DESCRIBE_STRUCT(BrovvikScriptInfo, (),
                      (script_id, task_id, title, content, revise_opinion, is_submit, is_review, is_ok, create_at,
                       submit_at, agree_at, reject_at, auto_agree_at, auto_script_break_at, auto_sketch_break_at))

struct BrovvikSketchInfo {
    static constexpr std::string_view table_name = "brovvik_sketch_info";
    std::int64_t sketch_id = 0;
    std::string task_id;
    std::string title;
    std::int64_t type = 0;
    std::string content;
    std::string revise_opinion;
    std::int64_t is_submit = 0;
    std::int64_t is_review = 0;
    std::int64_t is_ok = 0;
    common::DateTime create_at;
    // The times are ordered differently from BrovvikScriptInfo, where submit_at comes before
    // agree_at. As all of them are DateTime, a positional copy between the two would mix them up
    // without a compile error.
    common::DateTime agree_at;
    common::DateTime reject_at;
    common::DateTime submit_at;
    common::DateTime auto_agree_at;
    // A sketch row holds a time for the link as well as for itself; BrovvikLinkInfo has its own
    // auto_link_break_at and, in the same way, one for the data.
    common::DateTime auto_link_break_at;
    common::DateTime auto_sketch_break_at;
};
BOOST_DESCRIBE_STRUCT(BrovvikSketchInfo, (),
                      (sketch_id, task_id, title, type, content, revise_opinion, is_submit, is_review, is_ok,
                       create_at, agree_at, reject_at, submit_at, auto_agree_at, auto_link_break_at,
                       auto_sketch_break_at))

struct BrovvikLinkInfo {
    static constexpr std::string_view table_name = "brovvik_link_info";
    std::int64_t link_id = 0;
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
    common::DateTime auto_agree_at;
    common::DateTime auto_link_break_at;
    common::DateTime auto_data_break_at;
};
BOOST_DESCRIBE_STRUCT(BrovvikLinkInfo, (),
                      (link_id, task_id, link_url, photo_url, revise_opinion, is_submit, is_review, is_ok, create_at,
                       submit_at, agree_at, reject_at, auto_agree_at, auto_link_break_at, auto_data_break_at))

struct BrovvikDataInfo {
    static constexpr std::string_view table_name = "brovvik_data_info";
    std::int64_t data_id = 0;
    std::string task_id;
    // The four figures share their names with columns of RecruitStrategy, but comment_number and
    // collect_number are in the opposite order there. Pair them by name.
    std::int64_t play_number = 0;
    std::int64_t like_number = 0;
    std::int64_t comment_number = 0;
    std::int64_t collect_number = 0;
    std::string photo_url;
    std::string revise_opinion;
    std::int64_t is_submit = 0;
    std::int64_t is_review = 0;
    std::int64_t is_ok = 0;
    common::DateTime create_at;
    common::DateTime submit_at;
    common::DateTime agree_at;
    common::DateTime reject_at;
    common::DateTime auto_agree_at;
    common::DateTime auto_data_break_at;
};
BOOST_DESCRIBE_STRUCT(BrovvikDataInfo, (),
                      (data_id, task_id, play_number, like_number, comment_number, collect_number, photo_url,
                       revise_opinion, is_submit, is_review, is_ok, create_at, submit_at, agree_at, reject_at,
                       auto_agree_at, auto_data_break_at))

struct BrovvikSketchPhoto {
    static constexpr std::string_view table_name = "brovvik_sketch_photo";
    std::int64_t id = 0;
    // Pictures hang on the sketch, not on the task: to get from a task to its pictures, find the
    // sketch rows by task_id first and then use their sketch_id.
    std::int64_t sketch_id = 0;
    std::string photo_url;
    std::string photo_uid;
    std::int64_t symbol = 0;
    common::DateTime create_at;
};
BOOST_DESCRIBE_STRUCT(BrovvikSketchPhoto, (), (id, sketch_id, photo_url, photo_uid, symbol, create_at))

// One event in the history of a task or a sales task.
struct BrovvikTaskLog {
    static constexpr std::string_view table_name = "brovvik_task_log";
    std::int64_t log_id = 0;
    // May belong to either kind of task, and no member says which, so the reader has to know from
    // the context.
    std::string task_id;
    std::string content;
    common::DateTime log_at;
};
BOOST_DESCRIBE_STRUCT(BrovvikTaskLog, (), (log_id, task_id, content, log_at))

struct BrovikContractInfo {
    static constexpr std::string_view table_name = "brovik_contract_info";
    std::int64_t contract_id = 0;
    std::string task_id;
    // The task row holds the project id too. Take both ids from the same task, or a search by
    // project and one by task will disagree about this record.
    std::string project_id;
    std::int64_t break_type = 0;
    double settlement_amount = 0;
    common::DateTime break_at;
    common::DateTime handle_at;
    common::DateTime terminate_at;
    std::int64_t default_status = 0;
};
BOOST_DESCRIBE_STRUCT(BrovikContractInfo, (),
                      (contract_id, task_id, project_id, break_type, settlement_amount, break_at, handle_at,
                       terminate_at, default_status))

// The sample delivery of a task (one per task).
struct BrovikTaskLogistics {
    static constexpr std::string_view table_name = "brovik_task_logistics";
    std::int64_t logistics_id = 0;
    // Parcel, store visit and coupon members stand side by side in one row. Those left unfilled
    // keep their defaults, so an empty string here does not by itself mean that there is no
    // delivery.
    std::string company_name;
    std::string logistics_number;
    common::DateTime explorestore_starttime;
    common::DateTime explorestore_endtime;
    std::string explorestore_period;
    std::string coupon_code_information;
    // The link to the task, distinct from the row's own logistics_id. As a task has one delivery,
    // a second row for the same task_id would make the lookup ambiguous.
    std::string task_id;
    common::DateTime delivery_time;
    std::int64_t things_type = 0;
    common::DateTime signed_time;
    common::DateTime auto_sign_at;
    common::DateTime auto_script_break_at;
    common::DateTime auto_sketch_break_at;
    std::int64_t status = 0;
};
BOOST_DESCRIBE_STRUCT(BrovikTaskLogistics, (),
                      (logistics_id, company_name, logistics_number, explorestore_starttime, explorestore_endtime,
                       explorestore_period, coupon_code_information, task_id, delivery_time, things_type, signed_time,
                       auto_sign_at, auto_script_break_at, auto_sketch_break_at, status))

}  // namespace model
