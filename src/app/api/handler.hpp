#pragma once
// Handler objects bind their methods by name; the route path of a method is made from
// its name (frame::method_path). A standard handler prints its optional "before" line,
// calls its service operation, prints its optional "after" line and writes the result
// record as JSON with status 200.
#include <functional>
#include <string_view>
#include <vector>

#include "app/model/talent_http_result.hpp"
#include "frame/request.hpp"
#include "routes/routes.hpp"

namespace brovik_talent_api {

using Operation = std::function<model::TalentHttpResult(frame::Request&)>;

struct HandlerMethod {
    std::string_view name;
    std::function<void(frame::Request&)> fn;
    // A method that never blocks (no database, no outside service) answers on the network
    // thread that parsed the request.
    frame::Runs runs = frame::Runs::OnWorker;
};

// The standard handler pattern around one service operation.
HandlerMethod bind(std::string_view name, Operation op, std::string_view before = {}, std::string_view after = {});
// Writes a result record as the JSON body (status 200) without copying its data.
void write_result(frame::Request& r, model::TalentHttpResult&& res);
// A handler with its own body.
HandlerMethod custom(std::string_view name, std::function<void(frame::Request&)> fn,
                     frame::Runs runs = frame::Runs::OnWorker);

// The four handler objects (one per route group and HTTP method).
const std::vector<HandlerMethod>& talentGetApi();
const std::vector<HandlerMethod>& talentPostApi();
const std::vector<HandlerMethod>& talentAuthGetApi();
const std::vector<HandlerMethod>& talentAuthPostApi();

// The route table of the server: binds the four handler objects and the modules of the
// /brovik/c/api tree into their groups (pass to routes::Register).
void BindRoutes(const routes::Groups& g);

}  // namespace brovik_talent_api
