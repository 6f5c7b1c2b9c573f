#include "korvel_core/data_dir/relocate.hpp"

#include "data_dir_support.hpp"

#include <korvel_db/connection.hpp>

#include <csignal>
#include <sys/wait.h>

namespace korvel_core::relocate {
namespace {

using namespace data_dir_testing;

// A move killed at any step leaves the next start on a complete data folder:
// the old one, untouched, or the new one with the move finished. The child
// process runs a real move and kills itself with SIGKILL when it reaches the
// named step; the parent then applies the start-up rule and checks every file.
class MoveCrashSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_text(root / "metadata/versions/1.8.9/1.8.9.json", "{\"id\":\"1.8.9\"}");
        for (int i = 0; i < 5; ++i)
            write_text(root / fmt::format("metadata/libraries/lib{}.jar", i), std::string(4096 + i, 'a' + i));
        write_text(root / "clusters/alpha/options.txt", "fov:70");
        write_text(root / "clusters/alpha/saves/world/level.dat", "level");
        fs::create_directories(home);
        auto settings = default_settings();
        settings.data_dir = root; // the launcher runs from `root` by its settings
        ASSERT_TRUE(settings::write_settings_file(home, settings));
        files_before = tree_contents(root);
    }

    // Runs the move in a child that dies at the `occurrence`-th time it reaches `step`.
    int run_child(std::string step, int occurrence)
    {
        pid_t const child = ::fork();
        if (child == 0) {
            korvel_common::Runtime runtime(korvel_common::RuntimeOptions{.worker_threads = 2, .max_blocking_threads = 4});
            auto pool = runtime.block_on(korvel_db::pool::connect(root / "user_data.db"));
            if (!pool)
                ::_exit(3);
            auto marked = runtime.block_on(pool->run([](korvel_db::Connection& connection) {
                return connection.execute_script("INSERT INTO java_versions (absolute_path, major, version, vendor, "
                                                 "os_arch) VALUES ('/opt/jdk', 8, '8', 'x', 'amd64')");
            }));
            if (!marked)
                ::_exit(4);
            auto settings = settings::load_settings_blocking(home, nullptr).settings;
            auto state = make_state(home, root, korvel_events::bus::channel().first, StateParts{*pool, std::nullopt, settings});
            int reached = 0;
            set_move_step_hook([&](std::string_view name) {
                if (name == step && ++reached == occurrence)
                    ::kill(::getpid(), SIGKILL);
            });
            auto moved = runtime.block_on(relocate(state, root, dest, {}));
            ::_exit(moved ? 0 : 5);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFSIGNALED(status))
            return -WTERMSIG(status);
        return WEXITSTATUS(status);
    }

    std::vector<std::string> runtimes_in(Path const& folder)
    {
        auto connection = korvel_db::Connection::open(folder / "user_data.db");
        EXPECT_TRUE(connection);
        auto rows = (*connection)->fetch_all<std::string>("SELECT absolute_path FROM java_versions");
        EXPECT_TRUE(rows) << rows.error().display();
        return rows ? *rows : std::vector<std::string>{};
    }

    korvel_testing::TempDir temp;
    Path const home = temp / "home";
    Path const root = temp / "root";
    Path const dest = temp / "dest";
    std::map<std::string, std::string> files_before;
};

TEST_F(MoveCrashSafety, TheNextStartFindsACompleteFolderWhereverTheMoveDied)
{
    struct Case {
        char const* name;
        char const* step;
        int occurrence;
        bool moved;
    };
    Case const cases[] = {
        {"after the links were cleared", "links_cleared", 1, false},
        {"after the marker was written", "marker_written", 1, false},
        {"half-way through the files", "file_copied", 3, false},
        {"after the last file", "tree_copied", 1, false},
        {"after the database copy", "database_copied", 1, false},
        {"after the marker was removed", "marker_removed", 1, false},
        {"after the settings were saved", "settings_saved", 1, true},
        {"never", "none", 1, true},
    };
    auto const pristine = temp / "pristine";
    fs::copy(root, pristine, fs::copy_options::recursive);
    auto const pristine_home = temp / "pristine-home";
    fs::copy(home, pristine_home, fs::copy_options::recursive);

    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::remove_all(home);
        fs::remove_all(dest);
        fs::copy(pristine, root, fs::copy_options::recursive);
        fs::copy(pristine_home, home, fs::copy_options::recursive);

        int const outcome = run_child(c.step, c.occurrence);
        EXPECT_EQ(outcome, std::string_view(c.step) == "none" ? 0 : -SIGKILL);

        auto const settings = settings::load_settings_blocking(home, nullptr).settings;
        auto const start = choose_data_root(home, settings.data_dir);
        EXPECT_EQ(start.root, c.moved ? dest : root);
        EXPECT_EQ(start.refused, std::nullopt) << "the settings never name a folder that still carries the marker";
        EXPECT_FALSE(migration_marker_present(start.root));

        auto files_now = tree_contents(start.root);
        std::erase_if(files_now, [](auto const& file) { return file.first.starts_with("user_data.db"); });
        EXPECT_TRUE(files_now == files_before) << "every file is there with its content";
        EXPECT_EQ(runtimes_in(start.root), std::vector<std::string>{"/opt/jdk"});

        if (!c.moved) {
            EXPECT_EQ(settings.data_dir, root);
            EXPECT_EQ(settings.previous_data_dir, std::nullopt);
        } else {
            EXPECT_EQ(settings.previous_data_dir, root);
            auto old_files = tree_contents(root);
            std::erase_if(old_files, [](auto const& file) { return file.first.starts_with("user_data.db"); });
            EXPECT_TRUE(old_files == files_before) << "the old copy stays until it is discarded";
        }
    }
}

} // namespace
} // namespace korvel_core::relocate
