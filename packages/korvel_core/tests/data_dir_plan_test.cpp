#include "korvel_core/data_dir/relocate.hpp"

#include "data_dir_support.hpp"

#include <korvel_testing/runtime.hpp>
#include <korvel_testing/unprivileged.hpp>

namespace korvel_core::relocate {
namespace {

using namespace data_dir_testing;
namespace paths = korvel_common::paths;

VolumeFacts one_volume(Path mount, std::optional<std::uint64_t> free)
{
    return VolumeFacts{[mount] { return std::vector<Path>{mount}; },
                       [free](Path const&) -> std::optional<std::uint64_t> { return free; }};
}

VolumeFacts no_volumes()
{
    return VolumeFacts{[] { return std::vector<Path>{}; }, [](Path const&) -> std::optional<std::uint64_t> { return {}; }};
}

class RelocationPlanning : public korvel_testing::RuntimeTest {
protected:
    std::shared_ptr<state::State> state_with(StateParts parts = {})
    {
        return make_state(home, root, bus.first, std::move(parts));
    }

    DataDirResult<RelocationPlan> plan(Path picked, VolumeFacts volumes, StateParts parts = {})
    {
        return run(plan_move(state_with(std::move(parts)), std::move(picked), std::move(volumes)));
    }

    korvel_testing::TempDir temp;
    Path const home = temp / "home";
    Path const root = temp / "root";
    std::pair<korvel_events::EventBus, korvel_events::EventReceiver> bus = korvel_events::bus::channel();
};

TEST_F(RelocationPlanning, RefusalsComeInCheckOrderWithTheirExactTexts)
{
    write_bytes(root / "metadata/versions/1.8.9.jar", 10);
    auto const shown_root = paths::display(root);
    struct Case {
        char const* name;
        std::function<void()> setup;
        Path to;
        std::string text;
    };
    Case const cases[] = {
        {"the current data root", [] {}, root, "Your game data is already there."},
        {"the data root spelled with a trailing separator", [] {}, Path(root.string() + "/"), "Your game data is already there."},
        {"a subfolder of it", [] {}, root / "inner", "Pick a folder outside " + shown_root + " (one cannot hold the other)."},
        {"a folder that holds it", [] {}, temp.path(), "Pick a folder outside " + shown_root + " (one cannot hold the other)."},
        {"an interrupted copy, even when nested checks pass",
         [this] { write_text(temp / "half/Korvel/.korvel_migrating", ""); }, temp / "half/Korvel",
         paths::display(temp / "half/Korvel") + " holds a move that was interrupted. Delete that folder and try again."},
        {"a folder with data", [this] { write_text(temp / "busy/Korvel/a.txt", "a"); }, temp / "busy/Korvel",
         paths::display(temp / "busy/Korvel") + " is not empty. Pick an empty folder."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        auto planned = run(build_plan(root, c.to, std::nullopt, state_with(), {}, no_volumes()));
        ASSERT_FALSE(planned);
        EXPECT_EQ(planned.error().display(), c.text);
    }
}

TEST_F(RelocationPlanning, PickedFoldersGoThroughTheTargetRule)
{
    write_bytes(root / "metadata/versions/1.8.9.jar", 10);
    struct Case {
        char const* name;
        std::function<void()> setup;
        Path picked;
        std::optional<Path> to;
        std::string text;
    };
    Case const cases[] = {
        {"a busy folder plans into its Korvel subfolder", [this] { write_text(temp / "games/other.txt", "x"); },
         temp / "games", temp / "games/Korvel", ""},
        {"a busy Korvel folder is its own target and so refused", [this] { write_text(temp / "k/Korvel/a.txt", "a"); },
         temp / "k/Korvel", std::nullopt, paths::display(temp / "k/Korvel") + " is not empty. Pick an empty folder."},
        {"a subfolder of the data root", [] {}, root / "sub", std::nullopt,
         "Pick a folder outside " + paths::display(root) + " (one cannot hold the other)."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        auto planned = plan(c.picked, no_volumes());
        if (c.to) {
            ASSERT_TRUE(planned) << planned.error().display();
            EXPECT_EQ(planned->to, *c.to);
        } else {
            ASSERT_FALSE(planned);
            EXPECT_EQ(planned.error().display(), c.text);
        }
    }
    EXPECT_FALSE(fs::exists(root / "sub")) << "the probe leaves nothing behind";
}

TEST_F(RelocationPlanning, AnOldCopyStillOnDiskBlocksTheNextPlan)
{
    write_bytes(temp / "old/file.bin", 1500);
    StateParts parts;
    parts.settings.previous_data_dir = temp / "old";
    auto planned = plan(temp / "dest", no_volumes(), parts);
    ASSERT_FALSE(planned);
    EXPECT_EQ(planned.error().display(), "Clear the 1.5 KB still sitting in " + paths::display(temp / "old") +
                                             " first. Korvel keeps track of one old folder at a time.");

    fs::remove_all(temp / "old");
    EXPECT_TRUE(plan(temp / "dest", no_volumes(), parts)) << "an old copy that is gone";
    parts.settings.previous_data_dir = root;
    EXPECT_TRUE(plan(temp / "dest", no_volumes(), parts)) << "the old copy is the data root";
}

TEST_F(RelocationPlanning, FreeSpaceMustHoldTheDataPlusFivePercent)
{
    write_bytes(root / "metadata/a.bin", 2000);
    auto fits = plan(temp / "dest", one_volume(temp.path(), 2100));
    ASSERT_TRUE(fits) << fits.error().display();
    EXPECT_EQ(fits->bytes, 2000u);
    EXPECT_EQ(fits->free_bytes, 2100u);
    EXPECT_EQ(fits->to, temp / "dest");
    EXPECT_EQ(fits->from, root);
    EXPECT_TRUE(fits->warning) << "2,100 bytes free is low";

    auto short_of_room = plan(temp / "dest", one_volume(temp.path(), 2099));
    ASSERT_FALSE(short_of_room);
    EXPECT_EQ(short_of_room.error().display(),
              paths::display(temp / "dest") + " needs 2.0 KB and only 2.1 KB is free there.");

    auto unknown = plan(temp / "dest", no_volumes());
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->free_bytes, std::nullopt);
    EXPECT_EQ(unknown->warning, std::nullopt);
}

TEST_F(RelocationPlanning, RunningGamesAndSyncsRefuseFirst)
{
    struct Case {
        char const* name;
        std::size_t games;
        bool syncing;
        char const* text;
    };
    Case const cases[] = {
        {"one game", 1, false, "Close Minecraft first. 1 instance is still open."},
        {"two games", 2, false, "Close Minecraft first. 2 instances are still open."},
        {"a sync and games", 3, true, "Wait for the sync from the shared folder to finish first."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StateParts parts;
        parts.neighbours = fixed_neighbours({}, c.games, c.syncing);
        auto planned = plan(temp / "dest", no_volumes(), parts);
        ASSERT_FALSE(planned);
        EXPECT_EQ(planned.error().display(), c.text);
    }
}

TEST_F(RelocationPlanning, AMoveAlreadyRecordedIsWaitingForARestart)
{
    StateParts parts;
    parts.settings.data_dir = temp / "elsewhere";
    auto planned = plan(temp / "dest", no_volumes(), parts);
    ASSERT_FALSE(planned);
    EXPECT_EQ(planned.error().display(),
              "A move to " + paths::display(temp / "elsewhere") + " is already waiting. Restart Korvel to finish it.");

    // The recorded folder is the one in use, spelled with a trailing separator.
    parts.settings.data_dir = Path(root.string() + "//");
    EXPECT_TRUE(plan(temp / "dest", no_volumes(), parts));
}

TEST_F(RelocationPlanning, WithoutADataRootNothingCanBePlanned)
{
    auto state = make_state(home, root, bus.first);
    auto unresolved = std::make_shared<state::State>(CoreFolders{home, Path()}, bus.first,
                                                     std::make_unique<settings::SettingsStore>(home, default_settings()),
                                                     state::ServiceRegistry{}, std::vector<state::ApiConfigSink>{},
                                                     settings::api_config_from_settings(default_settings()));
    auto planned = run(plan_move(unresolved, temp / "dest", no_volumes()));
    ASSERT_FALSE(planned);
    EXPECT_EQ(planned.error().display(),
              "Couldn't work out where your game data lives: Could not resolve launcher data directory");
}

TEST_F(RelocationPlanning, MovingHomeIgnoresTheHomeEntriesButNothingElse)
{
    for (auto const* name : {"settings.json", "auth.json", "logs/launcher.log", "themes/dark.json"})
        write_text(home / name, "x");
    write_bytes(root / "clusters/a/options.txt", 30);
    auto planned = run(plan_move_home(state_with(), no_volumes()));
    ASSERT_TRUE(planned) << planned.error().display();
    EXPECT_EQ(planned->to, home);
    EXPECT_EQ(planned->bytes, 30u);

    write_text(home / "clusters/old/options.txt", "x");
    auto refused = run(plan_move_home(state_with(), no_volumes()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), paths::display(home) + " is not empty. Pick an empty folder.");

    auto at_home = make_state(home, home, bus.first);
    auto already = run(plan_move_home(at_home, no_volumes()));
    ASSERT_FALSE(already);
    EXPECT_EQ(already.error().display(), "Your game data is already in the default folder.");
}

TEST_F(RelocationPlanning, InventorySkipsTopLevelNamesOnlyAndNeverFollowsLinks)
{
    for (auto const* name : {"settings.json", "settings.json.corrupt", "auth.json", "logs/l.log", "themes/t.json",
                             "user_data.db", "user_data.db-wal", "user_data.db-shm", "user_data.db-journal"})
        write_text(home / name, "skip");
    write_text(home / "backups/user_data.db", "12345");
    write_text(home / "Settings.json", "123");
    write_bytes(temp / "outside/big.bin", 5000);
    fs::create_directory_symlink(temp / "outside", home / "link_to_outside");
    fs::create_directories(home / "empty");

    auto const skip = move_skip_list(home, home / "user_data.db", home);
    EXPECT_EQ(skip, (std::vector<std::string>{"user_data.db", "user_data.db-wal", "user_data.db-shm",
                                              "user_data.db-journal", "settings.json", "settings.json.corrupt",
                                              "auth.json", "logs", "themes"}));
    EXPECT_EQ(move_skip_list(home, root / "user_data.db", root).size(), 4u) << "the home entries only from home";

    auto listed = run(inventory(home, skip));
    ASSERT_TRUE(listed) << listed.error().display();
    std::sort(listed->dirs.begin(), listed->dirs.end());
    std::sort(listed->files.begin(), listed->files.end(), [](auto const& a, auto const& b) { return a.path < b.path; });
    EXPECT_EQ(listed->dirs, (std::vector<Path>{"backups", "empty"}));
    EXPECT_EQ(listed->files, (std::vector<InventoryFile>{{"Settings.json", 3}, {"backups/user_data.db", 5}}));
    EXPECT_EQ(listed->links, std::vector<Path>{"link_to_outside"});
    EXPECT_EQ(listed->total_bytes, 8u);
}

TEST_F(RelocationPlanning, AFolderThatCannotBeListedFailsTheInventoryNamingIt)
{
    auto missing = run(inventory(temp / "missing", {}));
    ASSERT_FALSE(missing);
    auto const shown_missing = paths::display(temp / "missing");
    EXPECT_EQ(missing.error().display(), "Couldn't read " + shown_missing + ": An error occurred whilst accessing path '" +
                                             shown_missing + "': No such file or directory (os error 2)");

    write_text(temp / "tree/locked/secret.txt", "x");
    temp.open_to_everyone();
    fs::permissions(temp / "tree", fs::perms(0755));
    fs::permissions(temp / "tree/locked", fs::perms(0700));
    auto const outcome = korvel_testing::run_unprivileged([&](auto const& report) {
        korvel_common::Runtime runtime(korvel_common::RuntimeOptions{.worker_threads = 1, .max_blocking_threads = 2});
        auto listed = runtime.block_on(inventory(temp / "tree", {}));
        report(listed ? std::string("listed") : listed.error().display());
        return 0;
    });
    auto const locked = paths::display(temp / "tree/locked");
    EXPECT_EQ(outcome.output, "Couldn't read " + locked + ": An error occurred whilst accessing path '" + locked +
                                  "': Permission denied (os error 13)");
}

TEST_F(RelocationPlanning, LeftoversAreTheRecordedOldCopyWhileItExistsElsewhere)
{
    write_bytes(temp / "old/a.bin", 700);
    StateParts parts;
    parts.settings.previous_data_dir = temp / "old";
    auto found = run(leftovers(state_with(parts)));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, temp / "old");
    EXPECT_EQ(found->bytes, 700u);

    parts.settings.previous_data_dir = Path(root.string() + "/");
    EXPECT_EQ(run(leftovers(state_with(parts))), std::nullopt);
    EXPECT_EQ(run(leftovers(state_with())), std::nullopt);
}

} // namespace
} // namespace korvel_core::relocate
