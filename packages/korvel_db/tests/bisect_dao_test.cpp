#include <korvel_db/dao/cluster_bisect.hpp>

#include "db_test_support.hpp"

namespace korvel_db::testing {
namespace {

namespace bisect = dao::cluster_bisect;

class BisectDaoTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        pool = open_pool();
        auto seed = [](Connection& c) {
            return c.execute("INSERT INTO clusters (id, name, folder_name) VALUES (1, 'one', 'one'), (2, 'two', 'two')");
        };
        ASSERT_TRUE(run(pool.run(seed)).has_value());
    }
    std::int64_t rows_of(std::int64_t cluster_id)
    {
        auto counted = [cluster_id](Connection& c) {
            return c.fetch_one<std::int64_t>(
                "SELECT (SELECT count(*) FROM cluster_bisect_sessions WHERE cluster_id = ?1)"
                " + (SELECT count(*) FROM cluster_bisect_mods WHERE cluster_id = ?1)"
                " + (SELECT count(*) FROM cluster_bisect_edges WHERE cluster_id = ?1)"
                " + (SELECT count(*) FROM cluster_bisect_suggestions WHERE cluster_id = ?1)",
                cluster_id);
        };
        return *run(pool.run(counted));
    }
    Pool pool;
};

TEST_F(BisectDaoTest, StartedSearchReadsItsDefaultsAndModsInHashOrder)
{
    EXPECT_FALSE(*run(bisect::has_session(pool, 1)));
    ASSERT_TRUE(run(bisect::start_session(pool, 1, {{"cc", "Gamma"}, {"aa", "Alpha"}, {"BB", "Beta"}})).has_value());
    EXPECT_TRUE(*run(bisect::has_session(pool, 1)));
    auto session = run(bisect::get_session(pool, 1))->value();
    EXPECT_EQ(session.round, 0);
    EXPECT_EQ(session.pending_exit, 0);
    EXPECT_EQ(session.confirmed, 0);
    EXPECT_EQ(session.finishing, 0);
    EXPECT_FALSE(session.retry_note.has_value());
    EXPECT_EQ(session.started_at.size(), 19u);
    auto mods = *run(bisect::list_mods(pool, 1));
    ASSERT_EQ(mods.size(), 3u);
    EXPECT_EQ(mods[0].hash, "BB");
    EXPECT_EQ(mods[1].hash, "aa");
    EXPECT_EQ(mods[2].hash, "cc");
    EXPECT_EQ(mods[1].name, std::optional<std::string>("Alpha"));
    EXPECT_FALSE(mods[0].cleared_round || mods[0].pinned_round);
    EXPECT_EQ(mods[0].testing + mods[0].disable_on_finish, 0);
}

TEST_F(BisectDaoTest, FailedStartLeavesNothingAndASecondStartLeavesTheFirstAlone)
{
    auto duplicate = run(bisect::start_session(pool, 1, {{"a", "A"}, {"a", "again"}}));
    ASSERT_FALSE(duplicate.has_value());
    EXPECT_EQ(duplicate.error().display(),
              "error returned from database: (code: 1555) UNIQUE constraint failed: cluster_bisect_mods.cluster_id, "
              "cluster_bisect_mods.hash");
    EXPECT_EQ(rows_of(1), 0);

    ASSERT_TRUE(run(bisect::start_session(pool, 1, {})).has_value());
    EXPECT_EQ(rows_of(1), 1);
    EXPECT_FALSE(run(bisect::start_session(pool, 1, {{"b", "B"}})).has_value());
    EXPECT_EQ(rows_of(1), 1);
}

TEST_F(BisectDaoTest, StoredEdgeKindOnlyGoesDown)
{
    run(bisect::start_session(pool, 1, {}));
    ASSERT_TRUE(run(bisect::insert_edges(pool, 1, {{"A", "B", 1}})).has_value());
    run(bisect::insert_edges(pool, 1, {{"A", "B", 0}}));
    run(bisect::insert_edges(pool, 1, {{"A", "B", 1}, {"C", "D", 1}}));
    auto edges = *run(bisect::list_edges(pool, 1));
    ASSERT_EQ(edges.size(), 2u);
    for (auto const& edge : edges)
        EXPECT_EQ(edge.kind, edge.from_hash == "A" ? 0 : 1);
    EXPECT_EQ(bisect::edge_kind_from_code(7), bisect::BisectEdgeKind::Learned);
    EXPECT_EQ(bisect::edge_kind_from_code(0), bisect::BisectEdgeKind::Declared);
}

TEST_F(BisectDaoTest, EdgesOfAClusterWithoutSearchAreAllRefused)
{
    auto refused = run(bisect::insert_edges(pool, 2, {{"A", "B", 1}, {"B", "C", 0}}));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "error returned from database: (code: 787) FOREIGN KEY constraint failed");
    EXPECT_EQ(rows_of(2), 0);
}

TEST_F(BisectDaoTest, ConfirmingSettlesTheWaitingExitAndUpdatesReportRows)
{
    run(bisect::start_session(pool, 1, {{"a", "A"}}));
    EXPECT_EQ(*run(bisect::set_pending_exit(pool, 1, 2)), 1);
    EXPECT_EQ(*run(bisect::set_confirmed(pool, 1, true)), 1);
    auto session = run(bisect::get_session(pool, 1))->value();
    EXPECT_EQ(session.confirmed, 1);
    EXPECT_EQ(session.pending_exit, 0);
    EXPECT_EQ(*run(bisect::set_retry_note(pool, 1, "launch again")), 1);
    EXPECT_EQ(run(bisect::get_session(pool, 1))->value().retry_note, std::optional<std::string>("launch again"));
    // No search: nothing changes and nothing fails.
    EXPECT_EQ(*run(bisect::set_pending_exit(pool, 2, 1)), 0);
    EXPECT_EQ(*run(bisect::set_confirmed(pool, 2, true)), 0);
    EXPECT_EQ(*run(bisect::clear_suggestions(pool, 2)), 0);
}

TEST_F(BisectDaoTest, NamesAreStoredForKnownModsOnly)
{
    run(bisect::start_session(pool, 1, {{"a", "A"}}));
    ASSERT_TRUE(run(bisect::set_mod_names(pool, 1, {{"a", "Renamed"}, {"zz", "Stranger"}})).has_value());
    auto mods = *run(bisect::list_mods(pool, 1));
    ASSERT_EQ(mods.size(), 1u);
    EXPECT_EQ(mods[0].name, std::optional<std::string>("Renamed"));
}

TEST_F(BisectDaoTest, ClearingASearchRemovesAllItsRowsAndNoOtherSearch)
{
    for (std::int64_t id : {1, 2}) {
        run(bisect::start_session(pool, id, {{"a", "A"}, {"b", "B"}}));
        run(bisect::insert_edges(pool, id, {{"a", "b", 1}}));
        auto suggest = [id](Connection& c) {
            return c.execute("INSERT INTO cluster_bisect_suggestions (cluster_id, from_hash, to_hash) VALUES (?, NULL, 'x'),"
                             " (?, 'a', 'x')", id, id);
        };
        run(pool.run(suggest));
    }
    EXPECT_EQ(run(bisect::list_suggestions(pool, 1))->size(), 2u);
    run(bisect::set_pending_exit(pool, 2, 0));
    auto finishing = [](Connection& c) { return c.execute("UPDATE cluster_bisect_sessions SET finishing = 1 WHERE cluster_id = 2"); };
    run(pool.run(finishing));
    EXPECT_EQ(*run(bisect::list_finishing(pool)), (std::vector<std::int64_t>{2}));

    ASSERT_TRUE(run(bisect::clear_session(pool, 1)).has_value());
    EXPECT_EQ(rows_of(1), 0);
    EXPECT_FALSE(*run(bisect::has_session(pool, 1)));
    EXPECT_EQ(rows_of(2), 6);
}

} // namespace
} // namespace korvel_db::testing
