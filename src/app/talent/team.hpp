#pragma once
// Talent teams: a leader's team for one project or one selection, and the tasks of a team.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe.hpp>
#include <boost/json/value.hpp>

#include "app/model/talent_tables.hpp"
#include "app/operation.hpp"
#include "frame/login.hpp"

namespace talent {

// project_type 1: a team for the project project_id; otherwise for the selection selection_id.
struct AddVeskTeamReq {
    std::int64_t project_type = 0;
    std::string project_id;
    std::string selection_id;
};
BOOST_DESCRIBE_STRUCT(AddVeskTeamReq, (), (project_type, project_id, selection_id))

// GET /brovik/c/t/g/get-lead-vesk-team-id: project_type comes from the query string, the
// ids from any parameter; each read as it is given (texts of numbers, numbers of texts).
struct LeadTeamTypeQuery {
    boost::json::value project_type;  // null: absent
};
BOOST_DESCRIBE_STRUCT(LeadTeamTypeQuery, (), (project_type))
struct LeadTeamIds {
    boost::json::value project_id;
    boost::json::value selection_id;
};
BOOST_DESCRIBE_STRUCT(LeadTeamIds, (), (project_id, selection_id))

// GET /brovik/c/t/g/get-brovvik-team-list?status=
struct TeamListQuery {
    boost::json::value status;
};
BOOST_DESCRIBE_STRUCT(TeamListQuery, (), (status))

// GET /brovik/c/t/g/get-brovvik-team-detail?id=&type=&stage=
struct TeamDetailQuery {
    boost::json::value id;
    boost::json::value type;
    boost::json::value stage;
};
BOOST_DESCRIBE_STRUCT(TeamDetailQuery, (), (id, type, stage))

// A team row as this server creates it: the table record plus leader_tid, the column by
// which a leader's teams are listed (written once, here; never read into an answer).
struct NewTalentTeam : model::BrovvikTalentTeam {
    std::string leader_tid;
};
BOOST_DESCRIBE_STRUCT(NewTalentTeam, (model::BrovvikTalentTeam), (leader_tid))

struct GetLeadVeskTeamIdRsp {
    std::string team_id;
    std::int64_t num = 0;
};
BOOST_DESCRIBE_STRUCT(GetLeadVeskTeamIdRsp, (), (team_id, num))

struct GetVeskTeamListRsp {
    std::optional<std::vector<model::BrovvikTalentTeam>> vesk_team_list;
    std::int64_t num = 0;
    std::int64_t point_income = 0;
    double money_income = 0;
};
BOOST_DESCRIBE_STRUCT(GetVeskTeamListRsp, (), (vesk_team_list, num, point_income, money_income))

// One task of a team, as the team's page shows it.
struct BrovvikTeamTaskInfo {
    std::string avatar;
    std::string talent_wx_nickname;
    std::int64_t point_income = 0;
    double money_income = 0;
    std::int64_t task_stage = 0;
    std::int64_t cur_default_status = 0;
};
BOOST_DESCRIBE_STRUCT(BrovvikTeamTaskInfo, (),
                      (avatar, talent_wx_nickname, point_income, money_income, task_stage, cur_default_status))

// POST /brovik/c/t/p/add-vesk-team: data = the id of the talent's team for the project or
// selection, made when there is none yet.
app::Result<std::string> AddVeskTeam(const frame::Login& login, const app::Parsed<AddVeskTeamReq>& in);
// GET /brovik/c/t/g/get-lead-vesk-team-id: data = {team_id, num}.
app::Result<GetLeadVeskTeamIdRsp> GetLeadVeskTeamId(const frame::Login& login,
                                                    const app::QueryParsed<LeadTeamTypeQuery>& type,
                                                    const app::Parsed<LeadTeamIds>& ids);
// GET /brovik/c/t/g/get-brovvik-team-list?status=: the leader's teams in one state and the
// takings of the ended ones.
app::Result<GetVeskTeamListRsp> GetBrovvikTeamList(const frame::Login& login, const app::QueryParsed<TeamListQuery>& in);
// GET /brovik/c/t/g/get-brovvik-team-detail?id=&type=&stage=: the tasks of a team.
app::Result<std::optional<std::vector<BrovvikTeamTaskInfo>>> GetBrovvikTeamDetail(
    const app::QueryParsed<TeamDetailQuery>& in);

// The team picture from a product_photo_snap text: the photo_url of the last photo whose
// symbol is 1, "" when none. nullopt when the text is not a JSON array of photo objects.
std::optional<std::string> MainPhotoOf(std::string_view product_photo_snap);

}  // namespace talent
