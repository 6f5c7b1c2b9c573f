#include <korvel_db/dao/cluster_artifact.hpp>

#include "content_test_support.hpp"

#include <korvel_testing/log_capture.hpp>

#include <algorithm>

namespace korvel_db::testing {
namespace {

namespace artifact = dao::artifact;
using artifact::ClusterArtifact;
using artifact::ClusterFileSummary;

class ClusterArtifactTest : public ContentTest {
protected:
    // The copy's view of cluster_artifacts: every column, ordered.
    std::string rows()
    {
        auto body = [](Connection& c) {
            return c.fetch_all<std::string>(
                "SELECT cluster_id || '|' || hash || '|' || cluster_file_name || '|' || enabled || '|' ||"
                " ifnull(bundle_name, '-') || '|' || ifnull(package_id, '-') || '|' || seen_status || '|' ||"
                " ifnull(added_at, '-') FROM cluster_artifacts ORDER BY cluster_id, hash");
        };
        auto all = run(pool.run(std::move(body)));
        EXPECT_TRUE(all.has_value());
        std::string out;
        for (auto const& row : *all)
            out += row + "\n";
        return out;
    }
};

TEST(IdsJson, ListsTheIdsInOrderWithoutBlanks)
{
    std::vector<std::int64_t> const ids{3, 7, -1};
    EXPECT_EQ(artifact::ids_json(ids), "[3,7,-1]");
    EXPECT_EQ(artifact::ids_json({}), "[]");
}

TEST_F(ClusterArtifactTest, LinkingANewFileSwitchesItOnUnbadgedAndStampsItsDate)
{
    artifact("h1");
    auto linked = run(artifact::link_cluster_artifact(pool, 1, "h1", "x.jar"));
    ASSERT_TRUE(linked.has_value()) << linked.error().display();
    EXPECT_EQ(*linked, (ClusterArtifact{1, "h1", "x.jar", 1, 2}));

    auto added = text("SELECT added_at FROM cluster_artifacts WHERE hash = 'h1'");
    ASSERT_TRUE(added.has_value());
    // Milliseconds and a trailing Z, as 2026-10-26T12:00:00.123Z.
    EXPECT_EQ(added->size(), 24u) << *added;
    EXPECT_EQ(added->at(10), 'T');
    EXPECT_EQ(added->at(19), '.');
    EXPECT_EQ(added->back(), 'Z');
}

TEST_F(ClusterArtifactTest, RelinkingChangesOnlyTheName)
{
    artifact("h1");
    sql("INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name, enabled, bundle_name, seen_status, added_at)"
        " VALUES (1, 'h1', 'old.jar', 0, 'b', 0, '2026-01-01T00:00:00.000Z')");
    auto relinked = run(artifact::link_cluster_artifact(pool, 1, "h1", "new.jar"));
    ASSERT_TRUE(relinked.has_value());
    EXPECT_EQ(*relinked, (ClusterArtifact{1, "h1", "new.jar", 0, 0}));
    EXPECT_EQ(rows(), "1|h1|new.jar|0|b|-|0|2026-01-01T00:00:00.000Z\n");
}

TEST_F(ClusterArtifactTest, AnInsertThatSuppliesItsDateKeepsIt)
{
    artifact("h1");
    sql("INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name, added_at)"
        " VALUES (1, 'h1', 'x.jar', 'given')");
    EXPECT_EQ(text("SELECT added_at FROM cluster_artifacts"), "given");
}

TEST_F(ClusterArtifactTest, LinkingWithoutAClusterOrArtifactRowIsAConstraintError)
{
    artifact("h1");
    auto no_cluster = run(artifact::link_cluster_artifact(pool, 99, "h1", "x.jar"));
    ASSERT_FALSE(no_cluster.has_value());
    EXPECT_EQ(no_cluster.error().display(), "error returned from database: (code: 787) FOREIGN KEY constraint failed");
    auto no_artifact = run(artifact::link_cluster_artifact(pool, 1, "nope", "x.jar"));
    ASSERT_FALSE(no_artifact.has_value());
    EXPECT_EQ(no_artifact.error().display(), "error returned from database: (code: 787) FOREIGN KEY constraint failed");
    EXPECT_EQ(number("SELECT count(*) FROM cluster_artifacts"), 0);
}

TEST_F(ClusterArtifactTest, GetReturnsTheRowAsStoredOrNone)
{
    artifact("h1");
    sql("INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name, enabled, seen_status)"
        " VALUES (1, 'h1', 'x.jar', 2, 9)");
    auto row = run(artifact::get_cluster_artifact(pool, 1, "h1"));
    ASSERT_TRUE(row.has_value());
    // Neither the switch nor the badge code is interpreted.
    EXPECT_EQ(*row, (ClusterArtifact{1, "h1", "x.jar", 2, 9}));
    auto other = run(artifact::get_cluster_artifact(pool, 2, "h1"));
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(*other, std::nullopt);
}

TEST_F(ClusterArtifactTest, UpdatingTheLinkRewritesNameAndSwitchOrReportsNoRow)
{
    artifact("h1");
    sql("INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name, seen_status) VALUES (1, 'h1', 'x.jar.disabled', 0)");
    auto updated = run(artifact::update_cluster_artifact_link(pool, "x.jar", false, 1, "h1"));
    ASSERT_TRUE(updated.has_value());
    EXPECT_EQ(*updated, (ClusterArtifact{1, "h1", "x.jar", 0, 0}));

    auto missing = run(artifact::update_cluster_artifact_link(pool, "x.jar", true, 2, "h1"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().is_row_not_found());
    EXPECT_EQ(missing.error().display(), "no rows returned");
}

TEST_F(ClusterArtifactTest, SwitchingInSeveralClustersTouchesOnlyTheClustersThatHaveTheFile)
{
    artifact("h1");
    artifact("h2");
    sql("INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name) VALUES"
        " (1, 'h1', 'a'), (2, 'h1', 'b'), (3, 'h2', 'c')");
    auto none = run(artifact::set_enabled_in_clusters(pool, false, "h1", {}));
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, 0);

    auto switched = run(artifact::set_enabled_in_clusters(pool, false, "h1", {1, 3, 7}));
    ASSERT_TRUE(switched.has_value());
    EXPECT_EQ(*switched, 1);
    EXPECT_EQ(rows(), "1|h1|a|0|-|-|2|" + *text("SELECT added_at FROM cluster_artifacts WHERE cluster_id = 1") +
                          "\n2|h1|b|1|-|-|2|" + *text("SELECT added_at FROM cluster_artifacts WHERE cluster_id = 2") +
                          "\n3|h2|c|1|-|-|2|" + *text("SELECT added_at FROM cluster_artifacts WHERE cluster_id = 3") +
                          "\n");
}

class CopyEnabledTest : public ClusterArtifactTest {
protected:
    void SetUp() override
    {
        ClusterArtifactTest::SetUp();
        // Source cluster 1: packs G and H switched on, pack D switched off, mod M on.
        artifact("G", 1);
        artifact("H", 1);
        artifact("D", 1);
        artifact("M", 0);
        artifact("N", 1);
        sql("INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name, enabled, bundle_name, package_id,"
            " seen_status, added_at) VALUES"
            " (1, 'G', 'g.zip', 1, 'bundle', 'pkg-g', 0, 'when-g'),"
            " (1, 'H', 'h.zip', 1, NULL, NULL, 2, 'when-h'),"
            " (1, 'D', 'd.zip', 0, NULL, NULL, 2, 'when-d'),"
            " (1, 'M', 'm.jar', 1, NULL, NULL, 2, 'when-m'),"
            " (7, 'H', 'h-own.zip', 0, NULL, NULL, 2, 'when-7h');"
            "INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name) VALUES (1, 'N', 'n.zip');"
            "UPDATE cluster_artifacts SET added_at = NULL WHERE hash = 'N'");
    }
};

TEST_F(CopyEnabledTest, AFileHeldByAnyTargetGoesToNoTargetAndTheRestIsCopiedWhole)
{
    auto copied = run(artifact::copy_enabled_artifacts_to_clusters(pool, {3, 7}, 1, 1));
    ASSERT_TRUE(copied.has_value()) << copied.error().display();
    // G and N to both 3 and 7; H (held by 7) to neither; D is off; M is a mod.
    EXPECT_EQ(*copied, 4);
    auto const n3 = *text("SELECT ifnull(added_at, '-') FROM cluster_artifacts WHERE cluster_id = 3 AND hash = 'N'");
    auto const n7 = *text("SELECT ifnull(added_at, '-') FROM cluster_artifacts WHERE cluster_id = 7 AND hash = 'N'");
    EXPECT_EQ(rows(), "1|D|d.zip|0|-|-|2|when-d\n"
                      "1|G|g.zip|1|bundle|pkg-g|0|when-g\n"
                      "1|H|h.zip|1|-|-|2|when-h\n"
                      "1|M|m.jar|1|-|-|2|when-m\n"
                      "1|N|n.zip|1|-|-|2|-\n"
                      "3|G|g.zip|1|bundle|pkg-g|0|when-g\n"
                      "3|N|n.zip|1|-|-|2|" + n3 + "\n"
                      "7|G|g.zip|1|bundle|pkg-g|0|when-g\n"
                      "7|H|h-own.zip|0|-|-|2|when-7h\n"
                      "7|N|n.zip|1|-|-|2|" + n7 + "\n");
    // A source row without a date gets a fresh stamp per copy.
    EXPECT_NE(n3, "-");
    EXPECT_NE(n7, "-");
}

TEST_F(CopyEnabledTest, TargetsIncludingTheSourceOrRepeatedIdsCopyNothingTwice)
{
    auto with_source = run(artifact::copy_enabled_artifacts_to_clusters(pool, {1, 3}, 1, 1));
    ASSERT_TRUE(with_source.has_value());
    EXPECT_EQ(*with_source, 0);

    auto repeated = run(artifact::copy_enabled_artifacts_to_clusters(pool, {3, 3}, 1, 1));
    ASSERT_TRUE(repeated.has_value());
    EXPECT_EQ(*repeated, 3);
    EXPECT_EQ(number("SELECT count(*) FROM cluster_artifacts WHERE cluster_id = 3"), 3);
}

TEST_F(ClusterArtifactTest, SeenStatusWithoutARowWarnsAndSucceeds)
{
    artifact("h1");
    sql("INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name) VALUES (1, 'h1', 'x.jar')");
    ASSERT_TRUE(run(artifact::set_seen_status(pool, SeenStatus::Updated, 1, "h1")).has_value());
    EXPECT_EQ(number("SELECT seen_status FROM cluster_artifacts"), 1);

    korvel_testing::LogCapture capture("warn");
    ASSERT_TRUE(run(artifact::set_seen_status(pool, SeenStatus::New, 2, "h1")).has_value());
    EXPECT_TRUE(capture.contains("no cluster artifact matched the seen status update"));
    EXPECT_TRUE(capture.contains("cluster_id=2"));
}

TEST_F(ClusterArtifactTest, ClusterFilesAreListedOnceUnderTheSmallestNameAndOnWhenAnyHasThemOn)
{
    artifact("h1", 1);
    artifact("h2", 1);
    artifact("m", 0);
    sql("INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name, enabled) VALUES"
        " (3, 'h1', 'a.zip', 0), (7, 'h1', 'B.zip', 1),"
        " (3, 'h2', 'c.zip', 0), (1, 'h2', 'A.zip', 1),"
        " (3, 'm', 'm.jar', 1)");
    auto listed = run(artifact::list_cluster_files(pool, 1, {3, 7}));
    ASSERT_TRUE(listed.has_value());
    std::sort(listed->begin(), listed->end(), [](auto const& a, auto const& b) { return a.hash < b.hash; });
    // Byte order puts upper case first; cluster 1 is not in the set.
    EXPECT_EQ(*listed, (std::vector<ClusterFileSummary>{{"h1", "B.zip", 1}, {"h2", "c.zip", 0}}));

    auto empty = run(artifact::list_cluster_files(pool, 1, {}));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

} // namespace
} // namespace korvel_db::testing
