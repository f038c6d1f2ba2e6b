#pragma once
// One record made from another: the members named, each copied into the member of the same
// name (a stored snapshot made from a request, a row of what a request hands in).
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include <boost/mp11.hpp>

#include "common/record.hpp"

namespace utils {

// Copies the members of `from` named in `names` into the members of `to` of the same names;
// the other members of `to` keep their values. A name that is not a member of both records,
// with a type the one can take from the other, is a fault of the caller (std::logic_error).
template <class To, class From>
void CopyMembers(To& to, const From& from, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
        bool copied = false;
        boost::mp11::mp_for_each<common::members_of<To>>([&](auto T) {
            if (name != T.name) return;
            boost::mp11::mp_for_each<common::members_of<From>>([&](auto F) {
                using Target = std::remove_cvref_t<decltype(to.*T.pointer)>;
                if constexpr (std::is_assignable_v<Target&, decltype(from.*F.pointer)>) {
                    if (name == F.name) {
                        to.*T.pointer = from.*F.pointer;
                        copied = true;
                    }
                }
            });
        });
        if (!copied) throw std::logic_error("no member of both records: " + std::string(name));
    }
}

}  // namespace utils
