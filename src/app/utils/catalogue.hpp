#pragma once
// The paged catalogues (projects, selections): their page, list filters and search text
// read from the request, their limits, and the query they make.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "app/operation.hpp"
#include "app/utils/list_filter.hpp"
#include "db/db.hpp"

namespace utils {

// Limits of a catalogue's input: distinct values of one list filter (more: the filter's
// error), characters of the search text (more: the search's error), and rows of a page (a
// larger page size reads as this).
inline constexpr std::size_t kMaxFilterValues = 64;
inline constexpr std::size_t kMaxSearchChars = 100;
inline constexpr std::int64_t kMaxPageSize = 100;

// The Redis key under which a catalogue's count for one normalised filter is kept.
std::string CatalogueCountKey(std::string_view name, std::string_view normalised_filter);

// A list filter of a catalogue: which values of a column may pass.
struct CatalogueFilter {
    CatalogueFilter(std::string_view col, std::string_view err) : column(col), error(err) {}
    std::string_view column;  // the column it restricts ("" for a filter the caller applies)
    std::string_view error;   // the answer's text (code -2) when it is no list of texts or too long
    std::vector<std::string> values;
    ListParam state = ListParam::absent;
    // Given as a list: only its values pass (none, when it is empty).
    bool given() const { return state == ListParam::ok; }
};

class Catalogue {
public:
    // The page: idx (from 0) and cnt, read as integers (absent or null: -1). A negative page
    // or a page size below 1 answers -1 "参数错误"; cnt is capped at kMaxPageSize.
    common::Expected<> read_page(const boost::json::value& idx, const boost::json::value& cnt);
    // A list filter (absent or null: not given); its error on a bad one.
    static common::Expected<> read_filter(const boost::json::value& v, CatalogueFilter& f);
    // The search text (absent or null: none): a text or a number of at most kMaxSearchChars
    // characters, else `code` "参数错误".
    common::Expected<> read_search(const boost::json::value& v, std::int64_t code);

    // q narrowed by the given filters (in this order: col in [..]) and the search text
    // found in search_column (every character matching itself).
    db::Query where(db::Query q, std::initializer_list<const CatalogueFilter*> filters,
                    std::string_view search_column) const;

    // The pages that total rows make; -5 "over max page" when the requested page is not
    // one of them.
    common::Expected<> count_pages(std::int64_t total);
    // The requested page of q.
    db::Query page(db::Query q) const { return std::move(q).Page(idx, cnt); }

    // The number of rows q finds, counted on its key column, for the catalogue `name` under
    // the given filters and search text. It is served from Redis for [catalogue]
    // count_cache_ms after it was counted, one entry per catalogue and normalised filter
    // (values sorted, repeats dropped) shared by every instance; 0 counts every time, and so
    // does a Redis that cannot be reached.
    db::Result<std::int64_t> count(const db::Query& q, std::string_view name, std::string_view key_column,
                                   std::initializer_list<const CatalogueFilter*> filters) const;
    // The keys of the requested page of q (in q's order), read from the catalogue's index
    // alone; the rows are then read by these keys (a deferred join: a deep page costs the
    // index entries before it, not the rows).
    db::Result<std::vector<std::string>> page_keys(const db::Query& q, std::string_view key_column) const;

    std::int64_t idx = -1, cnt = -1, max_page = 0;
    std::optional<std::string> search;
};

}  // namespace utils
