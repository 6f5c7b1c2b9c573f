#include "korvel_content/packages/versions/loose_version.hpp"

#include <gtest/gtest.h>

#include <compare>

namespace korvel_content::packages::versions {
namespace {

using Numbers = std::vector<std::uint64_t>;
using Identifiers = std::vector<std::string>;

std::strong_ordering reversed(std::strong_ordering order)
{
    return 0 <=> order;
}

LooseVersion parsed(std::string_view text, std::string_view skip = {})
{
    auto version = parse_loose_version(text, skip);
    EXPECT_TRUE(version.has_value()) << text;
    return version.value_or(LooseVersion {.numbers = {0}, .pre_release = std::nullopt});
}

TEST(LooseVersion, VersionTextsParseByTheirFirstNumericToken)
{
    struct Case {
        char const* name;
        std::string_view text;
        std::string_view skip;
        std::optional<LooseVersion> expected;
    };
    Case const cases[] = {
        // The documented examples, with the game version as skip text.
        {"game version token passed over", "mod-1.8.9-2.3.1", "1.8.9", LooseVersion {Numbers {2, 3, 1}, std::nullopt}},
        {"beta with mc suffix", "2.3.1-beta.4+mc1.8.9", "1.8.9", LooseVersion {Numbers {2, 3, 1}, Identifiers {"beta", "4"}}},
        {"v prefix and underscore", "v1.0_rc2", "1.8.9", LooseVersion {Numbers {1, 0}, Identifiers {"rc2"}}},
        {"trailing hyphen gives empty pre-release", "1.2.3-", "1.8.9", LooseVersion {Numbers {1, 2, 3}, Identifiers {}}},
        {"no digits at all", "forge", "1.8.9", std::nullopt},
        // The skip text.
        {"skip text alone is no version", "1.8.9", "1.8.9", std::nullopt},
        {"empty skip text skips nothing", "1.8.9", "", LooseVersion {Numbers {1, 8, 9}, std::nullopt}},
        {"skip text passed over after a word", "Forge-1.8.9", "1.8.9", std::nullopt},
        {"skip text compares with case", "v1.8.9-2.0", "V1.8.9", LooseVersion {Numbers {1, 8, 9}, std::nullopt}},
        {"mc prefix in capitals passed over", "MC1.8.9-1.4", "", LooseVersion {Numbers {1, 4}, std::nullopt}},
        {"mc prefix passed over before pre-release", "1.4-Mc1.8.9-beta", "", LooseVersion {Numbers {1, 4}, Identifiers {"beta"}}},
        // Tokens and their pieces.
        {"every leading v stripped", "vV2.0", "", LooseVersion {Numbers {2, 0}, std::nullopt}},
        {"separators in a row make no empty token", "a -- _+3", "", LooseVersion {Numbers {3}, std::nullopt}},
        {"empty piece rejects a token", "1..2 3", "", LooseVersion {Numbers {3}, std::nullopt}},
        {"letter inside a piece rejects a token", "1.2a-4.5", "", LooseVersion {Numbers {4, 5}, std::nullopt}},
        {"overflow rejects a token", "18446744073709551616-7", "", LooseVersion {Numbers {7}, std::nullopt}},
        {"largest 64-bit number reads", "18446744073709551615", "", LooseVersion {Numbers {18446744073709551615u}, std::nullopt}},
        {"tab inside a token is trimmed", "\t4.1\t", "", LooseVersion {Numbers {4, 1}, std::nullopt}},
        // The pre-release token.
        {"pre-release lowered and split", "1.0-RC.2.Final", "", LooseVersion {Numbers {1, 0}, Identifiers {"rc", "2", "final"}}},
        {"snapshot prefix", "1.0-snapshot3", "", LooseVersion {Numbers {1, 0}, Identifiers {"snapshot3"}}},
        {"dev prefix", "1.0+dev", "", LooseVersion {Numbers {1, 0}, Identifiers {"dev"}}},
        {"pre prefix", "1.0_pre1", "", LooseVersion {Numbers {1, 0}, Identifiers {"pre1"}}},
        {"alpha prefix", "1.0 Alpha", "", LooseVersion {Numbers {1, 0}, Identifiers {"alpha"}}},
        {"other word after the number is no pre-release", "1.0-forge-beta", "", LooseVersion {Numbers {1, 0}, std::nullopt}},
        {"skip text passed over before pre-release", "2.0-1.8.9-beta", "1.8.9", LooseVersion {Numbers {2, 0}, Identifiers {"beta"}}},
        {"trailing hyphen after passed-over tokens", "1.2.3-mc1.8.9-", "", LooseVersion {Numbers {1, 2, 3}, Identifiers {}}},
        {"trailing hyphen after a plain word is none", "1.2.3-final-", "", LooseVersion {Numbers {1, 2, 3}, std::nullopt}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_loose_version(c.text, c.skip), c.expected);
    }
}

TEST(LooseVersion, OrderingFollowsNumbersThenPreReleaseIdentifiers)
{
    struct Case {
        char const* name;
        std::string_view left;
        std::string_view right;
        std::strong_ordering expected;
    };
    Case const cases[] = {
        // Numbers.
        {"missing position counts as zero", "1.2", "1.2.0", std::strong_ordering::equal},
        {"numbers compare as numbers", "1.10", "1.9", std::strong_ordering::greater},
        {"longer list with a nonzero tail", "1.2", "1.2.1", std::strong_ordering::less},
        {"numbers decide before pre-release", "1.1-beta", "1.0", std::strong_ordering::greater},
        // Release against pre-release.
        {"release above pre-release", "1.0", "1.0-beta", std::strong_ordering::greater},
        {"empty pre-release below a release", "1.0-", "1.0", std::strong_ordering::less},
        {"two releases equal", "v1.0", "1.0.0", std::strong_ordering::equal},
        // Identifiers.
        {"fewer identifiers less", "1.0-beta", "1.0-beta.1", std::strong_ordering::less},
        {"empty list below any identifier", "1.0-", "1.0-alpha", std::strong_ordering::less},
        {"numeric identifiers compare as numbers", "1.0-beta.2", "1.0-beta.11", std::strong_ordering::less},
        {"numeric identifier below text", "1.0-beta.1", "1.0-beta.a", std::strong_ordering::less},
        {"text identifiers in byte order", "1.0-alpha", "1.0-beta", std::strong_ordering::less},
        {"proper prefix less", "1.0-beta", "1.0-betax", std::strong_ordering::less},
        {"same identifiers equal", "1.0-RC.1", "1.0-rc.1", std::strong_ordering::equal},
        {"leading zeros do not matter", "1.0-beta.01", "1.0-beta.1", std::strong_ordering::equal},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto left = parsed(c.left);
        auto right = parsed(c.right);
        EXPECT_EQ(compare_loose_versions(left, right), c.expected);
        EXPECT_EQ(compare_loose_versions(right, left), reversed(c.expected));
    }
}

TEST(LooseVersion, IdentifiersOnlyCountAsNumericWhenTheyFitAnUnsignedNumber)
{
    struct Case {
        char const* name;
        std::string left;
        std::string right;
        std::strong_ordering expected;
    };
    Case const cases[] = {
        {"one leading plus is numeric", "+5", "6", std::strong_ordering::less},
        {"a lone plus is text", "+", "9", std::strong_ordering::greater},
        {"a lone minus is text", "-", "9", std::strong_ordering::greater},
        {"a minus sign makes text", "-1", "0", std::strong_ordering::greater},
        {"two pluses make text", "++1", "0", std::strong_ordering::greater},
        {"overflowing digits are text", "18446744073709551616", "0a", std::strong_ordering::greater},
        {"an empty identifier is text", "", "0", std::strong_ordering::greater},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LooseVersion left {Numbers {1}, Identifiers {c.left}};
        LooseVersion right {Numbers {1}, Identifiers {c.right}};
        EXPECT_EQ(compare_loose_versions(left, right), c.expected);
    }
}

} // namespace
} // namespace korvel_content::packages::versions
