#include "korvel_core/data_dir/relocate.hpp"

#include "data_dir_support.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>

namespace korvel_core::relocate {
namespace {

using namespace data_dir_testing;
namespace paths = korvel_common::paths;

class MoveCleanUp : public korvel_testing::RuntimeTest {
protected:
    std::shared_ptr<state::State> state_with(StateParts parts = {})
    {
        return make_state(home, root, bus.first, std::move(parts));
    }

    settings::LauncherSettings saved_settings() { return settings::load_settings_blocking(home, nullptr).settings; }

    // A ledger listing `paths` in `folder`.
    void write_ledger(Path const& folder, std::string const& name, std::vector<std::string> const& entries, int version = 1)
    {
        nlohmann::json document{{"version", version}, {"cluster_id", 1}, {"entries", nlohmann::json::array()}};
        for (auto const& entry : entries)
            document["entries"].push_back({{"path", entry}, {"hash", "abc"}});
        write_text(folder / name, document.dump());
    }

    korvel_testing::TempDir temp;
    Path const home = temp / "home";
    Path const root = temp / "root";
    std::pair<korvel_events::EventBus, korvel_events::EventReceiver> bus = korvel_events::bus::channel();
};

TEST_F(MoveCleanUp, LedgerEntriesAreRemovedAndTheLedgerWithThem)
{
    auto const game = root / ".minecraft";
    write_text(temp / "store/pkg.jar", "package");
    fs::create_directories(game / "mods");
    fs::create_hard_link(temp / "store/pkg.jar", game / "mods/pkg.jar");
    write_text(game / "mods/copied.jar", "copy");
    fs::create_directories(game / "resourcepacks");
    fs::create_directory_symlink(temp / "store", game / "resourcepacks/linked");
    write_text(game / "mods/own.jar", "the user's own");
    write_ledger(game, ".korvel-materialized.json", {"mods/pkg.jar", "mods/copied.jar", "mods/gone.jar", "resourcepacks/linked"});
    write_ledger(game, ".korvel-global.json", {"mods/pkg.jar"});

    korvel_testing::LogCapture capture("warn");
    run(clear_game_folder_links(state_with()));
    EXPECT_EQ(tree_contents(game), (std::map<std::string, std::string>{{"mods/own.jar", "the user's own"}}));
    EXPECT_FALSE(fs::exists(game / "resourcepacks/linked"));
    EXPECT_EQ(read_text(temp / "store/pkg.jar"), "package") << "a link's target stays";
    for (auto const& line : capture.lines())
        ADD_FAILURE() << "an entry already gone is no problem: " << line;
}

TEST_F(MoveCleanUp, LedgerEntriesThatLeaveTheGameFolderAreNotFollowed)
{
    auto const game = root / ".minecraft";
    write_text(temp / "outside.txt", "precious");
    write_text(game / "mods/a.jar", "a");
    write_ledger(game, ".korvel-materialized.json", {"../../outside.txt", "mods//a.jar", "/etc/passwd", "mods/a.jar"});
    korvel_testing::LogCapture capture("warn");
    run(clear_game_folder_links(state_with()));
    EXPECT_EQ(read_text(temp / "outside.txt"), "precious");
    EXPECT_FALSE(fs::exists(game / "mods/a.jar"));
    auto const lines = capture.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](auto const& line) { return line.find("ignoring a ledger entry that leaves its game folder") != std::string::npos; }),
              3);
}

TEST_F(MoveCleanUp, LedgersOfClustersAndDedicatedFoldersAreClearedAndForeignOnesKept)
{
    write_text(root / "clusters/alpha/mods/linked.jar", "x");
    write_ledger(root / "clusters/alpha", ".korvel-mods.json", {"mods/linked.jar"});
    write_text(root / "clusters/solo/mods/placed.jar", "x");
    write_ledger(root / "clusters/solo", ".korvel-materialized.json", {"mods/placed.jar"});
    write_text(root / "shared/friends/mods/newer.jar", "x");
    write_ledger(root / "shared/friends", ".korvel-materialized.json", {"mods/newer.jar"}, 2);
    fs::create_directories(root / "clusters/plain");

    StateParts parts;
    parts.neighbours = fixed_neighbours({cluster("Alpha", "alpha"), cluster("Solo", "solo", true), cluster("Plain", "plain")});
    korvel_testing::LogCapture capture("warn");
    run(clear_game_folder_links(state_with(parts)));
    EXPECT_FALSE(fs::exists(root / "clusters/alpha/mods/linked.jar"));
    EXPECT_FALSE(fs::exists(root / "clusters/alpha/.korvel-mods.json"));
    EXPECT_FALSE(fs::exists(root / "clusters/solo/mods/placed.jar"));
    EXPECT_TRUE(fs::exists(root / "shared/friends/mods/newer.jar")) << "a ledger of another version stays";
    EXPECT_TRUE(fs::exists(root / "shared/friends/.korvel-materialized.json"));
    EXPECT_TRUE(capture.contains("ignoring materialized manifest written by a different launcher version"));
}

TEST_F(MoveCleanUp, AFailingClusterListStillClearsTheSharedFolder)
{
    write_text(root / ".minecraft/mods/a.jar", "x");
    write_ledger(root / ".minecraft", ".korvel-materialized.json", {"mods/a.jar"});
    StateParts parts;
    parts.neighbours = fixed_neighbours({});
    parts.neighbours->list_clusters = []() -> korvel_common::Task<CoreResult<std::vector<storage::ClusterInfo>>> {
        co_return std::unexpected(CoreError::not_initialized());
    };
    korvel_testing::LogCapture capture("warn");
    run(clear_game_folder_links(state_with(parts)));
    EXPECT_FALSE(fs::exists(root / ".minecraft/mods/a.jar"));
    auto const lines = capture.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](auto const& line) {
                                return line.find("could not list clusters; only clearing the shared folder err=launcher core is not initialized") !=
                                       std::string::npos;
                            }),
              1);
}

TEST_F(MoveCleanUp, DiscardingWithoutAnOldCopyTouchesNothing)
{
    auto discarded = run(discard_leftovers(state_with()));
    ASSERT_TRUE(discarded);
    EXPECT_EQ(*discarded, 0u);
    EXPECT_FALSE(fs::exists(home / "settings.json")) << "the settings are not saved";

    StateParts parts;
    parts.settings.previous_data_dir = root;
    auto refused = run(discard_leftovers(state_with(parts)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "That is the folder you are using now.");
    EXPECT_TRUE(fs::exists(root));
}

TEST_F(MoveCleanUp, AnOldCopyElsewhereIsRemovedWholeAndForgotten)
{
    write_bytes(temp / "old/metadata/a.bin", 400);
    write_text(temp / "old/settings.json", "{}");
    StateParts parts;
    parts.settings.previous_data_dir = temp / "old";
    auto state = state_with(parts);
    auto discarded = run(discard_leftovers(state));
    ASSERT_TRUE(discarded) << discarded.error().display();
    EXPECT_EQ(*discarded, 402u);
    EXPECT_FALSE(fs::exists(temp / "old"));
    EXPECT_EQ(saved_settings().previous_data_dir, std::nullopt);
    EXPECT_EQ(run(leftovers(state)), std::nullopt);
}

TEST_F(MoveCleanUp, AnOldCopyInTheHomeFolderKeepsTheHomeEntries)
{
    write_text(home / "settings.json", "{}");
    write_text(home / "auth.json", "tokens");
    write_text(home / "logs/launcher.log", "log");
    write_bytes(home / "metadata/a.bin", 100);
    write_text(home / "user_data.db", "db");
    write_text(temp / "target/keep.txt", "mine");
    fs::create_directory_symlink(temp / "target", home / "link");
    StateParts parts;
    parts.settings.previous_data_dir = home;
    auto discarded = run(discard_leftovers(state_with(parts)));
    ASSERT_TRUE(discarded) << discarded.error().display();
    EXPECT_EQ(*discarded, 2u + 6 + 3 + 100 + 2) << "the kept entries count too";
    std::vector<std::string> left;
    for (auto const& entry : fs::directory_iterator(home))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"auth.json", "logs", "settings.json"}));
    EXPECT_EQ(read_text(temp / "target/keep.txt"), "mine") << "a link goes, never what it points to";
    EXPECT_EQ(saved_settings().previous_data_dir, std::nullopt);
}

TEST_F(MoveCleanUp, AnAbandonedFolderThatCannotBeRemovedIsReportedInTheLog)
{
    korvel_testing::LogCapture capture("info");
    run(clear_abandoned_folder(temp / "never-made"));
    EXPECT_TRUE(capture.contains("could not clear the abandoned folder; delete it before trying again path=" +
                                 paths::display(temp / "never-made")));
    write_text(temp / "made/a.txt", "a");
    run(clear_abandoned_folder(temp / "made"));
    EXPECT_FALSE(fs::exists(temp / "made"));
    EXPECT_TRUE(capture.contains("cleared the abandoned folder path=" + paths::display(temp / "made")));
}

} // namespace
} // namespace korvel_core::relocate
