#include <korvel_db/dao/cluster.hpp>

#include "db_test_support.hpp"

#include <korvel_db/codes.hpp>
#include <korvel_db/time_text.hpp>

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <limits>

namespace korvel_db::testing {
namespace {

namespace cluster = dao::cluster;
using namespace std::chrono_literals;

class ClusterDaoTest : public DatabaseTest {
protected:
    void SetUp() override { pool = open_pool(); }

    cluster::ClusterRow insert(std::string name, std::int64_t user_created = 1)
    {
        cluster::NewCluster fresh;
        fresh.name = name;
        fresh.folder_name = name;
        fresh.mc_version = "1.8.9";
        fresh.user_created = user_created;
        auto row = run(cluster::insert_cluster(pool, fresh));
        EXPECT_TRUE(row.has_value()) << row.error().display();
        return *row;
    }
    void set_last_played(std::int64_t id, char const* text)
    {
        auto stamp = [id, text](Connection& c) { return c.execute("UPDATE clusters SET last_played = ? WHERE id = ?", text, id); };
        ASSERT_TRUE(run(pool.run(stamp)).has_value());
    }
    std::vector<std::string> listed_names()
    {
        auto rows = run(cluster::list_clusters(pool));
        std::vector<std::string> names;
        for (auto const& row : *rows)
            names.push_back(row.name);
        return names;
    }

    Pool pool;
};

TEST_F(ClusterDaoTest, EmptyTableAnswersNothing)
{
    EXPECT_TRUE(run(cluster::list_clusters(pool))->empty());
    EXPECT_FALSE(run(cluster::get_cluster(pool, 1))->has_value());
    EXPECT_FALSE(run(cluster::find_launcher_cluster(pool, "1.8.9", 0))->has_value());
    EXPECT_FALSE(*run(cluster::is_provision_dismissed(pool, "1.8.9", 0)));
}

TEST_F(ClusterDaoTest, NewClusterReadsBackWithItsCreationTimeAndEmptyBookkeeping)
{
    auto before = std::chrono::system_clock::now();
    auto row = insert("Alpha");
    EXPECT_EQ(row.mc_version, "1.8.9");
    EXPECT_EQ(row.tags, "[]");
    EXPECT_FALSE(row.last_played || row.overall_played || row.linked_modpack_hash);
    EXPECT_EQ(row.takes_bundles, 0);
    ASSERT_TRUE(row.created_at.has_value());
    EXPECT_TRUE(row.created_at->ends_with("+00:00"));
    auto created = time_text::parse(*row.created_at);
    ASSERT_TRUE(created.has_value());
    EXPECT_GE(*created, std::chrono::time_point_cast<std::chrono::nanoseconds>(before) - 1s);
    EXPECT_EQ(*run(cluster::get_cluster(pool, row.id)), row);
    EXPECT_EQ(*run(cluster::get_cluster_by_folder_name(pool, "Alpha")), row);
}

TEST_F(ClusterDaoTest, FolderNameMustBeOnePlainComponent)
{
    for (auto bad : {"", ".", "..", "../escape", "a/b", "/abs", "a\\b"}) {
        SCOPED_TRACE(bad);
        cluster::NewCluster fresh;
        fresh.name = "x";
        fresh.folder_name = bad;
        auto refused = run(cluster::insert_cluster(pool, fresh));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().display(),
                  fmt::format("error occurred while encoding a value: invalid value for folder_name: {}", bad));
    }
    EXPECT_TRUE(run(cluster::list_clusters(pool))->empty());
    EXPECT_TRUE(cluster::is_plain_folder_name("My Cluster (2)"));
}

TEST_F(ClusterDaoTest, ListingPutsTheMostRecentlyPlayedFirstAndNeverPlayedLastByByteOrder)
{
    auto a = insert("A");
    auto b = insert("B");
    insert("C");
    insert("beta");
    insert("Zeta");
    insert("alpha");
    set_last_played(a.id, "2026-03-01T18:04:05.123+00:00");
    set_last_played(b.id, "2026-03-02T08:00:00+00:00");
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"B", "A", "C", "Zeta", "alpha", "beta"}));
}

TEST_F(ClusterDaoTest, UndecodableRowFailsTheWholeList)
{
    insert("fine");
    auto broken = [](Connection& c) { return c.execute("INSERT INTO clusters (name, folder_name, stage) VALUES ('bad', 'bad', 'four')"); };
    ASSERT_TRUE(run(pool.run(broken)).has_value());
    auto listed = run(cluster::list_clusters(pool));
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().display(),
              "error occurred while decoding column 6: mismatched types; type `i64` is not compatible with SQL type `TEXT`");
}

TEST_F(ClusterDaoTest, CodesOutsideTheirTablesStillReadAsRows)
{
    auto row = insert("odd");
    auto staged = run(cluster::set_cluster_stage(pool, row.id, 7));
    ASSERT_TRUE(staged.has_value());
    EXPECT_EQ(staged->stage, 7);
    EXPECT_FALSE(cluster_stage_from_code(7).has_value());
    EXPECT_EQ(cluster_stage_from_code(3), ClusterStage::Ready);
}

TEST_F(ClusterDaoTest, UpdateWritesOnlyTheEditableColumnsByTheirChangeKind)
{
    auto row = insert("Before");
    auto with_description = [id = row.id](Connection& c) {
        return c.execute("UPDATE clusters SET description = 'text', cover_path = 'cover.png', stage = 3 WHERE id = ?", id);
    };
    ASSERT_TRUE(run(pool.run(with_description)).has_value());

    cluster::ClusterPatch clear_description;
    clear_description.description = cluster::TextChange::clear();
    auto cleared = run(cluster::update_cluster(pool, row.id, clear_description));
    ASSERT_TRUE(cleared.has_value());
    EXPECT_FALSE(cleared->description.has_value());
    EXPECT_EQ(cleared->cover_path, std::optional<std::string>("cover.png"));
    EXPECT_EQ(cleared->stage, 3);
    EXPECT_EQ(cleared->name, "Before");

    cluster::ClusterPatch rename;
    rename.name = "After";
    rename.tags = R"(["pvp"])";
    rename.mc_loader_version = cluster::TextChange::set("11.15");
    auto renamed = run(cluster::update_cluster(pool, row.id, rename));
    EXPECT_EQ(renamed->name, "After");
    EXPECT_EQ(renamed->tags, R"(["pvp"])");
    EXPECT_EQ(renamed->mc_loader_version, std::optional<std::string>("11.15"));
    EXPECT_EQ(renamed->cover_path, std::optional<std::string>("cover.png"));

    auto unchanged = run(cluster::update_cluster(pool, row.id, cluster::ClusterPatch{}));
    EXPECT_EQ(*unchanged, *renamed);

    auto missing = run(cluster::update_cluster(pool, 999, rename));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "no rows returned");
}

TEST_F(ClusterDaoTest, UpdateNamingAMissingProfileBreaksTheForeignKeyAndWritesNothing)
{
    auto row = insert("c");
    cluster::ClusterPatch patch;
    patch.name = "renamed";
    patch.setting_profile_name = cluster::TextChange::set("no such profile");
    auto failed = run(cluster::update_cluster(pool, row.id, patch));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display(), "error returned from database: (code: 787) FOREIGN KEY constraint failed");
    EXPECT_EQ(run(cluster::get_cluster(pool, row.id))->value().name, "c");
}

TEST_F(ClusterDaoTest, PlayTimeAddsWholeSecondsAndSaturates)
{
    auto row = insert("player");
    auto first = run(cluster::add_playtime(pool, row.id, 90900ms));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->overall_played, std::optional<std::int64_t>(90));
    EXPECT_TRUE(first->last_played.has_value());

    auto huge = run(cluster::add_play_time(pool, row.id, std::numeric_limits<std::uint64_t>::max()));
    ASSERT_TRUE(huge.has_value()) << huge.error().display();
    EXPECT_EQ(huge->overall_played, std::optional<std::int64_t>(std::numeric_limits<std::int64_t>::max()));
    auto again = run(cluster::add_play_time(pool, row.id, 5));
    EXPECT_EQ(again->overall_played, std::optional<std::int64_t>(std::numeric_limits<std::int64_t>::max()));

    auto fresh = insert("fresh");
    auto capped = run(cluster::add_play_time(pool, fresh.id, std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(capped->overall_played, std::optional<std::int64_t>(9223372036854775807));

    EXPECT_EQ(run(cluster::add_play_time(pool, 999, 1)).error().display(), "no rows returned");
}

TEST_F(ClusterDaoTest, ConcurrentPlayTimeAdditionsAllCount)
{
    auto row = insert("busy");
    std::vector<std::future<std::expected<cluster::ClusterRow, SqlError>>> added;
    for (int i = 0; i < 20; ++i)
        added.push_back(
            boost::asio::co_spawn(runtime.context(), cluster::add_play_time(pool, row.id, 3), boost::asio::use_future));
    for (auto& one : added)
        EXPECT_TRUE(one.get().has_value());
    EXPECT_EQ(run(cluster::get_cluster(pool, row.id))->value().overall_played, std::optional<std::int64_t>(60));
}

TEST_F(ClusterDaoTest, StampsTakesBundlesAndLauncherClusterLookups)
{
    auto mine = insert("mine", 1);
    auto provisioned = insert("provisioned", 0);
    EXPECT_EQ(run(cluster::find_launcher_cluster(pool, "1.8.9", 0))->value().id, provisioned.id);
    EXPECT_FALSE(run(cluster::find_launcher_cluster(pool, "1.8.9", 1))->has_value());

    EXPECT_TRUE(run(cluster::set_takes_bundles(pool, mine.id)).has_value());
    EXPECT_TRUE(run(cluster::set_takes_bundles(pool, 999)).has_value());
    EXPECT_EQ(run(cluster::get_cluster(pool, mine.id))->value().takes_bundles, 1);

    EXPECT_TRUE(run(cluster::mark_played(pool, mine.id)).has_value());
    EXPECT_TRUE(run(cluster::mark_played(pool, 999)).has_value());
    EXPECT_EQ(listed_names().front(), "mine");

    auto dismiss = [](Connection& c) {
        return c.execute("INSERT OR IGNORE INTO dismissed_provisions (mc_version, mc_loader) VALUES ('1.8.9', 1)");
    };
    ASSERT_TRUE(run(pool.run(dismiss)).has_value());
    EXPECT_TRUE(*run(cluster::is_provision_dismissed(pool, "1.8.9", 1)));
    EXPECT_FALSE(*run(cluster::is_provision_dismissed(pool, "1.8.9", 0)));
}

TEST_F(ClusterDaoTest, IdsOfDeletedClustersAreNeverGivenOutAgain)
{
    insert("one");
    auto two = insert("two");
    auto remove = [id = two.id](Connection& c) { return c.execute("DELETE FROM clusters WHERE id = ?", id); };
    ASSERT_TRUE(run(pool.run(remove)).has_value());
    EXPECT_GT(insert("three").id, two.id);
}

} // namespace
} // namespace korvel_db::testing
