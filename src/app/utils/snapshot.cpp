/*
 * Writes a database row as JSON text with sorted keys.
 */
#include "app/utils/snapshot.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace utils {

std::string AddressSnap(const db::Row& row) {
    namespace json = boost::json;
    if (row.empty()) return "null";
    std::vector<std::pair<std::string, json::value>> cols;
    cols.reserve(row.columns.size());
    for (const auto& [name, value] : row.columns) cols.emplace_back(name, value.json());
    // A boost::json::object keeps the order of insertion, so sorting the pairs before they are
    // inserted is what gives the text its key order.
    std::sort(cols.begin(), cols.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    json::object obj;
    for (auto& [name, value] : cols) obj.emplace(name, std::move(value));
    return common::serialize(obj);
}

}  // namespace utils
