#pragma once
// The talent's own profile row and the counters of the "my" page.
#include <cstdint>
#include <string>

#include <boost/describe.hpp>

#include "app/model/talent_tables.hpp"
#include "app/operation.hpp"
#include "frame/login.hpp"

namespace talent {

// The profile as the talent fills it in. is_bind_info is stored as 1 by the first filling-in.
struct TalentSelfInputInfo {
    std::string avatar;
    std::string talent_wx_nickname;
    std::string talent_phone_number;
    std::int64_t talent_age_bracket = 0;
    std::int64_t talent_nationality = 0;
    std::int64_t visit_store_region = 0;
    std::int64_t is_bind_info = 0;
};
BOOST_DESCRIBE_STRUCT(TalentSelfInputInfo, (),
                      (avatar, talent_wx_nickname, talent_phone_number, talent_age_bracket, talent_nationality,
                       visit_store_region, is_bind_info))

// The counters of the "my" page.
struct TalentInfoNum {
    std::int64_t all_task_num = 0;
    std::int64_t apply_task_num = 0;
    std::int64_t exe_task_num = 0;
    std::int64_t end_task_num = 0;
    std::int64_t exe_team_num = 0;
    std::int64_t end_team_num = 0;
    std::int64_t all_sec_task_num = 0;
    std::int64_t get_sample_sec_task_num = 0;
    std::int64_t exe_sec_task_num = 0;
    std::int64_t end_sec_task_num = 0;
};
BOOST_DESCRIBE_STRUCT(TalentInfoNum, (),
                      (all_task_num, apply_task_num, exe_task_num, end_task_num, exe_team_num, end_team_num,
                       all_sec_task_num, get_sample_sec_task_num, exe_sec_task_num, end_sec_task_num))

// POST /brovik/c/t/p/talent-info: first filling-in of the profile (is_bind_info becomes 1).
app::Result<> OnPostTalentInfo(const frame::Login& login, const app::Parsed<TalentSelfInputInfo>& in);
// POST /brovik/c/t/p/update-talent-info: nickname and avatar only.
app::Result<> OnUpdateTalentInfo(const frame::Login& login, const app::Parsed<TalentSelfInputInfo>& in);
// GET /brovik/c/t/g/get-talent-info: data = the talent's row.
app::Result<model::BrovikTalentInfo> GetTalentInfo(const frame::Login& login);
// GET /brovik/c/t/g/get-my-info-num: data = TalentInfoNum.
app::Result<TalentInfoNum> GetMyInfoNum(const frame::Login& login);

}  // namespace talent
