#include "vellaio/file/ensure_under.hpp"

#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace vellaio::file {
namespace {

namespace fs = std::filesystem;

TEST(EnsureUnder, JudgesWhereThePathReallyLeads)
{
    korvel_testing::TempDir dir;
    fs::create_directories(dir / "a/b/c");
    fs::create_directories(dir / "a/bc");
    fs::create_directories(dir / "outside/o");
    fs::create_directory_symlink(dir / "outside", dir / "a/b/out-link");
    fs::create_directory_symlink(dir / "a/b/c", dir / "in-link");
    auto const root = dir / "a/b";
    struct Case {
        char const* name;
        Path path;
        std::optional<Path> expected;
    } const cases[] = {
        {"inside", dir / "a/b/c", dir / "a/b/c"},
        {"the root itself", dir / "a/b", dir / "a/b"},
        {"sibling whose name starts with the root's", dir / "a/bc", std::nullopt},
        {"climbing out with ..", dir / "a/b/../bc", std::nullopt},
        {"a link inside leading out", dir / "a/b/out-link/o", std::nullopt},
        {"a link outside leading in", dir / "in-link", dir / "a/b/c"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Path> const roots{root};
        auto result = ensure_under(c.path, roots);
        ASSERT_TRUE(result) << result.error().display();
        EXPECT_EQ(*result, c.expected);
    }
}

TEST(EnsureUnder, MissingRootsArePassedOverAndAMissingPathFails)
{
    korvel_testing::TempDir dir;
    fs::create_directories(dir / "second/x");
    std::vector<Path> const roots{dir / "missing-first", dir / "second"};
    auto found = ensure_under(dir / "second/x", roots);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, dir / "second/x");

    std::vector<Path> const all_missing{dir / "m1", dir / "m2"};
    auto absent = ensure_under(dir / "second/x", all_missing);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());
    auto none = ensure_under(dir / "second/x", std::optional<Path>());
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());

    auto missing = ensure_under(dir / "second/nope", roots);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "An error occurred whilst accessing path '" + (dir / "second/nope").string() +
                                             "': No such file or directory (os error 2)");
}

} // namespace
} // namespace vellaio::file
