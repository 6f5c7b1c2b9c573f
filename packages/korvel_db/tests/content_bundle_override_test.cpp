#include <korvel_db/dao/cluster_bundle.hpp>

#include "content_test_support.hpp"

#include <korvel_db/dao/cluster_artifact.hpp>

#include <algorithm>

namespace korvel_db::testing {
namespace {

namespace cluster_bundle = dao::cluster_bundle;
using cluster_bundle::BundleChoice;
using cluster_bundle::BundleOverrideType;
using cluster_bundle::BundleTrackedArtifactRow;
using cluster_bundle::ClusterBundleOverrideRow;

class BundleOverrideTest : public ContentTest {
protected:
    std::vector<ClusterBundleOverrideRow> overrides(std::int64_t cluster_id)
    {
        auto rows = run(cluster_bundle::list_overrides(pool, cluster_id));
        EXPECT_TRUE(rows.has_value());
        std::sort(rows->begin(), rows->end(), [](auto const& a, auto const& b) { return a.id < b.id; });
        return *rows;
    }

    // Refuses every override write for package "bad".
    void refuse_package_bad()
    {
        sql("CREATE TRIGGER refuse_bad BEFORE INSERT ON cluster_bundle_overrides"
            " WHEN NEW.package_id = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
};

TEST(BundleOverrideTypes, TextsRoundTripAndOnlyExactTextsParse)
{
    struct Case {
        char const* text;
        std::optional<BundleOverrideType> expected;
    };
    Case const cases[] = {
        {"removed", BundleOverrideType::Removed},
        {"disabled", BundleOverrideType::Disabled},
        {"enabled", BundleOverrideType::Enabled},
        {"Disabled", std::nullopt},
        {"disabled ", std::nullopt},
        {"hidden", std::nullopt},
        {"", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cluster_bundle::parse(c.text), c.expected);
        if (c.expected) {
            EXPECT_EQ(cluster_bundle::as_str(*c.expected), c.text);
        }
    }
}

TEST_F(BundleOverrideTest, ARepeatedDecisionChangesOnlyTheTypeAndKeepsTheFirstId)
{
    ASSERT_TRUE(run(cluster_bundle::set_override(pool, 1, "b", "p", BundleOverrideType::Disabled)).has_value());
    auto first_id = overrides(1).at(0).id;
    auto changed = run(cluster_bundle::set_override(pool, 1, "b", "p", BundleOverrideType::Enabled));
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(*changed, 1);
    EXPECT_EQ(overrides(1), (std::vector<ClusterBundleOverrideRow>{{first_id, 1, "b", "p", "enabled"}}));
}

TEST_F(BundleOverrideTest, ThePackageUnderTwoBundlesIsTwoDecisions)
{
    ASSERT_TRUE(run(cluster_bundle::set_override(pool, 1, "b1", "p", BundleOverrideType::Removed)).has_value());
    ASSERT_TRUE(run(cluster_bundle::set_override(pool, 1, "b2", "p", BundleOverrideType::Disabled)).has_value());
    EXPECT_EQ(overrides(1).size(), 2u);

    EXPECT_EQ(*run(cluster_bundle::delete_override(pool, 1, "b1", "p")), 1);
    EXPECT_EQ(*run(cluster_bundle::delete_override(pool, 1, "b1", "p")), 0);
    auto left = overrides(1);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].bundle_name, "b2");
}

TEST_F(BundleOverrideTest, AnOverrideForAnUnknownClusterIsAConstraintError)
{
    auto orphan = run(cluster_bundle::set_override(pool, 99, "b", "p", BundleOverrideType::Disabled));
    ASSERT_FALSE(orphan.has_value());
    EXPECT_EQ(orphan.error().display(), "error returned from database: (code: 787) FOREIGN KEY constraint failed");
}

TEST_F(BundleOverrideTest, ABatchIsAllOrNothingAndTheLaterEntryForOnePackageWins)
{
    std::vector<cluster_bundle::OverrideEntry> const batch{{"b", "p", BundleOverrideType::Disabled},
                                                          {"b", "q", BundleOverrideType::Removed},
                                                          {"b", "p", BundleOverrideType::Enabled}};
    ASSERT_TRUE(run(cluster_bundle::set_overrides(pool, 1, batch)).has_value());
    auto stored = overrides(1);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].override_type, "enabled");
    EXPECT_EQ(stored[1].override_type, "removed");

    refuse_package_bad();
    std::vector<cluster_bundle::OverrideEntry> const failing{{"c", "r", BundleOverrideType::Disabled},
                                                            {"b", "q", BundleOverrideType::Disabled},
                                                            {"c", "bad", BundleOverrideType::Disabled}};
    auto failed = run(cluster_bundle::set_overrides(pool, 1, failing));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display(), "error returned from database: (code: 1811) refused");
    // Neither the new row nor the change before the failing entry remains.
    EXPECT_EQ(overrides(1), stored);
}

TEST_F(BundleOverrideTest, AnEmptyBatchSucceedsWithoutAConnection)
{
    // A closed pool refuses every connection, so success shows none was taken.
    pool.close();
    EXPECT_TRUE(run(cluster_bundle::set_overrides(pool, 1, {})).has_value());
    auto refused = run(cluster_bundle::set_overrides(pool, 1, {{"b", "p", BundleOverrideType::Disabled}}));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "attempted to acquire a connection on a closed pool");
}

TEST_F(BundleOverrideTest, ADisableRecordedInTheCallersTransactionCommitsOrRollsBackWithIt)
{
    ASSERT_TRUE(run(cluster_bundle::set_override(pool, 1, "b", "p", BundleOverrideType::Enabled)).has_value());
    auto disable = [this](std::string package_id, bool commit) -> korvel_common::Task<std::expected<void, SqlError>> {
        auto transaction = co_await Transaction::begin(pool);
        if (!transaction)
            co_return std::unexpected(std::move(transaction).error());
        auto recorded = co_await dao::artifact::record_disable_override(*transaction, 1, "b", std::move(package_id));
        if (!recorded)
            co_return std::unexpected(std::move(recorded).error());
        if (commit)
            co_return co_await transaction->commit();
        // Dropped without commit: rolled back.
        co_return std::expected<void, SqlError>{};
    };
    ASSERT_TRUE(run(disable("dropped", false)).has_value());
    ASSERT_TRUE(run(disable("p", true)).has_value());
    auto stored = overrides(1);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].package_id, "p");
    EXPECT_EQ(stored[0].override_type, "disabled");
}

TEST_F(BundleOverrideTest, UnknownTypeTextsComeBackAsStored)
{
    sql("INSERT INTO cluster_bundle_overrides (cluster_id, bundle_name, package_id, override_type) VALUES"
        " (1, 'b', 'p', 'Disabled'), (1, 'b', 'q', 'hidden'), (1, 'b', 'r', 'removed')");
    auto rows = overrides(1);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].override_type, "Disabled");
    EXPECT_EQ(rows[1].override_type, "hidden");
    std::size_t usable = 0;
    for (auto const& row : rows)
        usable += cluster_bundle::parse(row.override_type).has_value();
    EXPECT_EQ(usable, 1u);
    EXPECT_TRUE(overrides(2).empty());
}

TEST_F(BundleOverrideTest, OnlyFilesWithABundleNameAreBundleTracked)
{
    artifact("own");
    artifact("pkg");
    artifact("tracked");
    sql("INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name, enabled, bundle_name, bundle_version_id,"
        " package_id, installed_at) VALUES"
        " (1, 'own', 'own.jar', 1, NULL, NULL, NULL, NULL),"
        " (1, 'pkg', 'pkg.jar', 1, NULL, NULL, 'p', NULL),"
        " (1, 'tracked', 't.jar', 0, 'b', 'v1', 't', 'then'),"
        " (2, 'own', 'own.jar', 1, 'b', NULL, NULL, NULL)");
    BundleTrackedArtifactRow const tracked{1, "tracked", "t.jar", 0, "b", "v1", "t", "then"};
    EXPECT_EQ(*run(cluster_bundle::get_bundle_artifact(pool, 1, "tracked")), tracked);
    EXPECT_EQ(*run(cluster_bundle::get_bundle_artifact(pool, 1, "own")), std::nullopt);
    EXPECT_EQ(*run(cluster_bundle::get_bundle_artifact(pool, 3, "own")), std::nullopt);
    EXPECT_EQ(*run(cluster_bundle::list_bundle_artifacts(pool, 1)), (std::vector<BundleTrackedArtifactRow>{tracked}));
    EXPECT_TRUE(run(cluster_bundle::list_bundle_artifacts(pool, 3))->empty());
}

TEST_F(BundleOverrideTest, MarkingABundleFileStampsEveryCallAndNeedsTheRow)
{
    artifact("h1");
    sql("INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name) VALUES (1, 'h1', 'x.jar')");
    auto first = run(cluster_bundle::mark_bundle_artifact(pool, 1, "h1", "b", "v1", "p",
                                                          *time_text::parse("2026-11-12T09:30:00.250Z")));
    ASSERT_TRUE(first.has_value()) << first.error().display();
    EXPECT_EQ(*first, (BundleTrackedArtifactRow{1, "h1", "x.jar", 1, "b", "v1", "p", "2026-11-12T09:30:00.250+00:00"}));

    auto second = run(cluster_bundle::mark_bundle_artifact(pool, 1, "h1", "b", "v1", "p",
                                                           *time_text::parse("2026-11-12T09:31:00Z")));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->installed_at, "2026-11-12T09:31:00+00:00");

    auto missing = run(cluster_bundle::mark_bundle_artifact(pool, 2, "h1", "b", "v1", "p"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "no rows returned");
    EXPECT_EQ(number("SELECT count(*) FROM cluster_artifacts WHERE bundle_name IS NOT NULL"), 1);
}

TEST_F(BundleOverrideTest, MarkingWithTheClockWritesAnOffsetNotZ)
{
    artifact("h1");
    sql("INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name) VALUES (1, 'h1', 'x.jar')");
    auto marked = run(cluster_bundle::mark_bundle_artifact(pool, 1, "h1", "b", "v1", "p"));
    ASSERT_TRUE(marked.has_value());
    ASSERT_TRUE(marked->installed_at.has_value());
    EXPECT_TRUE(marked->installed_at->ends_with("+00:00")) << *marked->installed_at;
    EXPECT_TRUE(time_text::parse(*marked->installed_at).has_value());
}

TEST_F(BundleOverrideTest, AnyStoredChoiceButZeroIsTaken)
{
    sql("INSERT INTO cluster_bundle_choices (cluster_id, bundle_name, accepted) VALUES"
        " (1, 'taken', 1), (1, 'declined', 0), (1, 'odd', 2)");
    auto choices = run(cluster_bundle::list_bundle_choices(pool, 1));
    ASSERT_TRUE(choices.has_value());
    std::sort(choices->begin(), choices->end(), [](auto const& a, auto const& b) { return a.bundle_name < b.bundle_name; });
    EXPECT_EQ(*choices, (std::vector<BundleChoice>{{"declined", false}, {"odd", true}, {"taken", true}}));
    EXPECT_TRUE(run(cluster_bundle::list_bundle_choices(pool, 2))->empty());
}

TEST_F(BundleOverrideTest, DeletingAClusterRemovesItsOverridesChoicesAndOptOuts)
{
    sql("INSERT INTO cluster_bundle_overrides (cluster_id, bundle_name, package_id, override_type) VALUES (1, 'b', 'p', 'removed');"
        "INSERT INTO cluster_bundle_choices (cluster_id, bundle_name, accepted) VALUES (1, 'b', 0);"
        "INSERT INTO cluster_bundle_type_opt_outs (cluster_id, bundle_name, content_type) VALUES (1, 'b', 1);"
        "DELETE FROM clusters WHERE id = 1");
    EXPECT_EQ(number("SELECT (SELECT count(*) FROM cluster_bundle_overrides) + (SELECT count(*) FROM"
                     " cluster_bundle_choices) + (SELECT count(*) FROM cluster_bundle_type_opt_outs)"),
              0);
}

} // namespace
} // namespace korvel_db::testing
