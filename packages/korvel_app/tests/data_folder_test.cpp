#include <cstdlib>
#include <gtest/gtest.h>
#include <korvel_app/data_folder.hpp>
#include <korvel_testing/temp_dir.hpp>
#include <sys/stat.h>

namespace {

TEST(DataFolder, AFreshInstallHasNoneOfTheThreeFiles) {
    korvel_testing::TempDir temp;
    auto const settings = temp / "settings.json";
    auto const database = temp / "user_data.db";
    auto const corrupt = temp / "settings.json.corrupt";
    EXPECT_TRUE(korvel_app::is_fresh_install(settings, database, corrupt));
    EXPECT_FALSE(korvel_app::is_fresh_install(std::nullopt, database,
                                              corrupt)); // unresolvable settings count as there
    EXPECT_TRUE(korvel_app::is_fresh_install(settings, std::nullopt, std::nullopt));
    korvel_testing::write_text(corrupt, "{");
    EXPECT_FALSE(korvel_app::is_fresh_install(settings, database, corrupt));
}

TEST(DataFolder, TheDefaultRootFollowsKorvelHomeThenXdgDataHome) {
    std::string const home = std::getenv("HOME") ? std::getenv("HOME") : "/root";
    ::setenv("KORVEL_HOME", "/srv/korvel", 1);
    EXPECT_EQ(korvel_app::default_data_root(), std::filesystem::path("/srv/korvel"));
    ::unsetenv("KORVEL_HOME");
    ::setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(korvel_app::default_data_root(), std::filesystem::path("/data/Ostravale/Brindlecourt"));
    ::setenv("XDG_DATA_HOME", "relative", 1);
    ::setenv("HOME", "/home/player", 1);
    EXPECT_EQ(korvel_app::default_data_root(),
              std::filesystem::path("/home/player/.local/share/Ostravale/Brindlecourt"));
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", home.c_str(), 1);
}

TEST(DataFolder, ThePrivateFolderIsCreatedForItsUserOnly) {
    korvel_testing::TempDir temp;
    ASSERT_TRUE(korvel_app::ensure_private_folder(temp / "a" / "b").has_value());
    struct stat info {};
    ASSERT_EQ(::stat((temp / "a" / "b").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(LauncherExe, AnAbsoluteOverrideIsTakenUncheckedAndARelativeOneIgnored) {
    ::setenv("KORVEL_LAUNCHER_EXE", "/nowhere/brindlecourt", 1);
    EXPECT_EQ(korvel_app::launcher_exe(), std::filesystem::path("/nowhere/brindlecourt"));
    ::setenv("KORVEL_LAUNCHER_EXE", "relative/brindlecourt", 1);
    auto const own = korvel_app::launcher_exe();
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->filename(), "korvel_app_tests");
    ::unsetenv("KORVEL_LAUNCHER_EXE");
}

} // namespace
