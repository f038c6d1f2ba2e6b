#pragma once
// The talent's own profile row and the counters of the "my" page.
#include "app/model/talent_http_result.hpp"
#include "frame/request.hpp"

namespace brovik_talent_service {

// POST /brovik/c/t/p/talent-info: first filling-in of the profile (is_bind_info becomes 1).
model::TalentHttpResult OnPostTalentInfo(frame::Request& req);
// POST /brovik/c/t/p/update-talent-info: nickname and avatar only.
model::TalentHttpResult OnUpdateTalentInfo(frame::Request& req);
// GET /brovik/c/t/g/get-talent-info: data = the talent's row.
model::TalentHttpResult GetTalentInfo(frame::Request& req);
// GET /brovik/c/t/g/get-my-info-num: data = model::TalentInfoNum.
model::TalentHttpResult GetMyInfoNum(frame::Request& req);

}  // namespace brovik_talent_service
