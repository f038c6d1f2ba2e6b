#pragma once
// The mini-program code of a page, for sharing it.
#include <string>

#include <boost/describe.hpp>

#include "app/operation.hpp"

namespace talent {

struct ShareRequest {
    std::string scene;
    std::string page;
};
BOOST_DESCRIBE_STRUCT(ShareRequest, (), (scene, page))

// POST /brovik/c/p/get-qrcode: asks WeChat for an unlimited mini-program code of the
// release version (width 430) for the page and scene; data = the picture as Base64 text,
// or WeChat's error object with code -6.
app::Result<> RequestShareInfo(const app::Parsed<ShareRequest>& in);

}  // namespace talent
