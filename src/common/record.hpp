#pragma once
// Conventions of records (table rows, request and result records).
//
// A record is a plain struct described once with BOOST_DESCRIBE_STRUCT. Its member names
// are its JSON keys, in member order (a trailing '_' that keeps a C++ keyword is dropped:
// delete_ -> "delete"). For a table record they are also the column names,
// unless the record says otherwise through these optional static members:
//
//   static constexpr std::string_view table_name = "project_info";
//   // member -> column, where they differ (JSON key stays the member name)
//   static constexpr std::array<common::Rename, 1> renames{{{"strategy_id", "strategyId"}}};
//   // members that are no column of the table (never selected, never written)
//   static constexpr std::array<std::string_view, 1> not_columns{{"platform_uid"}};
//   // related rows: member (std::optional<R> or std::optional<std::vector<R>>),
//   // the related table's column, and the record's own column
//   static constexpr std::array<common::Relation, 1> relations{{{"ProjectPhotos", "project_id", "project_id"}}};
//
// Each table has one table record, in src/app/model, the only record that names the table
// (table_name). An answer record (a shape the client sees that differs from the row: other
// keys, another key order, whole numbers for money), or a request record that is not the
// row's columns, reads or writes columns of that table but names no table: it names the
// table record instead, which gives its table (db::table_of, a relation's related rows) and
// puts its columns into the schema check:
//
//   using table_record = model::InfoThirdPlatform;   // read from info_third_platform
//
// Relation members are never columns either. A relation or list that finds no row stays
// an empty optional and writes to JSON as null.
#include <array>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/describe.hpp>
#include <boost/mp11.hpp>

namespace common {

struct Rename {
    std::string_view member;
    std::string_view column;
};

struct Relation {
    std::string_view member;
    std::string_view related_column;
    std::string_view own_column;
};

template <class T>
inline constexpr bool is_record_v = boost::describe::has_describe_members<T>::value;

template <class T, class = void>
struct has_table_name : std::false_type {};
template <class T>
struct has_table_name<T, std::void_t<decltype(T::table_name)>> : std::true_type {};

template <class T, class = void>
struct has_table_record : std::false_type {};
template <class T>
struct has_table_record<T, std::void_t<typename T::table_record>> : std::true_type {};

template <class T, class = void>
struct has_renames : std::false_type {};
template <class T>
struct has_renames<T, std::void_t<decltype(T::renames)>> : std::true_type {};

template <class T, class = void>
struct has_not_columns : std::false_type {};
template <class T>
struct has_not_columns<T, std::void_t<decltype(T::not_columns)>> : std::true_type {};

template <class T, class = void>
struct has_relations : std::false_type {};
template <class T>
struct has_relations<T, std::void_t<decltype(T::relations)>> : std::true_type {};

// Column of a member, after renames.
template <class T>
constexpr std::string_view column_of(std::string_view member) {
    if constexpr (has_renames<T>::value) {
        for (const auto& r : T::renames)
            if (r.member == member) return r.column;
    }
    return member;
}

template <class T>
constexpr const Relation* relation_of(std::string_view member) {
    if constexpr (has_relations<T>::value) {
        for (const auto& r : T::relations)
            if (r.member == member) return &r;
    }
    return nullptr;
}

// Whether a member maps to a column of the record's table.
template <class T>
constexpr bool is_column(std::string_view member) {
    if (relation_of<T>(member)) return false;
    if constexpr (has_not_columns<T>::value) {
        for (auto n : T::not_columns)
            if (n == member) return false;
    }
    return true;
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
// Public members, those of described bases first (a record may extend a table record).
using members_of = boost::describe::describe_members<T, boost::describe::mod_public | boost::describe::mod_inherited>;

}  // namespace common
