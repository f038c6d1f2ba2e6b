#pragma once
// The mini-program code of a page, for sharing it.
#include "app/model/talent_http_result.hpp"
#include "frame/request.hpp"

namespace brovik_talent_service {

// POST /brovik/c/p/get-qrcode: asks WeChat for an unlimited mini-program code of the
// release version (width 430) for the page and scene; data = the picture as Base64 text,
// or WeChat's error object with code -6.
model::TalentHttpResult RequestShareInfo(frame::Request& req);

}  // namespace brovik_talent_service
