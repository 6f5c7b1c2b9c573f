#include "korvel_core/state/maintenance.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <mutex>

namespace korvel_core::state {
namespace {

namespace fs = std::filesystem;
using korvel_common::Task;
using Clock = std::chrono::system_clock;

class MaintenanceTest : public korvel_testing::RuntimeTest {
protected:
    MaintenanceTest()
    {
        state = run(State::create(CoreFolders{home.path(), home.path()}, channel.first, StartupHooks{})).value();
    }

    void record(std::string step)
    {
        std::lock_guard lock(mutex);
        order.push_back(std::move(step));
    }

    template<typename R>
    StateStep<R> step(std::string name, R result)
    {
        return [this, name, result](std::shared_ptr<State>) -> Task<R> {
            record(name);
            co_return result;
        };
    }
    StateStep<void> void_step(std::string name)
    {
        return [this, name](std::shared_ptr<State>) -> Task<void> {
            record(name);
            co_return;
        };
    }

    MaintenanceSteps all_steps()
    {
        MaintenanceSteps steps;
        steps.sweep_temp_files = [this](fs::path dir) -> Task<CoreResult<void>> {
            record("sweep " + dir.filename().string());
            co_return CoreResult<void>{};
        };
        steps.reconstruct_from_disk = step<CoreResult<bool>>("reconstruct", true);
        steps.recover_sessions = void_step("sessions");
        steps.split_dedicated_cluster_packs = void_step("split packs");
        steps.resume_unfinished_searches = void_step("searches");
        steps.sync_versions = step<CoreResult<void>>("versions", {});
        steps.sync_bundles = step<CoreResult<void>>("bundles", {});
        steps.fetch_bad_mods = void_step("bad mods");
        steps.fetch_bad_modpacks = void_step("bad modpacks");
        steps.record_new_versions = step<CoreResult<void>>("record versions", {});
        steps.spawn_version_art_prefetch = [this](std::shared_ptr<State>) { record("art prefetch"); };
        steps.restore_bundle_tracking = step<CoreResult<void>>("bundle tracking", {});
        steps.apply_remote_migrations = step<CoreResult<void>>("migrations", {});
        steps.ensure_from_versions = step<CoreResult<void>>("provisioning", {});
        steps.collect_unused_artifacts = step<CoreResult<void>>("gc", {});
        return steps;
    }

    std::vector<std::uint8_t> refreshes()
    {
        std::vector<std::uint8_t> codes;
        while (auto event = channel.second.try_recv()) {
            if (auto const* refresh = std::get_if<korvel_events::Refresh>(&*event))
                codes.push_back(refresh->code);
        }
        return codes;
    }

    korvel_testing::TempDir home;
    std::pair<korvel_events::EventBus, korvel_events::EventReceiver> channel = korvel_events::bus::channel();
    std::shared_ptr<State> state;
    std::mutex mutex;
    std::vector<std::string> order;
};

TEST_F(MaintenanceTest, StepsRunInOrderAndTheEndIsTheLastNotice)
{
    run(run_startup_maintenance(state, all_steps()));
    ASSERT_EQ(order.size(), 15u);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 5),
              (std::vector<std::string>{"sweep java", "reconstruct", "sessions", "split packs", "searches"}));
    // The four refreshes run together, in any order.
    std::vector<std::string> refreshes_seen(order.begin() + 5, order.begin() + 9);
    std::ranges::sort(refreshes_seen);
    EXPECT_EQ(refreshes_seen, (std::vector<std::string>{"bad modpacks", "bad mods", "bundles", "versions"}));
    EXPECT_EQ(std::vector<std::string>(order.begin() + 9, order.end()),
              (std::vector<std::string>{"record versions", "art prefetch", "bundle tracking", "migrations",
                                        "provisioning", "gc"}));
    EXPECT_EQ(refreshes(), (std::vector<std::uint8_t>{0, 2}));
}

TEST_F(MaintenanceTest, FailedStepsAreLoggedAndTheTaskStillReachesItsEnd)
{
    auto steps = all_steps();
    auto const failure = CoreError::minecraft("offline");
    steps.sweep_temp_files = [failure](fs::path) -> Task<CoreResult<void>> { co_return std::unexpected(failure); };
    steps.reconstruct_from_disk = step<CoreResult<bool>>("reconstruct", std::unexpected(failure));
    steps.sync_versions = step<CoreResult<void>>("versions", std::unexpected(failure));
    steps.sync_bundles = step<CoreResult<void>>("bundles", std::unexpected(failure));
    steps.record_new_versions = step<CoreResult<void>>("record versions", std::unexpected(failure));
    steps.apply_remote_migrations = step<CoreResult<void>>("migrations", std::unexpected(failure));
    steps.ensure_from_versions = step<CoreResult<void>>("provisioning", std::unexpected(failure));
    steps.collect_unused_artifacts = step<CoreResult<void>>("gc", std::unexpected(failure));
    korvel_testing::LogCapture capture("warn");
    run(run_startup_maintenance(state, steps));

    // A failed disk recovery only skips the bundle tracking restore.
    EXPECT_EQ(std::ranges::count(order, "bundle tracking"), 0);
    EXPECT_EQ(std::ranges::count(order, "record versions"), 1);
    std::vector<std::string> expected{
        "korvel_core::state: java scratch file sweep failed: minecraft: offline",
        "korvel_core::state: disk recovery failed: minecraft: offline",
        "korvel_core::state: versions manifest sync failed: minecraft: offline",
        "korvel_core::state: could not record new versions for migration: minecraft: offline",
        "korvel_core::state: bundle catalog sync failed: minecraft: offline",
        "korvel_core::state: cluster migrations failed: minecraft: offline",
        "korvel_core::state: versions cluster provisioning failed: minecraft: offline",
        "korvel_core::state: package cache cleanup failed: minecraft: offline",
    };
    EXPECT_EQ(capture.lines(), expected);
    // No cluster refresh after failed provisioning; the end notice still comes.
    EXPECT_EQ(refreshes(), std::vector<std::uint8_t>{2});
}

TEST_F(MaintenanceTest, NothingRebuiltMeansNoBundleTrackingRestore)
{
    auto steps = all_steps();
    steps.reconstruct_from_disk = step<CoreResult<bool>>("reconstruct", false);
    run(run_startup_maintenance(state, steps));
    EXPECT_EQ(std::ranges::count(order, "bundle tracking"), 0);
    EXPECT_EQ(order.back(), "gc");
}

TEST_F(MaintenanceTest, StaleUnpackedInstancesOlderThanAnHourAreRemoved)
{
    auto const import = home / ".import";
    // One fixed moment: the files are stamped against it and the sweep's clock stands still on it.
    auto const fixed = fs::file_time_type::clock::now();
    auto clock = [fixed] {
        return std::chrono::time_point_cast<Clock::duration>(std::chrono::file_clock::to_sys(fixed));
    };
    struct Case {
        char const* name;
        std::chrono::seconds age;
        bool removed;
    };
    Case const cases[] = {
        {"korvel-instance-two-hours", std::chrono::hours(2), true},
        {"korvel-instance-hour-and-a-second", std::chrono::seconds(3601), true},
        {"korvel-instance-exactly-an-hour", std::chrono::seconds(3600), false},
        {"korvel-instance-59-minutes", std::chrono::minutes(59), false},
        {"korvel-instance-future", -std::chrono::hours(1), false},
        {"pack.zip", std::chrono::hours(5), false},
    };
    for (auto const& c : cases) {
        fs::create_directories(import / c.name / "mods");
        fs::last_write_time(import / c.name, fixed - c.age);
    }
    korvel_testing::LogCapture capture("info");
    run(migration::launchers::archive::sweep_stale_unpacked(import, clock));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!fs::exists(import / c.name), c.removed);
    }
    EXPECT_TRUE(capture.contains("removing an instance left unpacked by an earlier run dir=" +
                                 korvel_common::paths::display(import / "korvel-instance-two-hours")));
}

TEST(TrashNames, IdPartMustBeASignedSixtyFourBitNumber)
{
    struct Case {
        char const* name;
        std::optional<std::pair<std::int64_t, std::string>> parsed;
    };
    Case const cases[] = {
        {"17-Survival", std::pair<std::int64_t, std::string>{17, "Survival"}},
        {"17-My-World", std::pair<std::int64_t, std::string>{17, "My-World"}},
        {"+17-Survival", std::pair<std::int64_t, std::string>{17, "Survival"}},
        {"-5-x", std::nullopt},
        {"shared-group", std::nullopt},
        {"12345678901234567890-x", std::nullopt},
        {"nodash", std::nullopt},
        {"+-x", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_trash_name(c.name), c.parsed);
    }
}

TEST_F(MaintenanceTest, TrashEntriesReturnWhenTheirClusterStillExistsAndGoOtherwise)
{
    auto const trash = home / ".trash";
    for (auto const* name : {"17-Survival", "18-Creative", "19-Gone", "20-Busy", "21-Unknown", "shared-old"})
        fs::create_directories(trash / name / "saves");
    korvel_testing::write_text(trash / "stray.txt", "x");
    fs::create_directories(home / "clusters" / "Busy");
    ClusterFolderLookup lookup = [](std::int64_t id) -> Task<CoreResult<std::optional<std::string>>> {
        switch (id) {
        case 17: co_return std::optional<std::string>("Survival");
        case 18: co_return std::optional<std::string>("Renamed");
        case 20: co_return std::optional<std::string>("Busy");
        case 21: co_return std::unexpected(CoreError::minecraft("database locked"));
        default: co_return std::optional<std::string>();
        }
    };
    korvel_testing::LogCapture capture("info");
    run(sweep_trash(CoreFolders{home.path(), home.path()}, lookup));

    EXPECT_TRUE(fs::exists(home / "clusters" / "Survival" / "saves"));
    EXPECT_FALSE(fs::exists(trash / "17-Survival"));
    // An occupied destination and an unanswered lookup both leave the entry.
    EXPECT_TRUE(fs::exists(trash / "20-Busy"));
    EXPECT_TRUE(fs::exists(trash / "21-Unknown"));
    for (auto const* gone : {"18-Creative", "19-Gone", "shared-old", "stray.txt"}) {
        SCOPED_TRACE(gone);
        EXPECT_FALSE(fs::exists(trash / gone));
        EXPECT_TRUE(capture.contains(std::string("korvel_cluster::manager: cleared a leftover deleted cluster folder entry=") + gone));
    }
    EXPECT_EQ(capture.lines().size(), 4u);
}

} // namespace
} // namespace korvel_core::state
