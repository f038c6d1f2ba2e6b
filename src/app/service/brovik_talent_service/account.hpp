#pragma once
// The talent's social-media accounts and payout account (one bank row per talent).
#include "app/model/talent_http_result.hpp"
#include "frame/request.hpp"

namespace brovik_talent_service {

// GET /brovik/c/t/g/get-talent-account: data = the talent's accounts, each with its platform.
model::TalentHttpResult GetTalentAccount(frame::Request& req);
// POST /brovik/c/t/p/add-talent-account
model::TalentHttpResult OnAddTalentAccount(frame::Request& req);
// POST /brovik/c/t/p/update-talent-account: the talent's own account only.
model::TalentHttpResult OnUpdateTalentAccount(frame::Request& req);
// GET /brovik/c/t/g/get-talent-bank-info: data = the bank row or null.
model::TalentHttpResult GetTalentBankInfo(frame::Request& req);
// POST /brovik/c/t/p/add-talent-bank: saves the talent's one bank row (insert or update).
model::TalentHttpResult OnAddTalentBank(frame::Request& req);

}  // namespace brovik_talent_service
