#include "korvel_core/simulate.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

namespace korvel_core::simulate {
namespace {

namespace fs = std::filesystem;
using korvel_common::Task;
using korvel_testing::read_text;
using korvel_testing::write_text;

std::string bytes(std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(static_cast<char>('a' + i % 26));
    return out;
}

TEST(ApplyDamage, EachKindChangesTheFileAsDescribed)
{
    struct Case {
        char const* name;
        DamageKind kind;
        std::size_t size;
        std::size_t first_inverted;
        std::size_t inverted;
        std::size_t size_after;
    };
    Case const cases[] = {
        {"corrupt empty file stays empty", DamageKind::Corrupt, 0, 0, 0, 0},
        {"corrupt 1 byte inverts it", DamageKind::Corrupt, 1, 0, 1, 1},
        {"corrupt 5 bytes inverts 2 to 4", DamageKind::Corrupt, 5, 2, 3, 5},
        {"corrupt 100 bytes inverts 50 to 57", DamageKind::Corrupt, 100, 50, 8, 100},
        {"truncate 1 byte leaves it empty", DamageKind::Truncate, 1, 0, 0, 0},
        {"truncate keeps the first half", DamageKind::Truncate, 101, 0, 0, 50},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_testing::TempDir dir;
        auto const original = bytes(c.size);
        write_text(dir / "f", original);
        ASSERT_TRUE(apply_damage(c.kind, dir / "f").has_value());
        auto const after = read_text(dir / "f");
        ASSERT_EQ(after.size(), c.size_after);
        for (std::size_t i = 0; i < after.size(); ++i) {
            bool const inverted = i >= c.first_inverted && i < c.first_inverted + c.inverted;
            EXPECT_EQ(after[i], inverted ? static_cast<char>(~original[i]) : original[i]) << "byte " << i;
        }
    }
    korvel_testing::TempDir dir;
    write_text(dir / "gone", "x");
    ASSERT_TRUE(apply_damage(DamageKind::Delete, dir / "gone").has_value());
    EXPECT_FALSE(fs::exists(dir / "gone"));
    auto const missing = apply_damage(DamageKind::Delete, dir / "gone");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "No such file or directory (os error 2)");
}

TEST(DamageReport, SummaryNamesTheFirstFileAndCountsTheRest)
{
    DamageReport report;
    EXPECT_EQ(report.summary(DamageKind::Delete), "Nothing to affect — is the game installed?");
    report.record("/a/1");
    EXPECT_EQ(report.summary(DamageKind::Corrupt), "Corrupted 1 file(s): /a/1");
    report.record("/a/2");
    report.record("/a/3");
    report.record("/a/4");
    EXPECT_EQ(report.samples.size(), 3u);
    EXPECT_EQ(report.summary(DamageKind::Truncate), "Truncated 4 file(s): /a/1 and 3 more");
}

class SimulateTest : public korvel_testing::RuntimeTest {
protected:
    CoreFolders folders() const { return CoreFolders{home.path(), home.path()}; }
    korvel_testing::TempDir home;
};

TEST_F(SimulateTest, AssetsAreDamagedInPassesAcrossTheHashFolders)
{
    auto const objects = folders().asset_objects_dir();
    for (auto const* prefix : {"00", "0a", "ff"}) {
        for (int i = 0; i < 10; ++i)
            write_text(objects / prefix / (std::string(prefix) + std::to_string(i)), "content");
    }
    auto report = run(damage_assets(folders(), 25, DamageKind::Delete));
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->affected, 25u);
    // Pass 0 takes one file of each folder, in the folders' sorted order.
    ASSERT_EQ(report->samples.size(), 3u);
    EXPECT_EQ(fs::path(report->samples[0]).parent_path().filename(), "00");
    EXPECT_EQ(fs::path(report->samples[1]).parent_path().filename(), "0a");
    EXPECT_EQ(fs::path(report->samples[2]).parent_path().filename(), "ff");
    std::size_t left = 0;
    for (auto const& entry : fs::recursive_directory_iterator(objects))
        left += entry.is_regular_file();
    EXPECT_EQ(left, 5u);
}

TEST_F(SimulateTest, WithNothingInstalledTheReportIsEmpty)
{
    korvel_testing::LogCapture capture("warn");
    auto assets = run(damage_assets(folders(), 25, DamageKind::Corrupt));
    auto libraries = run(damage_libraries(folders(), 5, DamageKind::Corrupt));
    auto tree = run(delete_assets_tree(folders()));
    ASSERT_TRUE(assets && libraries && tree);
    EXPECT_EQ(assets->summary(DamageKind::Corrupt), "Nothing to affect — is the game installed?");
    EXPECT_EQ(libraries->affected, 0u);
    EXPECT_EQ(tree->affected, 0u);
    EXPECT_TRUE(capture.contains("simulated a missing assets tree path=" +
                                 korvel_common::paths::display(folders().assets_dir()) + " existed=false"));
}

TEST_F(SimulateTest, LibraryWalkTakesOnlyJarFilesAndStopsAtTheCount)
{
    auto const libraries = folders().libraries_dir();
    for (int i = 0; i < 4; ++i)
        write_text(libraries / "org" / std::to_string(i) / "lib.jar", "jar-content");
    write_text(libraries / "org" / "a" / "b" / "deep.jar", "jar-content");
    write_text(libraries / "org" / "a" / "b" / "more.jar", "jar-content");
    write_text(libraries / "UPPER.JAR", "jar-content");
    write_text(libraries / "x.jar.sha1", "jar-content");
    auto report = run(damage_libraries(folders(), 5, DamageKind::Truncate));
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->affected, 5u);
    EXPECT_EQ(read_text(libraries / "UPPER.JAR"), "jar-content");
    EXPECT_EQ(read_text(libraries / "x.jar.sha1"), "jar-content");
}

TEST_F(SimulateTest, ClusterContentDamagesStoredFilesInsideTheDataFolderOnly)
{
    korvel_testing::TempDir outside;
    write_text(outside / "precious.jar", "keep me");
    write_text(home / "metadata/packages/aa/mod.jar", "mod-content");
    ContentLookup lookup;
    lookup.linked_hashes = [](std::int64_t) -> Task<CoreResult<std::vector<std::string>>> {
        co_return std::vector<std::string>{"escape", "absolute", "unknown", "mod"};
    };
    lookup.artifact_path = [&outside](std::string hash) -> Task<CoreResult<std::optional<std::string>>> {
        if (hash == "escape")
            co_return std::optional<std::string>("../" + outside.path().filename().string() + "/precious.jar");
        if (hash == "absolute")
            co_return std::optional<std::string>((outside / "precious.jar").string());
        if (hash == "mod")
            co_return std::optional<std::string>("metadata/packages/aa/mod.jar");
        co_return std::optional<std::string>();
    };
    auto report = run(damage_cluster_content(folders(), lookup, 7, 5, DamageKind::Delete));
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->affected, 1u);
    EXPECT_FALSE(fs::exists(home / "metadata/packages/aa/mod.jar"));
    EXPECT_EQ(read_text(outside / "precious.jar"), "keep me");

    lookup.artifact_path = [](std::string) -> Task<CoreResult<std::optional<std::string>>> {
        co_return std::unexpected(CoreError::minecraft("lookup failed"));
    };
    auto failed = run(damage_cluster_content(folders(), lookup, 7, 5, DamageKind::Delete));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display(), "minecraft: lookup failed");
}

} // namespace
} // namespace korvel_core::simulate
