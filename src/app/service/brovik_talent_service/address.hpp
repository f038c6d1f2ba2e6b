#pragma once
// Delivery addresses of the signed-in talent. At most one address of a talent is the
// default (default_tag 1); the talent's first address becomes it; is_bind_location of the
// talent says whether any address exists; an address made the default by adding it with
// default_tag 1 or by choosing it gives the talent's row its phone number. Every
// statement concerns only the signed-in talent's addresses.
#include "app/model/talent_http_result.hpp"
#include "frame/request.hpp"

namespace brovik_talent_service {

// GET /brovik/c/t/g/get-talent-default-address: data = the default address or null.
model::TalentHttpResult GetTalentDefaultAddress(frame::Request& req);
// GET /brovik/c/t/g/get-talent-address: data = every address (null when none).
model::TalentHttpResult GetTalentAddress(frame::Request& req);
// GET /brovik/c/t/g/get-single-address?address_id=: data = that address or null.
model::TalentHttpResult GetSingleAddress(frame::Request& req);
// POST /brovik/c/t/p/add-talent-address
model::TalentHttpResult OnAddTalentAddress(frame::Request& req);
// POST /brovik/c/t/p/update-talent-address: data = "bbb".
model::TalentHttpResult OnUpdateTalentAddress(frame::Request& req);
// POST /brovik/c/t/p/delete-talent-address
model::TalentHttpResult OnDeleteTalentAddress(frame::Request& req);
// POST /brovik/c/t/p/change-default-delivery-addr
model::TalentHttpResult SetDefaultDeliveryAddr(frame::Request& req);

}  // namespace brovik_talent_service
