#include "korvel_platform/shortcut.hpp"

#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace korvel_platform {
namespace {

std::string read(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ShortcutStem, NamesBecomeSafeFileStems)
{
    struct Case {
        char const* name;
        std::string input;
        std::string stem;
    };
    Case const cases[] = {
        {"reserved characters become dashes, trailing dots and spaces go", "My: Pack? . .", "My- Pack-"},
        {"only dots and spaces", " . .. ", "Brindlecourt"},
        {"empty", "", "Brindlecourt"},
        {"device name in any case", "con", "con-shortcut"},
        {"numbered device name", "LPT9", "LPT9-shortcut"},
        {"COM with two digits is no device", "COM10", "COM10"},
        {"control characters", std::string("a\x01" "b\xc2\x85" "c"), "a-b-c"},
        {"cut at 96 characters", std::string(200, 'x'), std::string(96, 'x')},
        {"non-ASCII kept and counted as characters", "Ümlaut ✓", "Ümlaut ✓"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shortcut_stem(c.input), c.stem);
    }
}

TEST(ShortcutUrl, FolderNameIsPercentEncoded)
{
    EXPECT_EQ(cluster_launch_url("My Pack"), "brindlecourt://launch/My%20Pack");
    EXPECT_EQ(cluster_launch_url("a-b._~/é"), "brindlecourt://launch/a-b._~%2F%C3%A9");
}

TEST(ShortcutFile, DesktopEntryRunsTheLauncherWithTheLaunchUrl)
{
    korvel_testing::TempDir temp;
    ClusterShortcut request{"My Pack", "My Pack", temp.path() / "Desktop", std::nullopt};
    auto written = write_cluster_shortcut(request, "/opt/brindle court/brindlecourt");
    ASSERT_TRUE(written.has_value()) << written.error().message;
    EXPECT_EQ(*written, temp.path() / "Desktop/My Pack.desktop");
    EXPECT_EQ(read(*written), "[Desktop Entry]\nType=Application\nVersion=1.0\nName=My Pack\n"
                              "Exec=\"/opt/brindle court/brindlecourt\" \"brindlecourt://launch/My%%20Pack\"\n"
                              "Icon=/opt/brindle court/brindlecourt\nTerminal=false\nCategories=Game;\n");
    EXPECT_EQ(std::filesystem::status(*written).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::owner_exec);
}

TEST(ShortcutFile, TakenNamesAreNumberedUpToTwenty)
{
    korvel_testing::TempDir temp;
    ClusterShortcut request{"Pack", "pack", temp.path(), temp.path() / "cover.png"};
    std::ofstream(temp.path() / "Pack.desktop") << "x";
    std::ofstream(temp.path() / "Pack (2).desktop") << "x";
    auto third = write_cluster_shortcut(request, "/usr/bin/brindlecourt");
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(third->filename(), "Pack (3).desktop");
    EXPECT_NE(read(*third).find("Icon=" + (temp.path() / "cover.png").string() + "\n"), std::string::npos);

    for (int n = 4; n <= 20; ++n)
        std::ofstream(temp.path() / ("Pack (" + std::to_string(n) + ").desktop")) << "x";
    auto full = write_cluster_shortcut(request, "/usr/bin/brindlecourt");
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error().message, "there are already 20 shortcuts named \"Pack\" in that folder");
}

} // namespace
} // namespace korvel_platform
