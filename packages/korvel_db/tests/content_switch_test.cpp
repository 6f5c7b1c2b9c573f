#include <korvel_db/content/switch_enabled.hpp>

#include "content_test_support.hpp"

#include <korvel_db/content/content_error.hpp>
#include <korvel_db/dao/cluster_artifact.hpp>

#include <set>

namespace korvel_db::testing {
namespace {

using content::ContentError;
using korvel_common::Task;
using content::LiveLinkOutcome;
using content::SwitchResult;

// Records what the switch asks of the link code; the shared group and the
// global-content answer are set by each test.
class FakeLinks final : public content::ContentLinks {
public:
    std::set<std::int64_t> global_clusters;
    std::vector<std::int64_t> group;
    std::optional<SqlError> group_failure;
    LiveLinkOutcome link_outcome = LiveLinkOutcome::LinkedNow;
    std::vector<std::string> calls;

    Task<bool> is_global_content(dao::cluster::ClusterRow const& cluster, ContentType type) override
    {
        co_return global_clusters.contains(cluster.id) &&
            (type == ContentType::ResourcePack || type == ContentType::Shader);
    }
    Task<std::expected<std::vector<std::int64_t>, SqlError>> shared_group_cluster_ids(
        Pool const&, dao::cluster::ClusterRow const&) override
    {
        if (group_failure)
            co_return std::unexpected(*group_failure);
        co_return group;
    }
    Task<LiveLinkOutcome> try_link_materialized(dao::cluster::ClusterRow const& cluster,
                                                dao::artifact::ArtifactRow const& artifact,
                                                std::string file_name) override
    {
        calls.push_back(fmt::format("link {} {} {}", cluster.id, artifact.hash, file_name));
        co_return artifact.content_type == 1 || artifact.content_type == 2 ? link_outcome
                                                                            : LiveLinkOutcome::NotApplicable;
    }
    Task<void> try_unlink_materialized(Pool const&, dao::cluster::ClusterRow const& cluster, ContentType,
                                       std::string file_name) override
    {
        calls.push_back(fmt::format("unlink {} {}", cluster.id, file_name));
        co_return;
    }
};

class SwitchTest : public ContentTest {
protected:
    void linked(std::int64_t cluster_id, std::string const& hash, std::string const& name, std::int64_t enabled)
    {
        sql(fmt::format("INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name, enabled)"
                        " VALUES ({}, '{}', '{}', {})",
                        cluster_id, hash, name, enabled));
    }
    std::string state(std::int64_t cluster_id, std::string const& hash)
    {
        return text(fmt::format("SELECT ifnull((SELECT cluster_file_name || '|' || enabled FROM cluster_artifacts"
                                " WHERE cluster_id = {} AND hash = '{}'), 'none')",
                                cluster_id, hash))
            .value_or("");
    }

    FakeLinks links;
};

TEST(BaseFileName, EveryTrailingDisabledSuffixIsRemoved)
{
    struct Case {
        char const* name;
        char const* base;
    };
    Case const cases[] = {
        {"example.jar", "example.jar"},
        {"example.jar.disabled", "example.jar"},
        {"example.jar.disabled.disabled", "example.jar"},
        {"example.disabled.jar", "example.disabled.jar"},
        {"example.jar.DISABLED", "example.jar.DISABLED"},
        // A name that is only the suffix keeps it rather than becoming empty.
        {".disabled", ".disabled"},
        {"x.disabled.disabled", "x"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(content::base_file_name(c.name), c.base);
    }
}

TEST_F(SwitchTest, TogglingSwitchesAnOffRowOnAndAnyOtherValueOff)
{
    artifact("m", 0);
    linked(1, "m", "m.jar", 0);
    auto on = run(content::set_artifact_enabled(pool, links, 1, "m"));
    ASSERT_TRUE(on.has_value()) << on.error().display();
    // A mod goes into the game folder at the next launch.
    EXPECT_EQ(*on, (SwitchResult{true, LiveLinkOutcome::NotApplicable}));
    EXPECT_EQ(state(1, "m"), "m.jar|1");

    sql("UPDATE cluster_artifacts SET enabled = 2");
    auto off = run(content::set_artifact_enabled(pool, links, 1, "m"));
    ASSERT_TRUE(off.has_value());
    EXPECT_EQ(*off, (SwitchResult{false, LiveLinkOutcome::NotApplicable}));
    EXPECT_EQ(state(1, "m"), "m.jar|0");
    EXPECT_EQ(links.calls, (std::vector<std::string>{"link 1 m m.jar", "unlink 1 m.jar"}));
}

TEST_F(SwitchTest, SwitchingOffStoresTheBaseNameAndRemovesBothNamesLive)
{
    artifact("m", 0);
    linked(1, "m", "example.jar.disabled.disabled", 1);
    auto off = run(content::set_artifact_enabled_to(pool, links, 1, "m", false));
    ASSERT_TRUE(off.has_value());
    EXPECT_EQ(state(1, "m"), "example.jar|0");
    EXPECT_EQ(links.calls,
              (std::vector<std::string>{"unlink 1 example.jar.disabled.disabled", "unlink 1 example.jar"}));

    // Already plain: one removal.
    links.calls.clear();
    ASSERT_TRUE(run(content::set_artifact_enabled_to(pool, links, 1, "m", false)).has_value());
    EXPECT_EQ(links.calls, (std::vector<std::string>{"unlink 1 example.jar"}));
}

TEST_F(SwitchTest, SwitchingOnLinksThePlainNameAndReportsTheLiveOutcome)
{
    artifact("pack", 1);
    linked(1, "pack", "pack.zip.disabled", 0);
    links.link_outcome = LiveLinkOutcome::AtNextLaunch;
    auto on = run(content::set_artifact_enabled_to(pool, links, 1, "pack", true));
    ASSERT_TRUE(on.has_value());
    EXPECT_EQ(*on, (SwitchResult{true, LiveLinkOutcome::AtNextLaunch}));
    EXPECT_EQ(state(1, "pack"), "pack.zip|1");
    EXPECT_EQ(links.calls, (std::vector<std::string>{"link 1 pack pack.zip"}));

    // The state it already has: the row is rewritten and the live step repeated.
    ASSERT_TRUE(run(content::set_artifact_enabled_to(pool, links, 1, "pack", true)).has_value());
    EXPECT_EQ(links.calls.size(), 2u);
}

TEST_F(SwitchTest, ASharedPackIsSwitchedInEveryGroupMemberThatHasIt)
{
    artifact("pack", 1);
    linked(1, "pack", "pack.zip.disabled", 1);
    linked(2, "pack", "other-name.zip", 1);
    linked(3, "pack", "third.zip", 1);
    links.global_clusters = {1};
    links.group = {1, 2, 7};
    auto off = run(content::set_artifact_enabled_to(pool, links, 1, "pack", false));
    ASSERT_TRUE(off.has_value());
    EXPECT_EQ(state(1, "pack"), "pack.zip|0");
    // Other members keep their names; a member without the file gets no row;
    // a cluster outside the group is untouched.
    EXPECT_EQ(state(2, "pack"), "other-name.zip|0");
    EXPECT_EQ(state(7, "pack"), "none");
    EXPECT_EQ(state(3, "pack"), "third.zip|1");
}

TEST_F(SwitchTest, ContentThatIsNotGlobalChangesOnlyTheClustersOwnRow)
{
    artifact("pack", 1);
    artifact("m", 0);
    linked(1, "pack", "pack.zip", 1);
    linked(2, "pack", "pack.zip", 1);
    linked(1, "m", "m.jar", 0);
    linked(2, "m", "m.jar", 0);
    // A user-created or dedicated cluster is not global content; a mod never is.
    links.global_clusters = {};
    links.group = {1, 2};
    ASSERT_TRUE(run(content::set_artifact_enabled_to(pool, links, 1, "pack", false)).has_value());
    links.global_clusters = {1};
    ASSERT_TRUE(run(content::set_artifact_enabled_to(pool, links, 1, "m", true)).has_value());
    EXPECT_EQ(state(2, "pack"), "pack.zip|1");
    EXPECT_EQ(state(2, "m"), "m.jar|0");
}

TEST_F(SwitchTest, RefusalsChangeNothingAndNameTheirCause)
{
    artifact("m", 0);
    artifact("odd", 6);
    artifact("unlinked", 0);
    linked(1, "m", "m.jar.disabled", 1);
    linked(1, "odd", "odd.jar.disabled", 1);
    struct Case {
        char const* name;
        std::int64_t cluster_id;
        char const* hash;
        char const* display;
    };
    Case const cases[] = {
        {"unknown cluster", 42, "m", "cluster 42 not found"},
        {"no artifact row", 1, "nothing", "artifact file missing at nothing"},
        {"no row in the cluster", 1, "unlinked", "artifact file missing at unlinked"},
        {"unknown content type", 1, "odd", "invalid content data: unknown content type 6"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto switched = run(content::set_artifact_enabled_to(pool, links, c.cluster_id, c.hash, false));
        ASSERT_FALSE(switched.has_value());
        EXPECT_EQ(switched.error().display(), c.display);
    }
    EXPECT_EQ(state(1, "m"), "m.jar.disabled|1");
    EXPECT_EQ(state(1, "odd"), "odd.jar.disabled|1");
    EXPECT_TRUE(links.calls.empty());
}

TEST_F(SwitchTest, ADatabaseFailureIsTheDatabaseError)
{
    artifact("m", 0);
    linked(1, "m", "m.jar", 1);
    sql("CREATE TRIGGER refuse_update BEFORE UPDATE ON cluster_artifacts BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto switched = run(content::set_artifact_enabled_to(pool, links, 1, "m", false));
    ASSERT_FALSE(switched.has_value());
    EXPECT_EQ(switched.error().display(), "Database execution failed: error returned from database: (code: 1811) refused");
    EXPECT_NE(switched.error().as<ContentError::Sql>(), nullptr);
    EXPECT_TRUE(links.calls.empty());
}

class GroupFailureTest : public SwitchTest {
protected:
    void SetUp() override
    {
        SwitchTest::SetUp();
        artifact("pack", 1);
        links.global_clusters = {1};
        links.group = {1, 2, 3};
    }

    // Refuses the statement that switches the rest of the group.
    void refuse_group_update()
    {
        sql("CREATE TRIGGER refuse_group BEFORE UPDATE OF enabled ON cluster_artifacts"
            " WHEN OLD.cluster_id = 2 BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
};

TEST_F(GroupFailureTest, ASwitchOnThatStopsAtTheGroupNamesBothSidesAndStillLinksTheFile)
{
    linked(1, "pack", "pack.zip", 0);
    linked(2, "pack", "pack.zip", 0);
    refuse_group_update();
    auto on = run(content::set_artifact_enabled_to(pool, links, 1, "pack", true));
    ASSERT_FALSE(on.has_value());
    EXPECT_EQ(on.error().display(), "Database execution failed: error returned from database: (code: 1811) refused");
    auto const* incomplete = on.error().as<ContentError::GroupSwitchIncomplete>();
    ASSERT_NE(incomplete, nullptr);
    EXPECT_EQ(incomplete->switched, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(incomplete->not_switched, (std::vector<std::int64_t>{2, 3}));
    EXPECT_TRUE(incomplete->enabled);
    // The cluster's own "on" is made true in the game folder.
    EXPECT_EQ(state(1, "pack"), "pack.zip|1");
    EXPECT_EQ(state(2, "pack"), "pack.zip|0");
    EXPECT_EQ(links.calls, (std::vector<std::string>{"link 1 pack pack.zip"}));
}

TEST_F(GroupFailureTest, ASwitchOffThatStopsAtTheGroupLeavesTheSharedFolderAlone)
{
    linked(1, "pack", "pack.zip", 1);
    linked(2, "pack", "pack.zip", 1);
    refuse_group_update();
    auto off = run(content::set_artifact_enabled_to(pool, links, 1, "pack", false));
    ASSERT_FALSE(off.has_value());
    ASSERT_NE(off.error().as<ContentError::GroupSwitchIncomplete>(), nullptr);
    EXPECT_EQ(state(1, "pack"), "pack.zip|0");
    // Cluster 2 still records the file as on, and the file stays in place.
    EXPECT_EQ(state(2, "pack"), "pack.zip|1");
    EXPECT_TRUE(links.calls.empty());

    // Calling again with the same state completes the rest.
    sql("DROP TRIGGER refuse_group");
    auto again = run(content::set_artifact_enabled_to(pool, links, 1, "pack", false));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(state(2, "pack"), "pack.zip|0");
}

TEST_F(GroupFailureTest, AGroupThatCannotBeListedLeavesTheOtherSideUnknown)
{
    linked(1, "pack", "pack.zip", 1);
    links.group_failure = SqlError::pool_timed_out();
    auto off = run(content::set_artifact_enabled_to(pool, links, 1, "pack", false));
    ASSERT_FALSE(off.has_value());
    EXPECT_EQ(off.error().display(), "Database execution failed: pool timed out while waiting for an open connection");
    auto const* incomplete = off.error().as<ContentError::GroupSwitchIncomplete>();
    ASSERT_NE(incomplete, nullptr);
    EXPECT_EQ(incomplete->not_switched, std::nullopt);
    EXPECT_EQ(off.error().debug(), "GroupSwitchIncomplete { hash: \"pack\", enabled: false, switched: [1], "
                                   "not_switched: unknown, source: PoolTimedOut }");
}

} // namespace
} // namespace korvel_db::testing
