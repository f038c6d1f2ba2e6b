#pragma once
// Record mapping for db.hpp: columns of a described record, row -> record, record -> values,
// and batched loading of related records. Included by db.hpp; not used directly.
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <boost/mp11.hpp>

#include "db/db.hpp"

namespace db::detail {

using common::is_optional;
using common::is_vector;

// Relation members: std::optional<R> or std::optional<std::vector<R>> of a record R.
template <class M>
struct relation_target {
    static constexpr bool ok = false;
};
template <class R>
    requires common::is_record_v<R>
struct relation_target<std::optional<R>> {
    static constexpr bool ok = true;
    static constexpr bool many = false;
    using type = R;
};
template <class R, class A>
    requires common::is_record_v<R>
struct relation_target<std::optional<std::vector<R, A>>> {
    static constexpr bool ok = true;
    static constexpr bool many = true;
    using type = R;
};

// Member types that map to a column.
template <class T>
struct is_column_type
    : std::bool_constant<std::is_arithmetic_v<T> || std::is_same_v<T, std::string> ||
                         std::is_same_v<T, common::Timestamp> || std::is_same_v<T, boost::json::value>> {};
template <class T>
struct is_column_type<std::optional<T>> : is_column_type<T> {};
template <class T>
inline constexpr bool is_column_type_v = is_column_type<T>::value;

template <class Rec, class D>
using member_type_t = std::remove_cvref_t<decltype(std::declval<Rec&>().*D::pointer)>;

// Value read from a row -> member. NULL leaves the zero value (nullopt for optionals).
template <class T>
void from_value(const Value& v, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
        out = v.to_int() != 0;
    } else if constexpr (std::is_integral_v<T>) {
        out = static_cast<T>(v.to_int());
    } else if constexpr (std::is_floating_point_v<T>) {
        out = static_cast<T>(v.to_double());
    } else if constexpr (std::is_same_v<T, std::string>) {
        out = v.to_string();
    } else if constexpr (std::is_same_v<T, common::Timestamp>) {
        auto d = v.to_datetime();
        out = d ? *d : common::Timestamp{};
    } else if constexpr (std::is_same_v<T, common::DateTime>) {
        out = v.to_datetime();
    } else if constexpr (is_optional<T>::value) {
        if (v.is_null()) {
            out.reset();
        } else {
            typename T::value_type x{};
            from_value(v, x);
            out = std::move(x);
        }
    } else if constexpr (std::is_same_v<T, boost::json::value>) {
        out = v.json();
    } else {
        static_assert(sizeof(T) == 0, "no column mapping for this member type");
    }
}

// Member -> bound value. An empty optional (DateTime too) is NULL.
template <class T>
Value to_value(const T& v) {
    if constexpr (std::is_same_v<T, boost::json::value>) {
        return Value(v.is_string() ? std::string(v.get_string()) : boost::json::serialize(v));
    } else {
        return Value(v);
    }
}

struct ColumnInfo {
    std::vector<std::string> columns;      // columns, member order
    std::vector<std::string> member_of;    // member name of each column
};

template <class Rec>
const ColumnInfo& columns_info() {
    static const ColumnInfo info = [] {
        ColumnInfo ci;
        boost::mp11::mp_for_each<common::members_of<Rec>>([&](auto D) {
            if (!common::is_column<Rec>(D.name)) return;
            if constexpr (!is_column_type_v<member_type_t<Rec, decltype(D)>>) return;
            ci.columns.emplace_back(common::column_of<Rec>(D.name));
            ci.member_of.emplace_back(D.name);
        });
        return ci;
    }();
    return info;
}

// For each member in member order: the index of its column in the result set, or -1.
// A member matches its column name, else its own name (a field read "as" the member).
template <class Rec>
std::vector<int> member_indexes(const RowSet& rs) {
    std::vector<int> idx;
    boost::mp11::mp_for_each<common::members_of<Rec>>([&](auto D) {
        int i = -1;
        if (common::is_column<Rec>(D.name)) {
            i = rs.index(common::column_of<Rec>(D.name));
            if (i < 0) i = rs.index(D.name);
        }
        idx.push_back(i);
    });
    return idx;
}

template <class Rec>
void fill(Rec& rec, const std::vector<Value>& row, const std::vector<int>& idx) {
    std::size_t k = 0;
    boost::mp11::mp_for_each<common::members_of<Rec>>([&](auto D) {
        int i = idx[k++];
        if constexpr (is_column_type_v<member_type_t<Rec, decltype(D)>>)
            if (i >= 0) from_value(row[static_cast<std::size_t>(i)], rec.*D.pointer);
    });
}

template <class Rec>
std::vector<Value> values_of(const Rec& rec) {
    std::vector<Value> out;
    boost::mp11::mp_for_each<common::members_of<Rec>>([&](auto D) {
        if constexpr (is_column_type_v<member_type_t<Rec, decltype(D)>>)
            if (common::is_column<Rec>(D.name)) out.push_back(to_value(rec.*D.pointer));
    });
    return out;
}

// The value of the member whose column is `column`; nullopt when the record has none.
template <class Rec>
std::optional<Value> column_value(const Rec& rec, std::string_view column) {
    std::optional<Value> out;
    boost::mp11::mp_for_each<common::members_of<Rec>>([&](auto D) {
        if constexpr (is_column_type_v<member_type_t<Rec, decltype(D)>>)
            if (!out && common::is_column<Rec>(D.name) && common::column_of<Rec>(D.name) == column)
                out = to_value(rec.*D.pointer);
    });
    return out;
}

// Key under which related rows are matched to their owners (values compare by their text).
inline std::string match_key(const Value& v) { return v.is_null() ? std::string("\x01null") : v.to_string(); }

inline constexpr std::size_t relation_batch = 1000;

template <class Rec>
Status load_relations(const Query& parent, const std::vector<Rec*>& rows);

// Fills one relation member of every row with one statement (per 1000 owners).
template <class Rec, class R, bool Many, class Member>
Status load_relation(const Query& parent, const std::vector<Rec*>& rows, const common::Relation& rel, Member member) {
    std::vector<std::string> owner_keys(rows.size());
    std::vector<bool> has_key(rows.size(), false);
    std::vector<Value> keys;
    std::unordered_map<std::string, bool> seen;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto v = column_value(*rows[i], rel.own_column);
        if (!v)
            return Status::Failure("relation " + std::string(rel.member) + ": no column " + std::string(rel.own_column) +
                                 " in the record");
        if (v->is_null()) continue;
        owner_keys[i] = match_key(*v);
        has_key[i] = true;
        if (seen.emplace(owner_keys[i], true).second) keys.push_back(*v);
    }
    if (keys.empty()) return {};

    const auto& ci = columns_info<R>();
    std::vector<std::string> cols = ci.columns;
    int key_col = -1;
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (cols[i] == rel.related_column) key_col = static_cast<int>(i);
    if (key_col < 0) {
        cols.emplace_back(rel.related_column);
        key_col = static_cast<int>(cols.size()) - 1;
    }

    std::vector<R> related;
    std::vector<std::string> related_keys;
    for (std::size_t start = 0; start < keys.size(); start += relation_batch) {
        std::vector<Value> chunk(keys.begin() + static_cast<long>(start),
                                 keys.begin() + static_cast<long>(std::min(keys.size(), start + relation_batch)));
        auto rs = Query(table_of<R>(), parent.group(), parent.tx()).Where(rel.related_column, chunk).select_rows(cols);
        if (!rs.ok()) return rs.status();
        auto idx = member_indexes<R>(*rs);
        for (const auto& row : rs->rows) {
            R r{};
            fill(r, row, idx);
            related.push_back(std::move(r));
            related_keys.push_back(match_key(row[static_cast<std::size_t>(key_col)]));
        }
    }
    if constexpr (common::has_relations<R>::value) {
        std::vector<R*> ptrs;
        ptrs.reserve(related.size());
        for (auto& r : related) ptrs.push_back(&r);
        if (auto st = load_relations<R>(parent, ptrs); !st.ok()) return st;
    }
    std::unordered_map<std::string, std::vector<std::size_t>> by_key;
    for (std::size_t j = 0; j < related.size(); ++j) by_key[related_keys[j]].push_back(j);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!has_key[i]) continue;
        auto it = by_key.find(owner_keys[i]);
        if (it == by_key.end()) continue;
        auto& m = rows[i]->*member;
        if constexpr (Many) {
            std::vector<R> list;
            list.reserve(it->second.size());
            for (auto j : it->second) list.push_back(related[j]);
            m = std::move(list);
        } else {
            m = related[it->second.front()];
        }
    }
    return {};
}

template <class Rec>
Status load_relations(const Query& parent, const std::vector<Rec*>& rows) {
    if constexpr (!common::has_relations<Rec>::value) {
        return {};
    } else {
        if (rows.empty()) return {};
        Status st;
        boost::mp11::mp_for_each<common::members_of<Rec>>([&](auto D) {
            if (!st.ok()) return;
            const common::Relation* rel = common::relation_of<Rec>(D.name);
            if (!rel) return;
            using M = std::remove_cvref_t<decltype(std::declval<Rec&>().*D.pointer)>;
            if constexpr (relation_target<M>::ok) {
                using T = relation_target<M>;
                st = load_relation<Rec, typename T::type, T::many>(parent, rows, *rel, D.pointer);
            } else {
                st = Status::Failure("relation " + std::string(D.name) +
                                   ": member must be std::optional<R> or std::optional<std::vector<R>>");
            }
        });
        return st;
    }
}

}  // namespace db::detail

namespace db {

template <class Rec>
    requires common::is_record_v<Rec>
Status Query::Scan(Rec& rec) const {
    Query q(*this);
    q.limit_ = 1;
    auto rs = q.select_rows(detail::columns_info<Rec>().columns);
    if (!rs.ok()) return rs.status();
    if (rs->rows.empty()) return ErrNoRows;
    detail::fill(rec, rs->rows.front(), detail::member_indexes<Rec>(*rs));
    if (with_all_) return detail::load_relations<Rec>(*this, {&rec});
    return {};
}

template <class Rec>
Status Query::Scan(std::optional<Rec>& rec) const {
    Query q(*this);
    q.limit_ = 1;
    auto rs = q.select_rows(detail::columns_info<Rec>().columns);
    if (!rs.ok()) return rs.status();
    if (rs->rows.empty()) return {};
    Rec r{};
    detail::fill(r, rs->rows.front(), detail::member_indexes<Rec>(*rs));
    if (with_all_)
        if (auto st = detail::load_relations<Rec>(*this, {&r}); !st.ok()) return st;
    rec = std::move(r);
    return {};
}

template <class Rec>
Status Query::Scan(std::vector<Rec>& list) const {
    auto rs = select_rows(detail::columns_info<Rec>().columns);
    if (!rs.ok()) return rs.status();
    if (rs->rows.empty()) return {};
    auto idx = detail::member_indexes<Rec>(*rs);
    std::vector<Rec> out(rs->rows.size());
    for (std::size_t i = 0; i < out.size(); ++i) detail::fill(out[i], rs->rows[i], idx);
    if (with_all_) {
        std::vector<Rec*> ptrs;
        ptrs.reserve(out.size());
        for (auto& r : out) ptrs.push_back(&r);
        if (auto st = detail::load_relations<Rec>(*this, ptrs); !st.ok()) return st;
    }
    list = std::move(out);
    return {};
}

template <class Rec>
Status Query::Scan(std::optional<std::vector<Rec>>& list) const {
    std::vector<Rec> out;
    if (auto st = Scan(out); !st.ok()) return st;
    if (!out.empty()) list = std::move(out);
    return {};
}

template <class Rec>
    requires common::is_record_v<Rec>
Status Query::Insert(const Rec& rec) const {
    return write_rows(detail::columns_info<Rec>().columns, {detail::values_of(rec)}, false).status();
}

template <class Rec>
    requires common::is_record_v<Rec>
Status Query::Insert(const std::vector<Rec>& recs) const {
    if (recs.empty()) return {};
    std::vector<std::vector<Value>> rows;
    rows.reserve(recs.size());
    for (const auto& r : recs) rows.push_back(detail::values_of(r));
    return write_rows(detail::columns_info<Rec>().columns, rows, false).status();
}

template <class Rec>
    requires common::is_record_v<Rec>
Result<std::int64_t> Query::InsertAndGetId(const Rec& rec) const {
    auto r = write_rows(detail::columns_info<Rec>().columns, {detail::values_of(rec)}, false);
    if (!r.ok()) return r.status();
    return r->insert_id;
}

template <class Rec>
    requires common::is_record_v<Rec>
Status Query::Save(const Rec& rec) const {
    return write_rows(detail::columns_info<Rec>().columns, {detail::values_of(rec)}, true).status();
}

template <class Rec>
    requires common::is_record_v<Rec>
Result<std::int64_t> Query::Update(const Rec& rec) const {
    return update_columns(detail::columns_info<Rec>().columns, detail::values_of(rec));
}

}  // namespace db
