#include <korvel_db/dao/cluster_optional_mod.hpp>

#include "content_test_support.hpp"

#include <korvel_db/dao/browser_package_update.hpp>

namespace korvel_db::testing {
namespace {

namespace queue = dao::cluster_optional_mod;
namespace updates = dao::browser_package_update;
using queue::OptionalModOffer;
using updates::BrowserPackageUpdate;

class OptionalModQueueTest : public ContentTest {
protected:
    std::vector<std::string> queued(std::int64_t cluster_id)
    {
        auto offers = run(queue::list_queued(pool, cluster_id));
        EXPECT_TRUE(offers.has_value());
        std::vector<std::string> out;
        for (auto const& offer : *offers)
            out.push_back(offer.package_id);
        return out;
    }

    void refuse_deleting(std::string const& package_id)
    {
        sql("CREATE TRIGGER refuse_delete BEFORE DELETE ON cluster_optional_mods WHEN OLD.package_id = '" +
            package_id + "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
};

TEST_F(OptionalModQueueTest, OffersAreListedOldestFirstAndInQueueingOrderWithinASecond)
{
    EXPECT_TRUE(queued(1).empty());
    sql("INSERT INTO cluster_optional_mods (cluster_id, bundle_name, package_id, bundle_version_id, seen_status,"
        " queued_at) VALUES (1, 'b', 'later', 'v1', 0, '2026-01-02 00:00:00')");
    ASSERT_TRUE(run(queue::queue_offer(pool, 1, "b", "z", "v1")).has_value());
    ASSERT_TRUE(run(queue::queue_offer(pool, 1, "b", "a", "v1")).has_value());
    sql("UPDATE cluster_optional_mods SET queued_at = '2026-01-01 00:00:00' WHERE package_id IN ('z', 'a')");
    EXPECT_EQ(queued(1), (std::vector<std::string>{"z", "a", "later"}));

    auto offers = run(queue::list_queued(pool, 1));
    ASSERT_TRUE(offers.has_value());
    EXPECT_EQ(offers->front(), (OptionalModOffer{offers->front().id, 1, "b", "z", "v1", 0, "2026-01-01 00:00:00"}));
}

TEST_F(OptionalModQueueTest, ARequeuedOfferKeepsItsPlaceAndStaysSkipped)
{
    ASSERT_TRUE(run(queue::queue_offer(pool, 1, "b", "p", "v1")).has_value());
    ASSERT_TRUE(run(queue::queue_offer(pool, 1, "b", "q", "v1")).has_value());
    sql("UPDATE cluster_optional_mods SET queued_at = '2026-01-01 00:00:00'");
    auto before = run(queue::list_queued(pool, 1));
    ASSERT_TRUE(before.has_value());

    auto skipped = run(queue::mark_skipped(pool, 1, {"p"}));
    ASSERT_TRUE(skipped.has_value());
    EXPECT_EQ(*skipped, 1);
    ASSERT_TRUE(run(queue::queue_offer(pool, 1, "b2", "p", "v2")).has_value());

    auto after = run(queue::list_queued(pool, 1));
    ASSERT_TRUE(after.has_value());
    // Only the bundle and its version change: same id, same time, still skipped.
    EXPECT_EQ(after->at(0), (OptionalModOffer{before->at(0).id, 1, "b2", "p", "v2", 1, "2026-01-01 00:00:00"}));
    EXPECT_EQ(after->at(1), before->at(1));
}

TEST_F(OptionalModQueueTest, DequeueIsAllOrNothingAndAnUnqueuedPackageIsNoError)
{
    for (auto const* package : {"a", "b", "c", "d"})
        ASSERT_TRUE(run(queue::queue_offer(pool, 1, "bundle", package, "v1")).has_value());
    ASSERT_TRUE(run(queue::queue_offer(pool, 2, "bundle", "a", "v1")).has_value());

    ASSERT_TRUE(run(queue::dequeue(pool, 1, {"a", "never-queued"})).has_value());
    EXPECT_EQ(queued(1), (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_EQ(queued(2), (std::vector<std::string>{"a"}));

    refuse_deleting("d");
    auto failed = run(queue::dequeue(pool, 1, {"b", "c", "d"}));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display(), "error returned from database: (code: 1811) refused");
    EXPECT_EQ(queued(1), (std::vector<std::string>{"b", "c", "d"}));
}

TEST_F(OptionalModQueueTest, AnEmptyDequeueSucceedsWithoutAConnection)
{
    pool.close();
    EXPECT_TRUE(run(queue::dequeue(pool, 1, {})).has_value());
    auto refused = run(queue::dequeue(pool, 1, {"a"}));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "attempted to acquire a connection on a closed pool");
}

BrowserPackageUpdate check(std::string latest, std::string checked_at)
{
    return BrowserPackageUpdate{1, "h1", 0, "proj", "v1", "1.0", std::move(latest), "newer", "Example",
                                std::move(checked_at), 0};
}

TEST_F(OptionalModQueueTest, ASkippedUpdateStaysSkippedUntilADifferentNewerVersionAppears)
{
    ASSERT_TRUE(run(updates::upsert_update(pool, check("v2", "t1"))).has_value());
    EXPECT_EQ(*run(updates::set_skipped(pool, 1, "h1")), 1);

    ASSERT_TRUE(run(updates::upsert_update(pool, check("v2", "t2"))).has_value());
    auto same = run(updates::list_for_cluster(pool, 1));
    ASSERT_TRUE(same.has_value());
    auto expected = check("v2", "t2");
    expected.skipped = 1;
    EXPECT_EQ(*same, (std::vector<BrowserPackageUpdate>{expected}));

    ASSERT_TRUE(run(updates::upsert_update(pool, check("v3", "t3"))).has_value());
    auto newer = run(updates::list_for_cluster(pool, 1));
    ASSERT_TRUE(newer.has_value());
    EXPECT_EQ(*newer, (std::vector<BrowserPackageUpdate>{check("v3", "t3")}));
    EXPECT_TRUE(run(updates::list_for_cluster(pool, 2))->empty());
}

TEST_F(OptionalModQueueTest, DeletingAClusterRemovesItsOffersAndCachedUpdates)
{
    ASSERT_TRUE(run(queue::queue_offer(pool, 1, "b", "p", "v1")).has_value());
    ASSERT_TRUE(run(updates::upsert_update(pool, check("v2", "t1"))).has_value());
    sql("DELETE FROM clusters WHERE id = 1");
    EXPECT_EQ(number("SELECT (SELECT count(*) FROM cluster_optional_mods) + (SELECT count(*) FROM browser_package_updates)"), 0);
}

} // namespace
} // namespace korvel_db::testing
