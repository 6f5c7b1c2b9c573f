#include "korvel_content/packages/versions/release_order.hpp"

#include <gtest/gtest.h>

namespace korvel_content::packages::versions {
namespace {

using namespace std::chrono;

Instant at(year_month_day date, seconds time_of_day, nanoseconds fraction = {})
{
    return sys_days(date) + time_of_day + fraction;
}

TEST(ReleaseOrder, OnlyAStrictlyEarlierOrUnknownInstalledReleaseIsOlder)
{
    auto pick = at(2024y / March / 10, 12h + 30min, 500ms);
    struct Case {
        char const* name;
        std::optional<Instant> installed;
        bool expected;
    };
    Case const cases[] = {
        {"no installed time", std::nullopt, true},
        {"equal times", pick, false},
        {"earlier date", at(2024y / March / 9, 23h + 59min + 59s, 999ms), true},
        {"later date with earlier time of day", at(2024y / March / 11, 0s), false},
        {"same second, smaller fraction", at(2024y / March / 10, 12h + 30min, 499'999'999ns), true},
        {"same second, larger fraction", at(2024y / March / 10, 12h + 30min, 500'000'001ns), false},
        {"earlier second, larger fraction", at(2024y / March / 10, 12h + 29min + 59s, 900ms), true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_older_release(c.installed, pick), c.expected);
    }
}

} // namespace
} // namespace korvel_content::packages::versions
