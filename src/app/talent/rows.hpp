#pragma once
// Reading the talent's own rows for a page.
#include <optional>
#include <utility>

#include "app/operation.hpp"
#include "db/db.hpp"

namespace talent {

// What a query finds: a row (T a record) or a list (T a vector), null when there is none;
// failure -2 with the database's text when it cannot be read.
template <class T>
app::Result<std::optional<T>> FoundRows(const db::Query& query) {
    std::optional<T> found;
    if (auto st = query.Scan(found); !st.ok()) return app::Fail(-2, st.message());
    return app::Ok(std::move(found));
}

}  // namespace talent
