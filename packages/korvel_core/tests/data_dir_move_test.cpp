#include "korvel_core/data_dir/relocate.hpp"

#include "data_dir_support.hpp"

#include <korvel_db/connection.hpp>
#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>

#include <future>

namespace korvel_core::relocate {
namespace {

using namespace data_dir_testing;
namespace paths = korvel_common::paths;

class DataFolderMove : public korvel_testing::RuntimeTest {
protected:
    ~DataFolderMove() override { set_move_step_hook({}); }

    // A data root with a little of everything, and a migrated database.
    void populate_root()
    {
        write_text(root / "metadata/versions/1.8.9/1.8.9.json", "{\"id\":\"1.8.9\"}");
        write_bytes(root / "metadata/libraries/lwjgl.jar", 3000);
        write_text(root / "clusters/alpha/options.txt", "fov:70");
        fs::create_directories(root / "clusters/alpha/saves");
        write_text(root / "metadata/java/zulu8/bin/java", "#!java");
    }

    korvel_db::Pool open_database(Path const& database)
    {
        auto pool = run(korvel_db::pool::connect(database));
        EXPECT_TRUE(pool) << pool.error().display();
        return *pool;
    }

    void execute(korvel_db::Pool const& pool, std::string sql)
    {
        auto job = [sql](korvel_db::Connection& connection) { return connection.execute_script(sql); };
        auto done = run(pool.run(std::move(job)));
        ASSERT_TRUE(done) << done.error().display();
    }

    std::vector<std::string> column(Path const& database, std::string sql)
    {
        auto connection = korvel_db::Connection::open(database);
        EXPECT_TRUE(connection);
        auto rows = (*connection)->fetch_all<std::string>(sql);
        EXPECT_TRUE(rows) << rows.error().display();
        return rows ? *rows : std::vector<std::string>{};
    }

    std::shared_ptr<state::State> state_with(StateParts parts = {})
    {
        if (!parts.pool)
            parts.pool = pool;
        return make_state(home, root, bus.first, std::move(parts));
    }

    DataDirResult<RelocationOutcome> move(std::shared_ptr<state::State> state, Path to, ProgressSender progress = {})
    {
        return run(relocate(std::move(state), root, std::move(to), std::move(progress)));
    }

    settings::LauncherSettings saved_settings() { return settings::load_settings_blocking(home, nullptr).settings; }

    korvel_testing::TempDir temp;
    Path const home = temp / "home";
    Path const root = temp / "root";
    Path const dest = temp / "dest";
    std::pair<korvel_events::EventBus, korvel_events::EventReceiver> bus = korvel_events::bus::channel();
    korvel_db::Pool pool = [this] {
        fs::create_directories(root);
        return open_database(root / "user_data.db");
    }();
};

TEST_F(DataFolderMove, CopiesEverythingAndRecordsBothFoldersForTheNextStart)
{
    populate_root();
    fs::create_directory_symlink(temp.path(), root / "shortcut");
    execute(pool, "INSERT INTO java_versions (absolute_path, major, version, vendor, os_arch) VALUES ('" +
                      java_metadata_dir(root) + "/zulu8/bin/java', 8, '1.8.0', 'Azul', 'amd64');"
                      "INSERT INTO setting_profiles (name, java_path) VALUES ('Global', '" +
                      java_metadata_dir(root) + "/zulu8/bin/java');");
    auto const without_database = [](std::map<std::string, std::string> files) {
        std::erase_if(files, [](auto const& file) { return file.first.starts_with("user_data.db"); });
        return files;
    };
    auto const before = without_database(tree_contents(root));
    auto state = state_with();
    korvel_testing::LogCapture capture("info");

    auto moved = move(state, dest);
    ASSERT_TRUE(moved) << moved.error().display();
    EXPECT_EQ(moved->to, dest);
    EXPECT_EQ(moved->bytes, 3000u + 14 + 6 + 6);
    EXPECT_EQ(moved->links_left, 1u);
    EXPECT_FALSE(relocation_in_progress());

    EXPECT_TRUE(without_database(tree_contents(dest)) == before) << "every file arrived as it was";
    EXPECT_TRUE(fs::is_directory(dest / "clusters/alpha/saves")) << "empty folders arrive too";
    EXPECT_FALSE(fs::exists(dest / ".korvel_migrating"));
    EXPECT_FALSE(fs::exists(dest / "shortcut")) << "links are not reproduced";
    EXPECT_TRUE(without_database(tree_contents(root)) == before) << "the old folder keeps its data";

    auto const settings = saved_settings();
    EXPECT_EQ(settings.data_dir, dest);
    EXPECT_EQ(settings.previous_data_dir, root);
    EXPECT_EQ(state->folders().root, root) << "the running launcher stays on the old folder";

    auto const moved_java = java_metadata_dir(dest) + "/zulu8/bin/java";
    EXPECT_EQ(column(dest / "user_data.db", "SELECT java_path FROM setting_profiles WHERE name = 'Global'"),
              std::vector<std::string>{moved_java});
    EXPECT_EQ(column(dest / "user_data.db", "SELECT absolute_path FROM java_versions"), std::vector<std::string>{moved_java});
    EXPECT_EQ(column(root / "user_data.db", "SELECT absolute_path FROM java_versions"),
              std::vector<std::string>{java_metadata_dir(root) + "/zulu8/bin/java"})
        << "the live database is not changed";
    EXPECT_TRUE(capture.contains("leaving a link behind; it points outside our tree path=shortcut"));
    EXPECT_TRUE(capture.contains("repointed Java runtimes at the new folder rows=2"));
    EXPECT_TRUE(capture.contains("the game data moved; a restart picks up the new folder bytes=3026 path=" +
                                 paths::display(dest)));

    auto again = move(state, temp / "third");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().display(),
              "A move to " + paths::display(dest) + " is already waiting. Restart Korvel to finish it.");
}

TEST_F(DataFolderMove, PreconditionsRefuseBeforeAnythingIsTouched)
{
    populate_root();
    auto moved = run(relocate(state_with(), temp / "not-root", dest, {}));
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().display(), "The data folder changed since this move was planned.");
    EXPECT_FALSE(fs::exists(dest));

    StateParts parts;
    parts.neighbours = fixed_neighbours({}, 2);
    auto busy = move(state_with(parts), dest);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().display(), "Close Minecraft first. 2 instances are still open.");

    write_text(dest / "holiday.jpg", "x");
    auto occupied = move(state_with(), dest);
    ASSERT_FALSE(occupied);
    EXPECT_EQ(occupied.error().display(), paths::display(dest) + " is not empty. Pick an empty folder.");
    EXPECT_EQ(tree_contents(dest).size(), 1u);
    EXPECT_EQ(saved_settings().data_dir, std::nullopt);
}

TEST_F(DataFolderMove, ASecondMoveWhileOneRunsIsRefused)
{
    populate_root();
    std::promise<void> reached;
    std::promise<void> release;
    auto released = release.get_future().share();
    set_move_step_hook([&reached, released](std::string_view step) {
        if (step == "marker_written") {
            reached.set_value();
            released.wait();
        }
    });
    auto state = state_with();
    auto first = korvel_common::asio::co_spawn(runtime.executor(), relocate(state, root, dest, {}),
                                               korvel_common::asio::use_future);
    reached.get_future().wait();
    EXPECT_TRUE(relocation_in_progress());
    set_move_step_hook({});
    auto second = move(state, temp / "other");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().display(), "Another move of the game data folder is already running.");
    EXPECT_TRUE(relocation_in_progress()) << "the refused move leaves the running one's flag alone";
    release.set_value();
    ASSERT_TRUE(first.get());
    EXPECT_FALSE(relocation_in_progress());
    EXPECT_FALSE(fs::exists(temp / "other"));
}

TEST_F(DataFolderMove, AFailedCopyRemovesOnlyADestinationCarryingTheMarker)
{
    populate_root();
    // The file grows between the inventory and its copy.
    set_move_step_hook([this](std::string_view step) {
        if (step == "marker_written")
            write_text(root / "clusters/alpha/options.txt", "fov:70,gamma:1");
    });
    auto failed = move(state_with(), dest);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "clusters/alpha/options.txt arrived short. Nothing was removed from the old folder.");
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_EQ(saved_settings().data_dir, std::nullopt);
    EXPECT_FALSE(relocation_in_progress());

    // Without the marker the destination is not ours to remove.
    write_text(root / "clusters/alpha/options.txt", "fov:70");
    set_move_step_hook([this](std::string_view step) {
        if (step == "marker_written") {
            fs::remove(dest / ".korvel_migrating");
            write_text(root / "clusters/alpha/options.txt", "fov:70,gamma:1");
        }
    });
    korvel_testing::LogCapture capture("error");
    auto unmarked = move(state_with(), dest);
    ASSERT_FALSE(unmarked);
    EXPECT_TRUE(fs::exists(dest));
    EXPECT_TRUE(capture.contains("leaving the destination alone; it is not carrying our marker path=" +
                                 paths::display(dest)));
}

TEST_F(DataFolderMove, FailedSaveRemovesTheCopyAndRestoresBothFieldsInMemory)
{
    populate_root();
    fs::create_directories(home / "settings.json"); // a folder in its place: no save can succeed
    StateParts parts;
    parts.settings.previous_data_dir = temp / "gone";
    auto state = state_with(parts);
    auto failed = move(state, dest);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().display().starts_with("Everything was copied but your settings could not be saved: "))
        << failed.error().display();
    EXPECT_FALSE(fs::exists(dest));
    auto const record = state->settings().snapshot();
    EXPECT_EQ(record.data_dir, std::nullopt);
    EXPECT_EQ(record.previous_data_dir, temp / "gone");
}

TEST_F(DataFolderMove, AFailedMoveIntoTheHomeFolderKeepsWhatTheHomeFolderHeld)
{
    populate_root();
    write_text(home / "settings.json", "{}");
    write_text(home / "auth.json", "{\"accounts\":[]}");
    write_text(home / "logs/launcher.log", "log");
    write_text(home / "desktop.ini", "clutter");
    set_move_step_hook([this](std::string_view step) {
        if (step == "file_copied")
            write_text(root / "metadata/versions/1.8.9/1.8.9.json", "{\"id\":\"1.8.9\",\"grown\":true}");
    });
    auto failed = move(state_with(), home);
    ASSERT_FALSE(failed);
    auto left = tree_contents(home);
    EXPECT_EQ(left, (std::map<std::string, std::string>{{"auth.json", "{\"accounts\":[]}"},
                                                        {"desktop.ini", "clutter"},
                                                        {"logs/launcher.log", "log"},
                                                        {"settings.json", "{}"}}));
}

TEST_F(DataFolderMove, ProgressIsThrottledToOneReportPer32MiBAndAFinalOne)
{
    for (int i = 0; i < 4; ++i)
        write_bytes(root / fmt::format("metadata/big{}.bin", i), 10'000'000);
    auto [sender, receiver] = progress_channel();
    std::vector<RelocationProgress> seen;
    std::mutex seen_mutex;
    receiver.on_value([&](RelocationProgress value) {
        std::lock_guard lock(seen_mutex);
        seen.push_back(value);
    });
    auto moved = move(state_with(), dest, sender);
    ASSERT_TRUE(moved) << moved.error().display();
    EXPECT_EQ(seen, (std::vector<RelocationProgress>{{40'000'000, 40'000'000}, {40'000'000, 40'000'000}}));
    EXPECT_EQ(receiver.latest(), std::optional(RelocationProgress{40'000'000, 40'000'000}));
}

TEST_F(DataFolderMove, ASourceOfOnlySkippedNamesSendsTheSingleFinalReport)
{
    auto [sender, receiver] = progress_channel();
    std::vector<RelocationProgress> seen;
    receiver.on_value([&](RelocationProgress value) { seen.push_back(value); });
    auto moved = move(state_with(), dest, sender);
    ASSERT_TRUE(moved) << moved.error().display();
    EXPECT_EQ(seen, (std::vector<RelocationProgress>{RelocationProgress{0, 0}}));
    EXPECT_TRUE(fs::exists(dest / "user_data.db"));
}

TEST_F(DataFolderMove, JavaPathsUnderTheOldJavaFolderArePointedAtTheNewOne)
{
    auto const old_java = java_metadata_dir(root);
    fs::create_directories(dest);
    execute(pool, "PRAGMA foreign_keys = OFF;"
                  "INSERT INTO java_versions (absolute_path, major, version, vendor, os_arch) VALUES "
                  "('" + old_java + "/zulu17/bin/java', 17, '17', 'Azul', 'amd64'),"
                  "('" + old_java + "foo/bin/java', 8, '8', 'x', 'amd64'),"
                  "('/usr/lib/jvm/java-17/bin/java', 17, '17', 'Debian', 'amd64');"
                  "INSERT INTO setting_profiles (name, java_path) VALUES "
                  "('inside', '" + old_java + "/zulu17/bin/java'),"
                  "('system', '/usr/lib/jvm/java-17/bin/java'),"
                  "('own', '/opt/my-java/bin/java'),"
                  "('none', NULL);"
                  "PRAGMA foreign_keys = ON;");
    korvel_testing::LogCapture capture("info");
    auto copied = run(copy_database(state_with(), root, dest));
    ASSERT_TRUE(copied) << copied.error().display();

    auto const new_java = java_metadata_dir(dest);
    EXPECT_EQ(column(dest / "user_data.db", "SELECT name || '=' || java_path FROM setting_profiles "
                                            "WHERE java_path IS NOT NULL ORDER BY name"),
              (std::vector<std::string>{"inside=" + new_java + "/zulu17/bin/java", "own=/opt/my-java/bin/java",
                                        "system=/usr/lib/jvm/java-17/bin/java"}));
    EXPECT_EQ(column(dest / "user_data.db", "SELECT absolute_path FROM java_versions ORDER BY absolute_path"),
              (std::vector<std::string>{new_java + "/zulu17/bin/java", new_java + "foo/bin/java",
                                        "/usr/lib/jvm/java-17/bin/java"}));
    EXPECT_TRUE(capture.contains("repointed Java runtimes at the new folder rows=3"));
    EXPECT_TRUE(capture.contains("profiles name a Java runtime the launcher does not manage; left as they are count=1"))
        << "a user's own Java does not block the move";
}

TEST_F(DataFolderMove, NoJavaInsideTheOldFolderRewritesNothing)
{
    fs::create_directories(dest);
    korvel_testing::LogCapture capture("info");
    ASSERT_TRUE(run(copy_database(state_with(), root, dest)));
    EXPECT_FALSE(capture.contains("repointed Java runtimes"));

    auto again = run(copy_database(state_with(), root, dest));
    ASSERT_FALSE(again) << "VACUUM INTO never overwrites a file";
    EXPECT_TRUE(again.error().display().starts_with("Couldn't copy the database to " + paths::display(dest / "user_data.db") + ": "))
        << again.error().display();
}

} // namespace
} // namespace korvel_core::relocate
