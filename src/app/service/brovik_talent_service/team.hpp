#pragma once
// Talent teams: a leader's team for one project or one selection, and the tasks of a team.
#include <optional>
#include <string>
#include <string_view>

#include "app/model/talent_http_result.hpp"
#include "frame/request.hpp"

namespace brovik_talent_service {

// POST /brovik/c/t/p/add-vesk-team: data = the id of the talent's team for the project or
// selection, made when there is none yet.
model::TalentHttpResult AddVeskTeam(frame::Request& req);
// GET /brovik/c/t/g/get-lead-vesk-team-id: data = {team_id, num}.
model::TalentHttpResult GetLeadVeskTeamId(frame::Request& req);
// GET /brovik/c/t/g/get-brovvik-team-list?status=: the leader's teams in one state and the
// takings of the ended ones.
model::TalentHttpResult GetBrovvikTeamList(frame::Request& req);
// GET /brovik/c/t/g/get-brovvik-team-detail?id=&type=&stage=: the tasks of a team.
model::TalentHttpResult GetBrovvikTeamDetail(frame::Request& req);

// The team picture from a product_photo_snap text: the photo_url of the last photo whose
// symbol is 1, "" when none. nullopt when the text is not a JSON array of photo objects.
std::optional<std::string> MainPhotoOf(std::string_view product_photo_snap);

}  // namespace brovik_talent_service
