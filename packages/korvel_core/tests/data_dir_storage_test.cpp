#include "korvel_core/data_dir/storage_report.hpp"

#include "data_dir_support.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>

namespace korvel_core::storage {
namespace {

using namespace data_dir_testing;

class StorageAccounting : public korvel_testing::RuntimeTest {
protected:
    std::shared_ptr<state::State> state_with(std::vector<ClusterInfo> clusters = {}, std::size_t open_games = 0)
    {
        StateParts parts;
        parts.neighbours = fixed_neighbours(std::move(clusters), open_games);
        if (loader_versions)
            parts.neighbours->loader_version_ids = loader_versions;
        if (unreferenced)
            parts.neighbours->list_unreferenced_files = unreferenced;
        return make_state(home, root, bus.first, std::move(parts));
    }

    // The storage progress events sent so far: (done, total, message).
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> progress_events()
    {
        std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> events;
        while (auto event = bus.second.try_recv()) {
            auto const* progress = std::get_if<korvel_events::Progress>(&*event);
            if (!progress)
                continue;
            auto const* simple = std::get_if<korvel_events::SimpleProgress>(&progress->form);
            if (!simple)
                continue;
            EXPECT_EQ(std::string(reinterpret_cast<char const*>(simple->name.data), 7), "STORAGE");
            EXPECT_EQ(simple->name.data[15], 1);
            events.emplace_back(simple->done, simple->total, simple->message);
        }
        return events;
    }

    std::uint64_t category(StorageReport const& report, std::string const& label)
    {
        for (auto const& entry : report.categories)
            if (entry.label == label)
                return entry.bytes;
        ADD_FAILURE() << "no category " << label;
        return 0;
    }

    korvel_testing::TempDir temp;
    Path const home = temp / "home";
    Path const root = temp / "root";
    std::pair<korvel_events::EventBus, korvel_events::EventReceiver> bus = korvel_events::bus::channel();
    std::function<Task<std::vector<std::optional<std::string>>>(std::vector<ClusterInfo>)> loader_versions;
    std::function<Task<CoreResult<std::vector<UnreferencedFile>>>()> unreferenced;
};

TEST_F(StorageAccounting, AFreshRootHasTenEmptyCategoriesAndThirteenSteps)
{
    auto report = run(storage_report(state_with()));
    ASSERT_TRUE(report) << report.error().display();
    std::vector<std::string> labels;
    for (auto const& entry : report->categories) {
        labels.push_back(entry.label);
        EXPECT_EQ(entry.bytes, 0u);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Packages", "Minecraft versions", "Libraries", "Assets", "Natives",
                                                "Java runtimes", "Shared game directory", "Logs", "Image cache", "Bundles"}));
    EXPECT_TRUE(report->clusters.empty());
    EXPECT_EQ(report->categories[7].path, home / "logs");

    auto const events = progress_events();
    ASSERT_EQ(events.size(), 14u);
    EXPECT_EQ(events.front(), std::make_tuple(0ULL, 13ULL, std::string("Measuring Packages")));
    EXPECT_EQ(events[10], std::make_tuple(10ULL, 13ULL, std::string("Measuring unreferenced cache files")));
    EXPECT_EQ(events[12], std::make_tuple(12ULL, 13ULL, std::string("Measuring total size")));
    EXPECT_EQ(events.back(), std::make_tuple(13ULL, 13ULL, std::string("Done")));
}

TEST_F(StorageAccounting, OptionalCategoriesAppearOnlyWhenTheirFolderExistsAndSortingIsStable)
{
    fs::create_directories(root / "shared");
    fs::create_directories(root / ".reset-backups");
    write_bytes(root / "metadata/libraries/a.jar", 50);
    write_bytes(root / "metadata/assets/objects/ab/abcd", 50);
    auto report = run(storage_report(state_with()));
    ASSERT_TRUE(report);
    ASSERT_EQ(report->categories.size(), 12u);
    EXPECT_EQ(report->categories[0].label, "Libraries");
    EXPECT_EQ(report->categories[1].label, "Assets");
    EXPECT_EQ(report->categories[10].label, "Custom shared directories");
    EXPECT_EQ(report->categories[11].label, "Reset backups");
}

TEST_F(StorageAccounting, AnArchiveReachedUnderTwoNamesCountsOnceAndOtherFilesEveryTime)
{
    write_bytes(root / "metadata/packages/ab/mod.jar", 1000);
    write_bytes(root / "metadata/packages/ab/readme.txt", 10);
    fs::create_directories(root / "clusters/alpha/mods");
    fs::create_hard_link(root / "metadata/packages/ab/mod.jar", root / "clusters/alpha/mods/mod.jar.disabled");
    fs::create_hard_link(root / "metadata/packages/ab/readme.txt", root / "clusters/alpha/readme.txt");
    write_bytes(root / "clusters/alpha/mods/copy.jar", 300);
    write_bytes(root / "metadata/libraries/copy.jar", 300);
    write_bytes(temp / "outside/huge.bin", 100'000);
    fs::create_directory_symlink(temp / "outside", root / "clusters/alpha/link");

    auto report = run(storage_report(state_with({cluster("Alpha", "alpha")})));
    ASSERT_TRUE(report);
    EXPECT_EQ(category(*report, "Packages"), 1010u);
    EXPECT_EQ(category(*report, "Libraries"), 300u);
    ASSERT_EQ(report->clusters.size(), 1u);
    EXPECT_EQ(report->clusters[0], (StorageEntry{"Alpha", root / "clusters/alpha", 10 + 300}));
    EXPECT_EQ(report->total_bytes, 1010u + 300 + 10 + 300) << "one fresh pass over the root; links add nothing";
}

TEST_F(StorageAccounting, ArchiveAndLeftoverNamesFollowTheSuffixRules)
{
    struct Case {
        char const* name;
        bool archive;
    };
    Case const archives[] = {{"MOD.JAR.DISABLED", true}, {"x.jar.disabled.disabled", true}, {"pack.Zip", true},
                             {"mod.jar.disabled.bak", false}, {"jar", false}, {"notes.txt", false}};
    for (auto const& c : archives)
        EXPECT_EQ(is_archive_name(Path("/d") / c.name), c.archive) << c.name;
    EXPECT_FALSE(is_archive_name("/"));

    EXPECT_TRUE(is_leftover_file_name(ContentType::Mod, "a.jar"));
    EXPECT_TRUE(is_leftover_file_name(ContentType::Mod, "A.JAR.disabled"));
    EXPECT_FALSE(is_leftover_file_name(ContentType::Mod, "jar"));
    EXPECT_FALSE(is_leftover_file_name(ContentType::Mod, "a.zip"));
    for (auto type : {ContentType::ResourcePack, ContentType::ShaderPack, ContentType::DataPack})
        EXPECT_TRUE(is_leftover_file_name(type, "p.zip"));
    for (auto type : {ContentType::World, ContentType::Modpack})
        EXPECT_FALSE(is_leftover_file_name(type, "p.zip"));
}

TEST_F(StorageAccounting, LeftoversAreTheOwnModsAndDatapacksOfSharedClusters)
{
    auto const alpha = root / "clusters/alpha";
    write_bytes(alpha / "mods/a.jar", 100);
    write_text(alpha / "mods/b.txt", "b");
    fs::create_directories(alpha / "mods/sub");
    write_bytes(alpha / "mods/sub/deep.jar", 999);
    fs::create_symlink(temp / "nowhere.jar", alpha / "mods/c.jar");
    write_bytes(alpha / "resourcepacks/r.zip", 999);
    write_bytes(root / "clusters/solo/mods/s.jar", 999);

    auto report = run(storage_report(state_with({cluster("Alpha", "alpha"), cluster("Solo", "solo", true)})));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->leftover_files, 2u);
    EXPECT_EQ(report->leftover_bytes, 100u);

    write_text(alpha / ".korvel-mods.json", R"({"version":1,"cluster_id":1,"entries":[]})");
    write_bytes(alpha / "datapacks/d.zip", 40);
    auto with_ledger = run(storage_report(state_with({cluster("Alpha", "alpha")})));
    ASSERT_TRUE(with_ledger);
    EXPECT_EQ(with_ledger->leftover_files, 1u);
    EXPECT_EQ(with_ledger->leftover_bytes, 40u);
}

TEST_F(StorageAccounting, LogsOutsideTheDataRootAreAddedToTheTotal)
{
    write_bytes(home / "logs/launcher.log", 70);
    write_bytes(root / "metadata/a.bin", 5);
    auto report = run(storage_report(state_with()));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->total_bytes, 75u);

    auto at_home = make_state(home, home, bus.first);
    write_bytes(home / "metadata/a.bin", 5);
    auto counted_once = run(storage_report(at_home));
    ASSERT_TRUE(counted_once);
    EXPECT_EQ(counted_once->total_bytes, 75u);
}

TEST_F(StorageAccounting, AFailedUnreferencedListingFailsTheReportAfterDone)
{
    unreferenced = []() -> Task<CoreResult<std::vector<UnreferencedFile>>> {
        co_return std::unexpected(CoreError::not_initialized());
    };
    auto report = run(storage_report(state_with()));
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().display(), "launcher core is not initialized");
    auto const events = progress_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), std::make_tuple(13ULL, 13ULL, std::string("Done")));

    unreferenced = []() -> Task<CoreResult<std::vector<UnreferencedFile>>> {
        co_return std::vector<UnreferencedFile>{{"a", 10}, {"b", 5}};
    };
    auto counted = run(storage_report(state_with()));
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->unreferenced_files, 2u);
    EXPECT_EQ(counted->unreferenced_bytes, 15u);
}

TEST_F(StorageAccounting, NativesSweepListsOnlyFoldersNoClusterNames)
{
    auto const natives = root / "metadata/natives";
    for (auto const* name : {"1.8.9", "1.8.9-11.15.1.2318", "1.8.9-old", "1.8.9-11.15.1.2318-BETA"})
        write_bytes(natives / name / "lwjgl.so", 10);
    write_text(natives / "stray.txt", "x");
    fs::create_directory_symlink(natives / "1.8.9-old", natives / "linked");

    auto forge = cluster("Modded", "modded");
    forge.loader = korvel_common::GameLoader::Forge;
    loader_versions = [](std::vector<ClusterInfo> clusters) -> Task<std::vector<std::optional<std::string>>> {
        std::vector<std::optional<std::string>> ids;
        for (auto const& c : clusters)
            ids.push_back(c.loader == korvel_common::GameLoader::Forge ? std::optional<std::string>("11.15.1.2318")
                                                                       : std::nullopt);
        co_return ids;
    };
    auto listed = run(list_unused_natives(state_with({cluster("Plain", "plain"), forge})));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<Path>{natives / "1.8.9-11.15.1.2318-BETA", natives / "1.8.9-old"}));

    auto report = run(storage_report(state_with({cluster("Plain", "plain"), forge})));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->unused_natives_dirs, 2u);
    EXPECT_EQ(report->unused_natives_bytes, 20u);

    EXPECT_TRUE(run(list_unused_natives(state_with({cluster("Plain", "plain")}, 1))).empty()) << "a game is running";

    loader_versions = {};
    korvel_testing::LogCapture capture("info");
    EXPECT_TRUE(run(list_unused_natives(state_with({forge}))).empty());
    EXPECT_TRUE(capture.contains("cannot resolve a loader version from the cached manifest; skipping the natives sweep "
                                 "cluster=Modded loader=Forge"));

    auto const everything = run(list_unused_natives(state_with()));
    EXPECT_EQ(everything.size(), 4u) << "with no clusters every real folder is unused";
}

} // namespace
} // namespace korvel_core::storage
