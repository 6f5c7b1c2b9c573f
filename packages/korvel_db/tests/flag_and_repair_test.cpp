#include <korvel_db/dao/applied_migration.hpp>
#include <korvel_db/dao/cluster_flag.hpp>

#include "db_test_support.hpp"

namespace korvel_db::testing {
namespace {

namespace flag = dao::cluster_flag;
namespace repair = dao::applied_migration;
using flag::ClusterFlagKey;

class FlagTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        pool = open_pool();
        auto seed = [](Connection& c) {
            return c.execute("INSERT INTO clusters (id, name, folder_name) VALUES (7, 'seven', 'seven')");
        };
        ASSERT_TRUE(run(pool.run(seed)).has_value());
    }
    Pool pool;
};

TEST_F(FlagTest, KeysAreStoredAsTheirTexts)
{
    EXPECT_EQ(flag::as_str(ClusterFlagKey::ResetUnfinished), "reset-unfinished");
    EXPECT_EQ(flag::as_str(ClusterFlagKey::BundleJavaOverride), "bundle-java-override");
    EXPECT_EQ(flag::as_str(ClusterFlagKey::LoaderUpdate), "loader-update");
}

TEST_F(FlagTest, ValuelessFlagExistsButHasNoValue)
{
    EXPECT_EQ(*run(flag::set_flag(pool, 7, ClusterFlagKey::ResetUnfinished, std::nullopt)), 1);
    EXPECT_TRUE(*run(flag::has_flag(pool, 7, ClusterFlagKey::ResetUnfinished)));
    EXPECT_EQ(*run(flag::get_flag(pool, 7, ClusterFlagKey::ResetUnfinished)), std::nullopt);
    EXPECT_FALSE(*run(flag::has_flag(pool, 7, ClusterFlagKey::LoaderUpdate)));
}

TEST_F(FlagTest, SettingAgainReplacesTheValueAndDeletingReportsRows)
{
    run(flag::set_flag(pool, 7, ClusterFlagKey::LoaderUpdate, "skip"));
    run(flag::set_flag(pool, 7, ClusterFlagKey::LoaderUpdate, "automatic"));
    EXPECT_EQ(*run(flag::get_flag(pool, 7, ClusterFlagKey::LoaderUpdate)), std::optional<std::string>("automatic"));
    EXPECT_EQ(*run(flag::delete_flag(pool, 7, ClusterFlagKey::LoaderUpdate)), 1);
    EXPECT_EQ(*run(flag::delete_flag(pool, 7, ClusterFlagKey::LoaderUpdate)), 0);
}

TEST_F(FlagTest, FlagOfAMissingClusterBreaksTheForeignKey)
{
    auto failed = run(flag::set_flag(pool, 70, ClusterFlagKey::BundleJavaOverride, "17"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display(), "error returned from database: (code: 787) FOREIGN KEY constraint failed");
}

TEST_F(FlagTest, NonTextValueFailsToDecode)
{
    auto odd = [](Connection& c) { return c.execute("INSERT INTO cluster_flags VALUES (7, 'bundle-java-override', x'3137')"); };
    ASSERT_TRUE(run(pool.run(odd)).has_value());
    auto read = run(flag::get_flag(pool, 7, ClusterFlagKey::BundleJavaOverride));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().display(),
              "error occurred while decoding column 0: mismatched types; type `String` is not compatible with SQL "
              "type `BLOB`");
}

TEST_F(FlagTest, RepairMarkKeepsItsFirstTimeAndIsMatchedExactly)
{
    auto id = repair::repair_id(repair::CLEAR_UNLINKED_MODS, 7);
    EXPECT_EQ(id, "clear-unlinked-mods:7");
    EXPECT_EQ(*run(repair::mark_applied(pool, id)), 1);
    auto first = [](Connection& c) { return c.fetch_one<std::string>("SELECT applied_at FROM applied_migrations"); };
    auto stamped = *run(pool.run(first));
    EXPECT_EQ(*run(repair::mark_applied(pool, id)), 0);
    EXPECT_EQ(*run(pool.run(first)), stamped);
    EXPECT_TRUE(stamped.ends_with("+00:00"));
    EXPECT_TRUE(*run(repair::is_applied(pool, id)));
    EXPECT_FALSE(*run(repair::is_applied(pool, "clear-unlinked-mods:70")));
    EXPECT_FALSE(*run(repair::is_applied(pool, "Clear-Unlinked-Mods:7")));
}

} // namespace
} // namespace korvel_db::testing
