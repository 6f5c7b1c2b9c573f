// Databases built to an intermediate level with the launcher's own
// migrations, then given the rest: the data steps repair what earlier
// versions of the launcher left behind.

#include "db_test_support.hpp"

#include <fmt/format.h>

namespace korvel_db::testing {
namespace {

class RepairMigrationTest : public ::testing::Test {
protected:
    // A database at the level of `version`, with cluster 1 and the stored files A to D.
    std::unique_ptr<Connection> at_level(std::int64_t version)
    {
        migrate_raw(path(), migrations_through(version));
        auto raw = open_raw(path());
        exec(*raw, "INSERT INTO clusters (id, name, folder_name) VALUES (1, 'one', 'one');"
                   "INSERT INTO artifacts (hash, content_type, path, file_name) VALUES"
                   " ('a', 0, 'p/a', 'a.jar'), ('b', 0, 'p/b', 'b.jar'), ('c', 0, 'p/c', 'c.jar'), ('d', 0, 'p/d', 'd.jar');");
        return raw;
    }
    std::unique_ptr<Connection> finish()
    {
        migrate_raw(path(), migrate::migrations());
        return open_raw(path());
    }
    std::filesystem::path path() const { return dir / "user_data.db"; }

    korvel_testing::TempDir dir;
};

TEST_F(RepairMigrationTest, OrphanedRemovalUnderAnotherBundleIsDroppedAndTheFileSwitchedBackOn)
{
    {
        auto raw = at_level(20260803140000);
        exec(*raw, "INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name, enabled, bundle_name, package_id)"
                   " VALUES (1, 'a', 'a.jar', 0, 'A', 'lib'),"
                   // A genuine user disable under another bundle keeps its file off.
                   "        (1, 'b', 'b.jar', 0, 'A', 'kept-off');"
                   "INSERT INTO cluster_bundle_overrides (cluster_id, bundle_name, package_id, override_type) VALUES"
                   " (1, 'B', 'lib', 'removed'), (1, 'B', 'kept-off', 'disabled');");
    }
    auto raw = finish();
    EXPECT_EQ(count(*raw, "SELECT count(*) FROM cluster_bundle_overrides WHERE package_id = 'lib'"), 0);
    EXPECT_EQ(count(*raw, "SELECT enabled FROM cluster_artifacts WHERE hash = 'a'"), 1);
    EXPECT_EQ(count(*raw, "SELECT count(*) FROM cluster_bundle_overrides WHERE package_id = 'kept-off'"), 1);
    EXPECT_EQ(count(*raw, "SELECT enabled FROM cluster_artifacts WHERE hash = 'b'"), 0);
}

TEST_F(RepairMigrationTest, DisableOfAPackageWithACopyStillOnIsDroppedButAllOffIsKept)
{
    {
        auto raw = at_level(20260817130000);
        exec(*raw, "INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name, enabled, bundle_name, package_id)"
                   " VALUES (1, 'a', 'a-new.jar', 1, 'A', 'dup'), (1, 'b', 'a-old.jar', 0, 'A', 'dup'),"
                   "        (1, 'c', 'c-1.jar', 0, 'A', 'off'), (1, 'd', 'c-2.jar', 0, 'A', 'off');"
                   "INSERT INTO cluster_bundle_overrides (cluster_id, bundle_name, package_id, override_type) VALUES"
                   " (1, 'A', 'dup', 'disabled'), (1, 'A', 'off', 'disabled');");
    }
    auto raw = finish();
    EXPECT_EQ(count(*raw, "SELECT count(*) FROM cluster_bundle_overrides WHERE package_id = 'dup'"), 0);
    EXPECT_EQ(count(*raw, "SELECT count(*) FROM cluster_bundle_overrides WHERE package_id = 'off'"), 1);
}

TEST_F(RepairMigrationTest, BundleChoicesAreSeededFromHeldFilesThenFromRemovals)
{
    {
        auto raw = at_level(20261002120000);
        exec(*raw, "INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name, bundle_name, package_id)"
                   " VALUES (1, 'a', 'a.jar', 'Held', 'x'), (1, 'b', 'b.jar', 'Held', 'y');"
                   "INSERT INTO cluster_bundle_overrides (cluster_id, bundle_name, package_id, override_type) VALUES"
                   " (1, 'Held', 'z', 'removed'), (1, 'Declined', 'x', 'removed'), (1, 'Declined', 'w', 'removed'),"
                   " (1, 'OnlyDisabled', 'v', 'disabled');");
    }
    auto raw = finish();
    auto choices = raw->fetch_all<std::string>(
        "SELECT bundle_name || '=' || accepted FROM cluster_bundle_choices ORDER BY bundle_name");
    ASSERT_TRUE(choices.has_value());
    EXPECT_EQ(*choices, (std::vector<std::string>{"Declined=0", "Held=1"}));
}

TEST_F(RepairMigrationTest, MarkersMoveIntoFlagsWithTheLatestJavaOverrideOfExistingClusters)
{
    {
        auto raw = at_level(20261013120000);
        exec(*raw, "INSERT INTO clusters (id, name, folder_name) VALUES (7, 'seven', 'seven');"
                   "INSERT INTO applied_migrations (id, applied_at) VALUES"
                   " ('bundle-java-override:7:17', '2026-10-01T08:00:00+00:00'),"
                   " ('bundle-java-override:7:21', '2026-10-02T08:00:00+00:00'),"
                   " ('reset-unfinished:7', '2026-10-02T09:00:00+00:00'),"
                   " ('Reset-Unfinished:1', '2026-10-02T09:00:00+00:00'),"
                   " ('reset-unfinished:9', '2026-10-02T09:00:00+00:00'),"
                   " ('bundle-java-override:9:17', '2026-10-02T09:00:00+00:00'),"
                   " ('clear-unlinked-mods:7', '2026-10-02T09:00:00+00:00');");
    }
    auto raw = finish();
    auto flags = raw->fetch_all<std::string>(
        "SELECT cluster_id || ' ' || key || ' ' || coalesce(value, 'NULL') FROM cluster_flags ORDER BY 1");
    ASSERT_TRUE(flags.has_value());
    EXPECT_EQ(*flags, (std::vector<std::string>{"1 reset-unfinished NULL", "7 bundle-java-override 21",
                                                "7 reset-unfinished NULL"}));
    auto left = raw->fetch_all<std::string>("SELECT id FROM applied_migrations");
    EXPECT_EQ(*left, (std::vector<std::string>{"clear-unlinked-mods:7"}));
}

TEST_F(RepairMigrationTest, AddedAtIsCopiedFromBundleInstallTimesAndLaterInsertsAreStamped)
{
    {
        auto raw = at_level(20261024120000);
        exec(*raw, "INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name, bundle_name, package_id, installed_at)"
                   " VALUES (1, 'a', 'a.jar', 'A', 'x', '2026-10-20T10:00:00+00:00'), (1, 'b', 'b.jar', NULL, NULL, NULL);");
    }
    auto raw = finish();
    auto bundle = raw->fetch_one<std::optional<std::string>>("SELECT added_at FROM cluster_artifacts WHERE hash = 'a'");
    EXPECT_EQ(*bundle, std::optional<std::string>("2026-10-20T10:00:00+00:00"));
    auto user = raw->fetch_one<std::optional<std::string>>("SELECT added_at FROM cluster_artifacts WHERE hash = 'b'");
    EXPECT_EQ(*user, std::nullopt);

    exec(*raw, "INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name) VALUES (1, 'c', 'c.jar');"
               "INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name, added_at) VALUES (1, 'd', 'd.jar', 'given');");
    EXPECT_EQ(count(*raw, "SELECT count(*) FROM cluster_artifacts WHERE hash = 'c' AND added_at GLOB "
                          "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]Z'"),
              1);
    EXPECT_EQ(*raw->fetch_one<std::string>("SELECT added_at FROM cluster_artifacts WHERE hash = 'd'"), "given");
    // Linking again takes the update path: the first stamp stays.
    exec(*raw, "INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name) VALUES (1, 'd', 'again.jar')"
               " ON CONFLICT(cluster_id, hash) DO UPDATE SET cluster_file_name = excluded.cluster_file_name");
    EXPECT_EQ(*raw->fetch_one<std::string>("SELECT added_at FROM cluster_artifacts WHERE hash = 'd'"), "given");
}

TEST_F(RepairMigrationTest, DataStepsFindNothingOnANewDatabase)
{
    auto raw = finish();
    for (auto table : {"cluster_bundle_choices", "cluster_flags", "applied_migrations", "cluster_bundle_overrides"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count(*raw, fmt::format("SELECT count(*) FROM {}", table)), 0);
    }
}

} // namespace
} // namespace korvel_db::testing
