#include "quorvane/api/modded/parse_date.hpp"

#include <gtest/gtest.h>

using namespace quorvane;

TEST(Dates, StrictRuleOfVersionDocuments)
{
    struct Case {
        char const* text;
        char const* utc; // empty: refused
    };
    Case const cases[] = {
        {"2015-12-03T09:24:39+00:00", "2015-12-03T09:24:39Z"},
        {"2013-04-25T16:27:46+02:00", "2013-04-25T14:27:46Z"},
        {"2015-12-03T09:24:39.5Z", "2015-12-03T09:24:39.500Z"},
        {"2015-12-03 09:24:39 UTC", "2015-12-03T09:24:39Z"},
        {"2015-12-03t09:24:39utc", "2015-12-03T09:24:39Z"},
        {"2015-12-03T09:24:39.000001Z", "2015-12-03T09:24:39.000001Z"},
        {"2015-12-03T09:24:39.000000001Z", "2015-12-03T09:24:39.000000001Z"},
        {"1960-01-01T16:00:00+09:00", "1960-01-01T07:00:00Z"},
        {"2015-12-03T09:24:39", ""},
        {"2015-12-03T09:24:39+24:00", ""},
        {"2015-12-03T09:24:39Z x", ""},
        {"2015-02-29T09:24:39Z", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_rfc3339(c.text);
        if (std::string_view(c.utc).empty()) {
            EXPECT_FALSE(parsed);
        } else {
            ASSERT_TRUE(parsed) << parsed.error();
            EXPECT_EQ(format_utc(*parsed), c.utc);
        }
    }
}

TEST(Dates, LenientRuleOfLoaderDocuments)
{
    struct Case {
        char const* text;
        char const* utc; // empty: refused
    };
    Case const cases[] = {
        {"2016-03-01T12:00:00Z", "2016-03-01T12:00:00Z"},
        {"2016-03-01T12:00:00+01:00", "2016-03-01T11:00:00Z"},
        {"2016-03-01T12:00:00+0100", "2016-03-01T11:00:00Z"},
        {"2016-03-01T12:00:00+1:00", "2016-03-01T11:00:00Z"},
        {"2015-12-03T10:15:30-0500", "2015-12-03T15:15:30Z"},
        {"2015-12-03T10:15:30\u221201:00", "2015-12-03T11:15:30Z"},
        {"2016-03-01T12:00:00", "2016-03-01T12:00:00Z"},
        {"2016-03-01T12:00:00.123456789", "2016-03-01T12:00:00.123456789Z"},
        {"2016-03-01T12:00:00.123", ""},
        {"2015-12-03T10:15:30-05", ""},
        {"2015-12-03", ""},
        {"2015-12-03 10:15:30 UTC", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = api::modded::parse_date(c.text);
        if (std::string_view(c.utc).empty()) {
            EXPECT_FALSE(parsed);
        } else {
            ASSERT_TRUE(parsed) << parsed.error();
            EXPECT_EQ(format_utc(*parsed), c.utc);
        }
    }
}
