#include "vellaio/canonical.hpp"

#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>

namespace korvel_common::paths {
namespace {

namespace fs = std::filesystem;

TEST(Canonical, FollowsLinksAndDotDot)
{
    korvel_testing::TempDir dir;
    fs::create_directories(dir / "real/inner");
    fs::create_directory_symlink(dir / "real", dir / "link");
    auto canonical = canonicalize(dir / "link/inner/../inner");
    ASSERT_TRUE(canonical) << canonical.error().display();
    EXPECT_EQ(*canonical, dir / "real/inner");
    EXPECT_EQ(canonicalize_or_keep(dir / "link"), dir / "real");
}

TEST(Canonical, MissingPathFailsNamingItAsGivenOrIsKept)
{
    auto result = canonicalize("no/such/place");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "An error occurred whilst accessing path 'no/such/place': No such file or directory (os error 2)");
    EXPECT_EQ(canonicalize_or_keep("no/such/place"), Path("no/such/place"));
}

} // namespace
} // namespace korvel_common::paths
