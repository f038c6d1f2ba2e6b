#pragma once
// A described record with a member of each kind the JSON writer treats in its own way
// (text, integer, time stamps absent, zero and set, an absent and a present list of records,
// money): written by the JSON tests and by the envelope tests.
#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/datetime.hpp"

namespace unit_records {

struct Inner {
    std::int64_t id = 0;
};
BOOST_DESCRIBE_STRUCT(Inner, (), (id))
struct Sample {
    std::string b;
    std::int64_t a = 0;
    common::DateTime absent;
    common::DateTime zero = common::Timestamp{};
    common::DateTime set = common::Timestamp{2024, 3, 5, 14, 7, 9};
    std::optional<std::vector<Inner>> none;
    std::vector<Inner> some{{1}, {2}};
    double money = 0;
};
BOOST_DESCRIBE_STRUCT(Sample, (), (b, a, absent, zero, set, none, some, money))

}  // namespace unit_records
