#include "korvel_common/paths.hpp"

#include <gtest/gtest.h>

namespace korvel_common::paths {
namespace {

TEST(Paths, FileNameAndParentFollowTheLaunchersRules)
{
    struct Case {
        char const* path;
        std::optional<std::string> name;
        std::optional<std::string> parent;
    };
    Case const cases[] = {
        {"a/b/", "b", "a"},
        {"a/b", "b", "a"},
        {"notes.txt", "notes.txt", ""},
        {"/", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"a/..", std::nullopt, "a"},
        {"/usr//lib/./x", "x", "/usr/lib"},
        {"./x", "x", "."},
        {"/x", "x", "/"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_name(c.path), c.name);
        auto const p = parent(c.path);
        EXPECT_EQ(p ? std::optional<std::string>(p->string()) : std::nullopt, c.parent);
    }
}

TEST(Paths, ComparisonIsComponentByComponent)
{
    EXPECT_TRUE(components_equal("a//b/", "a/b"));
    EXPECT_TRUE(components_equal("a/./b", "a/b"));
    EXPECT_FALSE(components_equal("a/../b", "b"));
    EXPECT_TRUE(starts_with("/a/bc/d", "/a/bc"));
    EXPECT_FALSE(starts_with("/a/bc", "/a/b"));
}

TEST(Paths, DisplayReplacesUndecodableBytesAndDebugEscapesThem)
{
    std::string const raw = "dir/na\xFFme\xC3\xA9";
    EXPECT_EQ(display(raw), "dir/na\xEF\xBF\xBDme\xC3\xA9");
    EXPECT_EQ(debug(raw), "\"dir/na\\xFFme\xC3\xA9\"");
    EXPECT_EQ(debug("a\"b\\c"), R"("a\"b\\c")");
    // A lone surrogate encoded as UTF-8 bytes is not valid UTF-8 either.
    EXPECT_EQ(to_utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    // A cut sequence becomes one replacement.
    EXPECT_EQ(to_utf8_lossy("a\xE2\x82"), "a\xEF\xBF\xBD");
}

TEST(Paths, StemAndExtension)
{
    EXPECT_EQ(file_stem("a/b.tar.gz"), "b.tar");
    EXPECT_EQ(extension("a/b.tar.gz"), "gz");
    EXPECT_EQ(extension(".hidden"), std::nullopt);
    EXPECT_EQ(file_stem(".hidden"), ".hidden");
}

} // namespace
} // namespace korvel_common::paths
