#include "korvel_core/data_dir/layout.hpp"
#include "korvel_core/data_dir/relocate.hpp"

#include "data_dir_support.hpp"

#include <korvel_testing/log_capture.hpp>

#include <sys/wait.h>

namespace korvel_core::storage {
namespace {

using namespace data_dir_testing;

TEST(DataDirLayout, EveryAccessorJoinsItsNamesOntoTheHomeOrTheDataRoot)
{
    Layout const layout("/h", "/d");
    struct Case {
        char const* name;
        Path actual;
        char const* expected;
    };
    Case const cases[] = {
        {"settings_path", layout.settings_path(), "/h/settings.json"},
        {"settings_corrupt_path", layout.settings_corrupt_path(), "/h/settings.json.corrupt"},
        {"auth_path", layout.auth_path(), "/h/auth.json"},
        {"logs_dir", layout.logs_dir(), "/h/logs"},
        {"themes_dir", layout.themes_dir(), "/h/themes"},
        {"database_path", layout.database_path(), "/d/user_data.db"},
        {"metadata_dir", layout.metadata_dir(), "/d/metadata"},
        {"assets_dir", layout.assets_dir(), "/d/metadata/assets"},
        {"asset_indexes_dir", layout.asset_indexes_dir(), "/d/metadata/assets/indexes"},
        {"asset_objects_dir", layout.asset_objects_dir(), "/d/metadata/assets/objects"},
        {"caches_dir", layout.caches_dir(), "/d/metadata/caches"},
        {"bundles_cache_dir", layout.bundles_cache_dir(), "/d/metadata/caches/bundles"},
        {"images_cache_dir", layout.images_cache_dir(), "/d/metadata/caches/images"},
        {"local_images_dir", layout.local_images_dir(), "/d/metadata/caches/images/local"},
        {"profiles_cache_dir", layout.profiles_cache_dir(), "/d/metadata/caches/profiles"},
        {"natives_dir", layout.natives_dir(), "/d/metadata/natives"},
        {"versions_dir", layout.versions_dir(), "/d/metadata/versions"},
        {"libraries_dir", layout.libraries_dir(), "/d/metadata/libraries"},
        {"resources_dir", layout.resources_dir(), "/d/metadata/resources"},
        {"packages_dir", layout.packages_dir(), "/d/metadata/packages"},
        {"java_dir", layout.java_dir(), "/d/metadata/java"},
        {"clusters_dir", layout.clusters_dir(), "/d/clusters"},
        {"cluster_dir", layout.cluster_dir("alpha"), "/d/clusters/alpha"},
        {"cluster_mods_dir", layout.cluster_mods_dir("alpha"), "/d/clusters/alpha/mods"},
        {"legacy_game_dir", layout.legacy_game_dir(), "/d/.minecraft"},
        {"shared_game_dir without group", layout.shared_game_dir(std::nullopt), "/d/.minecraft"},
        {"shared_game_dir with group", layout.shared_game_dir("friends"), "/d/shared/friends"},
        {"shared_mods_dir", layout.shared_mods_dir("friends"), "/d/shared/friends/mods"},
        {"shared_dir", layout.shared_dir(), "/d/shared"},
        {"trash_dir", layout.trash_dir(), "/d/.trash"},
        {"import_dir", layout.import_dir(), "/d/.import"},
        {"reset_backups_dir", layout.reset_backups_dir(), "/d/.reset-backups"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, Path(c.expected));
    }
    EXPECT_EQ(layout.shared_game_dirs({"a", "b"}), (std::vector<Path>{"/d/shared/a", "/d/shared/b"}));
}

TEST(DataDirLayout, HomeIsTheLocalCandidateOnlyWhenItHoldsSettingsAsARegularFile)
{
    korvel_testing::TempDir temp;
    KnownFolders const known{temp / "local", temp / "roaming"};
    auto const local = temp / "local/Ostravale/Brindlecourt/data";
    auto const roaming = temp / "roaming/Ostravale/Brindlecourt";

    EXPECT_EQ(resolve_home(known), roaming) << "fresh installation";
    EXPECT_EQ(org_data_dir(known), temp / "roaming/Ostravale");
    EXPECT_EQ(project_data_dir(known), local);

    fs::create_directories(local / "settings.json");
    EXPECT_EQ(resolve_home(known), roaming) << "a folder named settings.json";
    fs::remove(local / "settings.json");
    fs::create_symlink(temp / "elsewhere.json", local / "settings.json");
    write_text(temp / "elsewhere.json", "{}");
    EXPECT_EQ(resolve_home(known), roaming) << "a link named settings.json";
    fs::remove(local / "settings.json");
    write_text(local / "settings.json", "{}");
    EXPECT_EQ(resolve_home(known), local) << "an installation that uses the local candidate";

    EXPECT_EQ(resolve_home(KnownFolders{temp / "local", std::nullopt}), local);
    EXPECT_EQ(resolve_home(KnownFolders{}), std::nullopt);
}

TEST(DataDirLayout, SharingGroupIsTheTrimmedPlainNameOfTheMarkerFile)
{
    korvel_testing::TempDir temp;
    Layout const layout(temp / "home", temp / "root");
    struct Case {
        char const* name;
        std::optional<std::string> content;
        std::optional<std::string> group;
    };
    Case const cases[] = {
        {"spaces before, line break after", "  friends\n", "friends"},
        {"non-breaking and ideographic spaces", "\xC2\xA0" "friends\xE3\x80\x80", "friends"},
        {"two components", "a/b", std::nullopt},
        {"backslash", "a\\b", std::nullopt},
        {"two dots", "..", std::nullopt},
        {"one dot", ".", std::nullopt},
        {"only white space", " \t\n", std::nullopt},
        {"not UTF-8", "fri\xFF" "ends", std::nullopt},
        {"no file", std::nullopt, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(temp / "root");
        fs::create_directories(layout.cluster_dir("alpha"));
        if (c.content)
            write_text(layout.cluster_dir("alpha") / ".shared_group", *c.content);
        EXPECT_EQ(layout.cluster_shared_group("alpha"), c.group);
        auto const game_dir = c.group ? temp / "root/shared" / *c.group : temp / "root/.minecraft";
        EXPECT_EQ(layout.shared_game_dir_for("alpha"), game_dir);
        EXPECT_EQ(layout.cluster_game_dir("alpha", false), game_dir);
        EXPECT_EQ(layout.shared_mod_path("alpha"), game_dir / "mods/alpha");
    }
}

TEST(DataDirLayout, DedicatedFlagOrMarkerPutsTheGameInTheClusterFolder)
{
    korvel_testing::TempDir temp;
    Layout const layout(temp / "home", temp / "root");
    write_text(layout.cluster_dir("alpha") / ".shared_group", "friends");
    EXPECT_EQ(layout.cluster_game_dir("alpha", true), layout.cluster_dir("alpha"));
    EXPECT_FALSE(layout.has_dedicated_directory("alpha"));
    write_text(layout.cluster_dir("alpha") / ".dedicated_directory", "");
    EXPECT_TRUE(layout.has_dedicated_directory("alpha"));
    EXPECT_EQ(layout.cluster_game_dir("alpha", false), layout.cluster_dir("alpha"));
}

TEST(DataDirLayout, LocalImageReferencesResolveOnlyForSafeNames)
{
    Layout const layout("/h", "/d");
    struct Case {
        char const* reference;
        std::optional<Path> expected;
    };
    Case const cases[] = {
        {"local:cover.png", Path("/d/metadata/caches/images/local/cover.png")},
        {"local:", std::nullopt},
        {"local:a/b.png", std::nullopt},
        {"local:a\\b.png", std::nullopt},
        {"local:a..b", std::nullopt},
        {"local:..", std::nullopt},
        {"LOCAL:cover.png", std::nullopt},
        {"remote:cover.png", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(layout.cached_image_path(c.reference), c.expected);
    }
}

TEST(DataDirLayout, PlainNamesAreOneNormalComponent)
{
    for (auto const* name : {"alpha", "my pack", ".hidden", "a..b"})
        EXPECT_TRUE(is_plain_name(name)) << name;
    for (auto const* name : {"", ".", "..", "a/b", "/a", "a\\b", "a/"})
        EXPECT_FALSE(is_plain_name(name)) << name;
}

TEST(DataDirLayout, PickerStartsInTheOrganisationFolderWhenItExists)
{
    korvel_testing::TempDir temp;
    KnownFolders const known{std::nullopt, temp / "roaming"};
    EXPECT_EQ(data_folder_picker_start(known, temp / "root"), temp / "root");
    fs::create_directories(temp / "roaming/Ostravale");
    EXPECT_EQ(data_folder_picker_start(known, temp / "root"), temp / "roaming/Ostravale");
    EXPECT_EQ(data_folder_picker_start(KnownFolders{}, std::nullopt), std::nullopt);
}

TEST(DataDirLayout, HomeFolderIsCreatedPrivateToItsUser)
{
    korvel_testing::TempDir temp;
    auto const home = temp / "share/Ostravale/Brindlecourt";
    ASSERT_FALSE(ensure_home(home));
    EXPECT_EQ(mode_of(home), 0700u);
}

// The cells live for the whole process, so they are exercised in a child.
TEST(DataDirLayout, ProcessCellsResolveOnceAndKeepTheFirstDataRoot)
{
    korvel_testing::TempDir temp;
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("XDG_DATA_HOME", (temp / "share").c_str(), 1);
        auto const home = temp / "share/Ostravale/Brindlecourt";
        int failures = 0;
        failures += data_dir() != std::optional<Path>(home);
        failures += data_root() != std::optional<Path>(home);
        // A settings file appearing in the local candidate later changes nothing.
        write_text(temp / "share/Ostravale/Brindlecourt/data/settings.json", "{}");
        failures += data_dir() != std::optional<Path>(home);
        set_data_root(temp / "first");
        set_data_root(temp / "second");
        failures += data_root() != std::optional<Path>(temp / "first");
        auto const layout = Layout::current();
        failures += !layout || layout->database_path() != temp / "first/user_data.db" ||
                    layout->settings_path() != home / "settings.json";
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DataDirLayout, StartUpAdoptsTheConfiguredFolderUnlessAMoveIntoItNeverFinished)
{
    korvel_testing::TempDir temp;
    auto const home = temp / "home";
    auto const moved = temp / "moved";
    fs::create_directories(moved);

    auto none = relocate::choose_data_root(home, std::nullopt);
    EXPECT_EQ(none.root, home);
    EXPECT_EQ(none.refused, std::nullopt);

    auto adopted = relocate::choose_data_root(home, moved);
    EXPECT_EQ(adopted.root, moved);
    EXPECT_EQ(adopted.refused, std::nullopt);

    write_text(moved / ".korvel_migrating", "");
    auto refused = relocate::choose_data_root(home, moved);
    EXPECT_EQ(refused.root, home);
    EXPECT_EQ(refused.refused, moved);

    korvel_testing::LogCapture capture("error");
    relocate::report_refused_data_root(moved);
    EXPECT_TRUE(capture.contains("a move of the game data folder never finished; staying on the old folder path=" +
                                 korvel_common::paths::display(moved)));
}

} // namespace
} // namespace korvel_core::storage
