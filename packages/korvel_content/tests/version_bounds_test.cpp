#include "korvel_content/packages/versions/version_bounds.hpp"

#include <gtest/gtest.h>

namespace korvel_content::packages::versions {
namespace {

TEST(VersionBounds, ContainsChecksEachParsableBoundWithItsInclusiveness)
{
    struct Case {
        char const* name;
        VersionBounds bounds;
        std::string_view version;
        std::string_view skip;
        bool expected;
    };
    Case const cases[] = {
        // Exclusive and inclusive minimum.
        {"exclusive min rejects the min itself", {"2.0", std::nullopt, false, true}, "2.0", "", false},
        {"exclusive min accepts a patch above", {"2.0", std::nullopt, false, true}, "2.0.1", "", true},
        {"exclusive min equal by missing zeros", {"2.0", std::nullopt, false, true}, "2", "", false},
        {"inclusive min accepts the min", {"2.0", std::nullopt, true, true}, "2.0", "", true},
        {"min rejects a lower version", {"2.0", std::nullopt, true, true}, "1.9.9", "", false},
        {"pre-release lies below its release min", {"2.0", std::nullopt, true, true}, "2.0-beta", "", false},
        // Exclusive and inclusive maximum.
        {"exclusive max rejects the max", {std::nullopt, "3.0", true, false}, "3.0", "", false},
        {"exclusive max accepts a pre-release of it", {std::nullopt, "3.0", true, false}, "3.0-rc1", "", true},
        {"inclusive max accepts the max", {std::nullopt, "3.0", true, true}, "3.0.0", "", true},
        {"max rejects a higher version", {std::nullopt, "3.0", true, true}, "3.0.1", "", false},
        {"both bounds accept between", {"1.0", "2.0", true, false}, "1.5", "", true},
        {"no bounds accept every parsable version", {}, "0.0.1", "", true},
        // Unparsable texts.
        {"min without digits is ignored", {"latest", std::nullopt, false, true}, "0.1", "", true},
        {"max without digits is ignored", {std::nullopt, "*", true, false}, "999", "", true},
        {"bound is read without the skip text", {"1.8.9", std::nullopt, true, true}, "mod-1.8.9-1.0", "1.8.9", false},
        {"version of only the game version is outside", {}, "1.8.9", "1.8.9", false},
        {"same version with no skip text is inside", {}, "1.8.9", "", true},
        {"version without digits is outside", {}, "forge", "", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.bounds.contains(c.version, c.skip), c.expected);
    }
}

} // namespace
} // namespace korvel_content::packages::versions
