#include <korvel_db/time_text.hpp>

#include <gtest/gtest.h>

namespace korvel_db::testing {
namespace {

using namespace std::chrono;

TEST(TimeText, FractionHasTheFewestDigitsThatShowTheValue)
{
    struct Case {
        char const* name;
        nanoseconds fraction;
        char const* expected;
    };
    Case const cases[] = {
        {"whole second", 0ns, "2026-11-12T08:30:00+00:00"},
        {"milliseconds", 250ms, "2026-11-12T08:30:00.250+00:00"},
        {"microseconds", 123456us, "2026-11-12T08:30:00.123456+00:00"},
        {"nanoseconds", 123456700ns, "2026-11-12T08:30:00.123456700+00:00"},
    };
    auto const base = sys_days(2026y / November / 12) + 8h + 30min;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(time_text::format_utc(base + c.fraction), c.expected);
    }
}

TEST(TimeText, ParsesRfc3339WithAnyOffsetIntoUtc)
{
    struct Case {
        char const* text;
        std::optional<char const*> utc;
    };
    Case const cases[] = {
        {"2026-03-01T18:04:05.123456700+00:00", "2026-03-01T18:04:05.123456700+00:00"},
        {"2026-03-01t18:04:05Z", "2026-03-01T18:04:05+00:00"},
        {"2026-03-01 20:04:05+02:00", "2026-03-01T18:04:05+00:00"},
        {"2026-03-01T18:04:05z", "2026-03-01T18:04:05+00:00"},
        {"2026-03-01 18:04:05", std::nullopt},
        {"2026-03-01T18:04:05Z ", std::nullopt},
        {"2026-02-30T18:04:05Z", std::nullopt},
        {"2026-03-01T18:04:05.Z", std::nullopt},
        {"", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = time_text::parse(c.text);
        ASSERT_EQ(parsed.has_value(), c.utc.has_value());
        if (parsed) {
            EXPECT_EQ(time_text::format_utc(*parsed), *c.utc);
        }
    }
}

} // namespace
} // namespace korvel_db::testing
