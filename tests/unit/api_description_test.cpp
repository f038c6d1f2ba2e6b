// The packed API description against the route table: every bound route is described and
// nothing else is, so a route added without its description fails here.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "routes/table.hpp"
#include "frame/request.hpp"
#include "frame/router.hpp"
#include "packed/packed.hpp"
#include "routes/routes.hpp"

namespace {

namespace json = boost::json;
using Route = std::pair<std::string, std::string>;  // method, path

// Checks the packed swagger.json three ways: its operations against the routes a Router really
// holds, the parts each operation must have, and its references. A last test dispatches a request
// to see when the document is served. Each test loads the document or registers the packed files
// itself, so the tests do not depend on their order. Route differences and dangling references are
// gathered in sets before the final check, so one run names them all. Of a path's keys only these
// seven count as operations, and other keys are passed over.
const char* const kHttpMethods[] = {"get", "put", "post", "delete", "options", "head", "patch"};

json::object description() {
    EXPECT_TRUE(packed::Register().ok());
    auto text = packed::Get("swagger/swagger.json");
    if (!text) {
        ADD_FAILURE() << "swagger/swagger.json is not registered";
        // The empty object returned here makes ASSERT_FALSE(doc.empty()) stop the calling test,
        // before at("paths") would throw.
        return {};
    }
    return json::parse(*text).as_object();
}

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The talent routes the server binds, without the route that serves the description itself.
std::set<Route> bound_routes() {
    frame::Router r;
    routes::Register(r, true, routes::BindRoutes);
    std::set<Route> out;
    for (const auto& line : r.routes()) {
        // A line is the method, a blank and the path: "GET /a" becomes {"GET", "/a"}.
        auto sp = line.find(' ');
        out.emplace(line.substr(0, sp), line.substr(sp + 1));
    }
    // The erase is part of the check: the count of 1 proves that the route was bound, and its
    // removal keeps it from being reported as not described.
    EXPECT_EQ(out.erase({"GET", "/swagger.json"}), 1u) << "the description route is bound when static serving is on";
    return out;
}

// (METHOD, path) of every operation of the description. A route bound for any method ("*")
// counts as described when its path has at least one operation.
std::set<Route> described_routes(const json::object& doc, const std::set<Route>& bound) {
    std::set<Route> out;
    for (const auto& [path, item] : doc.at("paths").as_object()) {
        std::string p(path);
        if (bound.count({"*", p})) {
            out.emplace("*", p);
            continue;
        }
        for (const char* m : kHttpMethods)
            if (item.as_object().contains(m)) out.emplace(upper(m), p);
    }
    return out;
}

std::string describe(const std::set<Route>& routes) {
    std::string s;
    for (const auto& [m, p] : routes) s += "  " + m + " " + p + "\n";
    return s;
}

// Resolves a local reference "#/a/b" in the document; nullptr when it points nowhere.
const json::value* resolve(const json::object& doc, std::string_view ref) {
    if (!ref.starts_with("#/")) return nullptr;
    const json::value* at = nullptr;
    const json::object* obj = &doc;
    ref.remove_prefix(2);
    // For "#/parameters/Token" the first round finds "parameters" in the document and moves into
    // it; the second finds "Token", sees no further slash and returns it. A step through anything
    // but an object, an array included, ends in nullptr.
    while (true) {
        auto slash = ref.find('/');
        auto it = obj->find(ref.substr(0, slash));
        if (it == obj->end()) return nullptr;
        at = &it->value();
        if (slash == std::string_view::npos) return at;
        if (!at->is_object()) return nullptr;
        obj = &at->as_object();
        ref.remove_prefix(slash + 1);
    }
}

}  // namespace

TEST(ApiDescription, DescribesExactlyTheBoundRoutes) {
    auto doc = description();
    ASSERT_FALSE(doc.empty());
    auto bound = bound_routes();
    auto described = described_routes(doc, bound);

    // Both directions are needed: missing alone would overlook an operation left behind by a
    // removed route.
    std::set<Route> missing, extra;
    for (const auto& r : bound)
        if (!described.count(r)) missing.insert(r);
    for (const auto& r : described)
        if (!bound.count(r)) extra.insert(r);
    EXPECT_TRUE(missing.empty()) << "bound but not described:\n" << describe(missing);
    EXPECT_TRUE(extra.empty()) << "described but not bound:\n" << describe(extra);
}

TEST(ApiDescription, EveryOperationIsComplete) {
    auto doc = description();
    ASSERT_FALSE(doc.empty());
    EXPECT_EQ(doc.at("swagger"), "2.0");

    for (const auto& [path, item] : doc.at("paths").as_object()) {
        // The path prefix decides which operations need a login, and the check at the end compares
        // that with the parameters found.
        const bool login =
            std::string_view(path).starts_with("/brovik/c/t/") || std::string_view(path).starts_with("/brovik/c/api/t/");
        for (const char* m : kHttpMethods) {
            const auto* op = item.as_object().if_contains(m);
            if (!op) continue;
            const std::string where = upper(m) + " " + std::string(path);
            const auto& o = op->as_object();
            const auto* summary = o.if_contains("summary");
            EXPECT_TRUE(summary && summary->is_string() && !summary->as_string().empty()) << where << ": summary";
            const auto* responses = o.if_contains("responses");
            EXPECT_TRUE(responses && responses->as_object().contains("200")) << where << ": 200 response";

            bool token = false;
            if (const auto* params = o.if_contains("parameters")) {
                for (const auto& p : params->as_array()) {
                    const json::value* param = &p;
                    // A shared parameter is only a $ref, so it is replaced by its target before
                    // its fields are read.
                    if (const auto* ref = p.as_object().if_contains("$ref")) param = resolve(doc, ref->as_string());
                    // Fatal, unlike the checks above, because param is dereferenced next.
                    ASSERT_TRUE(param && param->is_object()) << where << ": parameter reference";
                    const auto& po = param->as_object();
                    if (po.at("in") == "header" && po.at("name") == "Token" && po.at("required") == true) token = true;
                }
            }
            // Equality fails both ways: for a login route without a required Token header and for
            // another route that asks for one.
            EXPECT_EQ(token, login) << where << ": the Token header belongs exactly to the login routes";
        }
    }
}

TEST(ApiDescription, EveryReferenceResolves) {
    auto doc = description();
    ASSERT_FALSE(doc.empty());
    std::set<std::string> dangling;
    // Held in a std::function so that the lambda can call itself through the captured name; auto
    // could not be used inside its own initializer.
    std::function<void(const json::value&)> walk = [&](const json::value& v) {
        if (v.is_object()) {
            for (const auto& [k, child] : v.as_object()) {
                if (k == "$ref" && child.is_string() && !resolve(doc, child.as_string()))
                    dangling.insert(std::string(child.as_string()));
                walk(child);
            }
        } else if (v.is_array()) {
            for (const auto& child : v.as_array()) walk(child);
        }
    };
    walk(doc);
    std::string list;
    for (const auto& d : dangling) list += " " + d;
    EXPECT_TRUE(dangling.empty()) << "references to nothing:" << list;
}

TEST(ApiDescription, ServedOnlyWhereStaticServingIsOn) {
    ASSERT_TRUE(packed::Register().ok());
    for (bool enabled : {true, false}) {
        // A new router for each round, so that the route bound in the first cannot answer in the
        // second.
        frame::Router r;
        routes::Register(r, enabled, routes::BindRoutes);
        frame::Request req;
        req.method = "GET";
        req.target = req.path = "/swagger.json";
        r.dispatch(req);
        if (enabled) {
            EXPECT_EQ(req.response.status, 200);
            EXPECT_EQ(req.response.content_type, "application/json");
            EXPECT_EQ(req.response.body, *packed::Get("swagger/swagger.json"));
        } else {
            EXPECT_EQ(req.response.status, 404);
        }
    }
}
