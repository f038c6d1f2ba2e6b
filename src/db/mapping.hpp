#pragma once
// Record mapping for db.hpp: columns of a described record, row -> record, record -> values,
// and batched loading of related records. Included by db.hpp; not used directly.
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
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

// Cell read from a row -> member. NULL leaves the zero value (nullopt for optionals). No
// value is made on the way: a text is copied once, straight into the member.
template <class T>
void from_cell(const Cell& c, T& out) {
    using K = Cell::Kind;
    if constexpr (std::is_same_v<T, bool>) {
        out = cell_int(c) != 0;
    } else if constexpr (std::is_integral_v<T>) {
        out = static_cast<T>(c.kind == K::integer ? c.i : cell_int(c));
    } else if constexpr (std::is_floating_point_v<T>) {
        out = static_cast<T>(c.kind == K::real ? c.d : cell_double(c));
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (c.kind == K::text) out.assign(c.s.data(), c.s.size());
        else cell_text(c, out);
    } else if constexpr (std::is_same_v<T, common::Timestamp>) {
        if (c.kind == K::time) {
            out = c.t;
        } else {
            auto d = cell_datetime(c);
            out = d ? *d : common::Timestamp{};
        }
    } else if constexpr (std::is_same_v<T, common::DateTime>) {
        if (c.kind == K::time) out = c.t;
        else out = cell_datetime(c);
    } else if constexpr (is_optional<T>::value) {
        if (c.kind == K::null) {
            out.reset();
        } else {
            typename T::value_type x{};
            from_cell(c, x);
            out = std::move(x);
        }
    } else if constexpr (std::is_same_v<T, boost::json::value>) {
        out = cell_json(c);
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
const ColumnInfo& columns_info();

// A record that names its own table (not one it inherits from a described base) is a row of
// that table, and an answer record that names its table record reads columns of that table:
// their columns are what the server needs of the table (db/schema.hpp). The registration
// runs before main for every such record whose columns the program lists.
template <class Rec>
struct TableRecordRegistration {
    static inline const bool registered = register_table_record(table_of<Rec>(), columns_info<Rec>().columns);
};

template <class Rec>
const ColumnInfo& columns_info() {
    if constexpr ((common::has_table_name<Rec>::value || common::has_table_record<Rec>::value) &&
                  boost::mp11::mp_empty<boost::describe::describe_bases<Rec, boost::describe::mod_any_access>>::value)
        (void)TableRecordRegistration<Rec>::registered;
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

// The place of a column among the names of a result (the first of that name), -1 when none.
inline int index_of(const std::vector<std::string_view>& names, std::string_view column) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == column) return static_cast<int>(i);
    return -1;
}

// For each member in member order: the index of its column in the result set, or -1.
// A member matches its column name, else its own name (a field read "as" the member).
template <class Rec>
std::vector<int> member_indexes(const std::vector<std::string_view>& names) {
    auto index = [&](std::string_view column) { return index_of(names, column); };
    std::vector<int> idx;
    boost::mp11::mp_for_each<common::members_of<Rec>>([&](auto D) {
        int i = -1;
        if (common::is_column<Rec>(D.name)) {
            i = index(common::column_of<Rec>(D.name));
            if (i < 0) i = index(D.name);
        }
        idx.push_back(i);
    });
    return idx;
}

// The cells of one row into the members that have a column.
template <class Rec>
void fill(Rec& rec, const std::vector<Cell>& cells, const std::vector<int>& idx) {
    std::size_t k = 0;
    boost::mp11::mp_for_each<common::members_of<Rec>>([&](auto D) {
        int i = idx[k++];
        if constexpr (is_column_type_v<member_type_t<Rec, decltype(D)>>)
            if (i >= 0) from_cell(cells[static_cast<std::size_t>(i)], rec.*D.pointer);
    });
}

// Rows read straight into records: each row becomes the next record of the list.
template <class Rec>
struct ListSink final : RowSink {
    std::vector<Rec>& out;
    std::vector<int> idx;
    explicit ListSink(std::vector<Rec>& o) : out(o) {}
    void columns(const std::vector<std::string_view>& names) override {
        idx = member_indexes<Rec>(names);
        out.clear();  // a read that is run again starts over
    }
    void row(const std::vector<Cell>& cells) override {
        if (out.capacity() == 0) out.reserve(32);  // records are large: fewer moves while a list grows
        fill(out.emplace_back(), cells, idx);
    }
};

// The first row read straight into one record (the read asks for one row).
template <class Rec>
struct OneSink final : RowSink {
    Rec& rec;
    bool got = false;
    std::vector<int> idx;
    explicit OneSink(Rec& r) : rec(r) {}
    void columns(const std::vector<std::string_view>& names) override {
        idx = member_indexes<Rec>(names);
        got = false;  // a read that is run again starts over
    }
    void row(const std::vector<Cell>& cells) override {
        fill(rec, cells, idx);
        got = true;
    }
};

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
inline std::string match_key(const Cell& c) {
    if (c.kind == Cell::Kind::null) return "\x01null";
    std::string key;
    cell_text(c, key);
    return key;
}

inline constexpr std::size_t relation_batch = 1000;

template <class Rec>
Status load_relations(const Query& parent, const std::vector<Rec*>& rows);

// The related rows of a relation, each read straight into its record, with the text of
// its key column (under which it is matched to its owners).
template <class R>
struct RelatedSink final : RowSink {
    std::vector<R>& related;
    std::vector<std::string>& keys;
    std::string_view key_column;
    std::vector<int> idx;
    int key = -1;
    RelatedSink(std::vector<R>& r, std::vector<std::string>& k, std::string_view column)
        : related(r), keys(k), key_column(column) {}
    void columns(const std::vector<std::string_view>& names) override {
        idx = member_indexes<R>(names);
        key = index_of(names, key_column);
        // a read that is run again starts over from the rows of the earlier chunks
        related.resize(start_size);
        keys.resize(start_size);
    }
    void row(const std::vector<Cell>& cells) override {
        fill(related.emplace_back(), cells, idx);
        keys.push_back(key < 0 ? std::string("\x01null") : match_key(cells[static_cast<std::size_t>(key)]));
    }
    std::size_t start_size = 0;
};

// Fills one relation member of every row with one statement (per 1000 owners). A related
// row is moved to its owner, and copied only when several owners share it.
template <class Rec, class R, bool Many, class Member>
Status load_relation(const Query& parent, const std::vector<Rec*>& rows, const common::Relation& rel, Member member) {
    std::vector<std::string> owner_keys(rows.size());
    std::vector<bool> has_key(rows.size(), false);
    std::vector<Value> keys;
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto v = column_value(*rows[i], rel.own_column);
        if (!v)
            return Status::Failure("relation " + std::string(rel.member) + ": no column " + std::string(rel.own_column) +
                                 " in the record");
        if (v->is_null()) continue;
        owner_keys[i] = match_key(*v);
        has_key[i] = true;
        if (seen.insert(owner_keys[i]).second) keys.push_back(std::move(*v));
    }
    if (keys.empty()) return {};

    const std::vector<std::string>& own_cols = columns_info<R>().columns;
    std::vector<std::string> extended;
    bool has_key_column = false;
    for (const auto& name : own_cols) has_key_column = has_key_column || name == rel.related_column;
    if (!has_key_column) {
        extended = own_cols;
        extended.emplace_back(rel.related_column);
    }
    const std::vector<std::string>& cols = has_key_column ? own_cols : extended;

    std::vector<R> related;
    std::vector<std::string> related_keys;
    RelatedSink<R> sink(related, related_keys, rel.related_column);
    for (std::size_t start = 0; start < keys.size(); start += relation_batch) {
        std::vector<Value> chunk(std::make_move_iterator(keys.begin() + static_cast<long>(start)),
                                 std::make_move_iterator(keys.begin() + static_cast<long>(
                                                                            std::min(keys.size(), start + relation_batch))));
        sink.start_size = related.size();
        if (auto st = Query(table_of<R>(), parent.group(), parent.tx())
                          .WhereIn(rel.related_column, std::move(chunk))
                          .select_into(cols, sink);
            !st.ok())
            return st;
    }
    if constexpr (common::has_relations<R>::value) {
        std::vector<R*> ptrs;
        ptrs.reserve(related.size());
        for (auto& r : related) ptrs.push_back(&r);
        if (auto st = load_relations<R>(parent, ptrs); !st.ok()) return st;
    }
    std::unordered_map<std::string_view, std::vector<std::size_t>> by_key;
    for (std::size_t j = 0; j < related.size(); ++j) by_key[related_keys[j]].push_back(j);
    // How many owners take each related row: the last one takes it over.
    std::vector<const std::vector<std::size_t>*> found(rows.size(), nullptr);
    std::vector<std::size_t> uses(related.size(), 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!has_key[i]) continue;
        auto it = by_key.find(owner_keys[i]);
        if (it == by_key.end()) continue;
        found[i] = &it->second;
        if constexpr (Many) {
            for (auto j : it->second) ++uses[j];
        } else {
            ++uses[it->second.front()];
        }
    }
    auto take = [&](std::size_t j) -> R { return --uses[j] == 0 ? std::move(related[j]) : related[j]; };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!found[i]) continue;
        auto& m = rows[i]->*member;
        if constexpr (Many) {
            std::vector<R> list;
            list.reserve(found[i]->size());
            for (auto j : *found[i]) list.push_back(take(j));
            m = std::move(list);
        } else {
            m = take(found[i]->front());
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
            if (!rel || !parent.reads_relation(D.name)) return;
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
Status FixedRead::Scan(std::vector<Rec>& list, std::string_view group) const {
    std::vector<Rec> out;
    detail::ListSink<Rec> sink(out);
    if (auto st = run(group, sink); !st.ok()) return st;
    if (!out.empty()) list = std::move(out);
    return {};
}

template <class Rec>
    requires common::is_record_v<Rec>
Status Query::Scan(Rec& rec) const {
    detail::OneSink<Rec> sink(rec);
    if (auto st = select_into(detail::columns_info<Rec>().columns, sink, true); !st.ok()) return st;
    if (!sink.got) return ErrNoRows;
    if (with_all_) return detail::load_relations<Rec>(*this, {&rec});
    return {};
}

template <class Rec>
Status Query::Scan(std::optional<Rec>& rec) const {
    Rec r{};
    detail::OneSink<Rec> sink(r);
    if (auto st = select_into(detail::columns_info<Rec>().columns, sink, true); !st.ok()) return st;
    if (!sink.got) return {};
    if (with_all_)
        if (auto st = detail::load_relations<Rec>(*this, {&r}); !st.ok()) return st;
    rec = std::move(r);
    return {};
}

template <class Rec>
Status Query::Scan(std::vector<Rec>& list) const {
    std::vector<Rec> out;
    detail::ListSink<Rec> sink(out);
    if (auto st = select_into(detail::columns_info<Rec>().columns, sink); !st.ok()) return st;
    if (out.empty()) return {};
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
