#include "korvel_java/data/version.hpp"

#include <gtest/gtest.h>

namespace korvel_java::data {
namespace {

TEST(ParseJavaMajor, ReadsOldAndNewNumbering)
{
    struct Case {
        char const* version;
        std::uint32_t major;
    };
    Case const cases[] = {
        {"1.8.0_402", 8}, {"1.8", 8}, {"1.10", 1}, {"17.0.2", 17}, {"21-ea", 21}, {"9", 9}, {"1", 1}, {"017.1", 17},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.version);
        auto major = parse_java_major(c.version);
        ASSERT_TRUE(major.has_value()) << major.error().display();
        EXPECT_EQ(*major, c.major);
    }
}

TEST(ParseJavaMajor, TextWithoutAMajorFailsNamingTheWholeText)
{
    for (char const* version : {"1.", "1.x", "+5", "abc", "99999999999", ""}) {
        SCOPED_TRACE(version);
        auto major = parse_java_major(version);
        ASSERT_FALSE(major.has_value());
        EXPECT_EQ(major.error().display(), fmt::format("failed to parse java version '{}'", version));
    }
}

TEST(VersionNumbers, AreTheDigitRunsAndCompareNumerically)
{
    EXPECT_EQ(version_numbers("1.8.0_392"), (std::vector<std::uint32_t>{1, 8, 0, 392}));
    EXPECT_EQ(version_numbers("17.0.9+9"), (std::vector<std::uint32_t>{17, 0, 9, 9}));
    EXPECT_EQ(version_numbers("21-ea"), (std::vector<std::uint32_t>{21}));
    EXPECT_EQ(version_numbers("1.99999999999.2"), (std::vector<std::uint32_t>{1, 2}));

    EXPECT_TRUE(compare_version_numbers(version_numbers("17.0.10"), version_numbers("17.0.2")) > 0);
    EXPECT_TRUE(compare_version_numbers(version_numbers("1.8.0_392"), version_numbers("1.8.0")) > 0);
    EXPECT_TRUE(compare_version_numbers(version_numbers("17.0.2"), version_numbers("17-0-2")) == 0);
}

TEST(NumericRuns, OnlyAsciiRunsBecomeNumbers)
{
    EXPECT_EQ(numeric_runs("21.0.5+11-LTS"), (std::vector<std::uint32_t>{21, 0, 5, 11}));
    EXPECT_EQ(numeric_runs("1.8.0_432"), (std::vector<std::uint32_t>{1, 8, 0, 432}));
    EXPECT_EQ(numeric_runs("b"), (std::vector<std::uint32_t>{}));
    // A superscript two is numeric: it joins its run, which is then no number.
    EXPECT_EQ(numeric_runs("21\u00B2.7"), (std::vector<std::uint32_t>{7}));
    EXPECT_EQ(numeric_runs("4294967296.3"), (std::vector<std::uint32_t>{3}));
}

TEST(VendorFromName, FirstMatchingFragmentDecides)
{
    using Kind = JavaVendor::Kind;
    struct Case {
        char const* text;
        JavaVendor vendor;
    };
    Case const cases[] = {
        {"Eclipse Adoptium", Kind::Adoptium},
        {"AdoptOpenJDK", Kind::Adoptium},
        {"Oracle Corporation", Kind::Oracle},
        {"Azul Systems, Inc.", Kind::Zulu},
        {"Amazon.com Inc.", Kind::Corretto},
        {"BellSoft", Kind::Liberica},
        {"MICROSOFT", Kind::Microsoft},
        {"Oracle OpenJDK build", Kind::OpenJDK},
        {"N/A", JavaVendor::other("N/A")},
        {"Debian", JavaVendor::other("Debian")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vendor_from_name(c.text), c.vendor);
    }
    // Every shown name reads back as its own vendor.
    for (auto kind : {Kind::Zulu, Kind::Corretto, Kind::Oracle, Kind::Microsoft, Kind::Adoptium, Kind::Liberica,
                      Kind::Mojang, Kind::OpenJDK}) {
        JavaVendor const vendor(kind);
        EXPECT_EQ(vendor_from_name(vendor.display()), vendor) << vendor.display();
    }
}

} // namespace
} // namespace korvel_java::data
