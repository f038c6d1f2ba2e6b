#pragma once
// Records of the dictionary tables (prefix info_).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe.hpp>

#include "common/record.hpp"

namespace model {

struct InfoTalentAgeBracket {
    static constexpr std::string_view table_name = "info_talent_age_bracket";
    std::int64_t age_aid = 0;
    std::string age_bracket_discribe;
};
BOOST_DESCRIBE_STRUCT(InfoTalentAgeBracket, (), (age_aid, age_bracket_discribe))

struct InfoTalentSkilledArea {
    static constexpr std::string_view table_name = "info_talent_skilled_area";
    std::int64_t skilled_id = 0;
    std::string skilled_areas;
};
BOOST_DESCRIBE_STRUCT(InfoTalentSkilledArea, (), (skilled_id, skilled_areas))

struct InfoProductType {
    static constexpr std::string_view table_name = "info_product_type";
    std::int64_t product_type_id = 0;
    std::string product_type;
};
BOOST_DESCRIBE_STRUCT(InfoProductType, (), (product_type_id, product_type))

struct InfoTaskStage {
    static constexpr std::string_view table_name = "info_task_stage";
    std::int64_t task_stage_id = 0;
    std::string task_stage;
};
BOOST_DESCRIBE_STRUCT(InfoTaskStage, (), (task_stage_id, task_stage))

struct InfoSectaskStage {
    static constexpr std::string_view table_name = "info_sectask_stage";
    std::int64_t task_stage_id = 0;
    std::string task_stage;
};
BOOST_DESCRIBE_STRUCT(InfoSectaskStage, (), (task_stage_id, task_stage))

struct InfoBank {
    static constexpr std::string_view table_name = "info_bank";
    std::int64_t id = 0;
    std::string name;
};
BOOST_DESCRIBE_STRUCT(InfoBank, (), (id, name))

// Message templates; message_id of a brovvik_message_info row points here.
struct InfoMessage {
    static constexpr std::string_view table_name = "info_message";
    std::int64_t id = 0;
    std::string text;
};
BOOST_DESCRIBE_STRUCT(InfoMessage, (), (id, text))

// The whole row of a social-media platform.
struct InfoThirdPlatform {
    static constexpr std::string_view table_name = "info_third_platform";
    std::int64_t platform_id = 0;
    std::string platform_name;
    std::string platform_icon;
    std::string platform_table_name;
};
BOOST_DESCRIBE_STRUCT(InfoThirdPlatform, (), (platform_id, platform_name, platform_icon, platform_table_name))

// The platform as it travels with a project, a selection or a sales task. An answer record
// (its own key order) of info_third_platform.
struct PlatformInfo {
    using table_record = InfoThirdPlatform;
    std::int64_t platform_id = 0;
    std::string platform_icon;
    std::string platform_name;
};
BOOST_DESCRIBE_STRUCT(PlatformInfo, (), (platform_id, platform_icon, platform_name))

// The platform as it travels with a talent's platform account (and its sign-up snapshot).
// An answer record of info_third_platform.
struct AccountPlatformInfo {
    using table_record = InfoThirdPlatform;
    std::int64_t platform_id = 0;
    std::string platform_name;
    std::string platform_icon;
};
BOOST_DESCRIBE_STRUCT(AccountPlatformInfo, (), (platform_id, platform_name, platform_icon))

// The platform as the dictionary call lists it: the key is "id". An answer record of
// info_third_platform.
struct ThirdPlatform {
    using table_record = InfoThirdPlatform;
    static constexpr std::array<common::Rename, 1> renames{{{"id", "platform_id"}}};
    std::int64_t id = 0;
    std::string platform_icon;
    std::string platform_name;
};
BOOST_DESCRIBE_STRUCT(ThirdPlatform, (), (id, platform_icon, platform_name))

// One set of automatic deadlines, each a whole number of hours.
struct InfoAutoTask {
    static constexpr std::string_view table_name = "info_auto_task";
    std::int64_t auto_task_id = 0;
    std::int64_t sign_in_offline = 0;
    std::int64_t sign_in_virtual = 0;
    std::int64_t review_in_mv = 0;
    std::int64_t review_unlimited = 0;
    std::int64_t postreview = 0;
    std::int64_t case_close = 0;
    std::int64_t invalid = 0;
    std::int64_t draft_default_in_pic = 0;
    std::int64_t draft_default_in_mv = 0;
    std::int64_t script_default = 0;
    std::int64_t link_breach = 0;
    std::int64_t case_close_default = 0;
    std::int64_t selectioninvalid = 0;
};
BOOST_DESCRIBE_STRUCT(InfoAutoTask, (),
                      (auto_task_id, sign_in_offline, sign_in_virtual, review_in_mv, review_unlimited, postreview,
                       case_close, invalid, draft_default_in_pic, draft_default_in_mv, script_default, link_breach,
                       case_close_default, selectioninvalid))

}  // namespace model
