#include <korvel_db/bisect_load.hpp>

#include "db_test_support.hpp"

#include <korvel_testing/log_capture.hpp>

namespace korvel_db::testing {
namespace {

namespace bisect = dao::cluster_bisect;
using bisect_load::LinkedItem;

class BisectLoadTest : public DatabaseTest {
protected:
    void arrange(PoolOptions options = {})
    {
        pool = open_pool(options);
        auto seed = [](Connection& c) {
            return c.execute_script(R"(
                INSERT INTO clusters (id, name, folder_name) VALUES (1, 'one', 'one');
                INSERT INTO cluster_bisect_sessions (cluster_id, round, pending_exit, confirmed) VALUES (1, 3, 5, 2);
                INSERT INTO cluster_bisect_mods (cluster_id, hash, name, testing, cleared_round) VALUES
                    (1, 'a', 'A', 0, NULL), (1, 'b', NULL, 1, 2), (1, 'c', NULL, 0, NULL), (1, 'd', 'Dee', 0, NULL);
                INSERT INTO cluster_bisect_edges (cluster_id, from_hash, to_hash, kind) VALUES (1, 'a', 'b', 3), (1, 'b', 'c', 0);
                INSERT INTO cluster_bisect_suggestions (cluster_id, from_hash, to_hash) VALUES (1, NULL, 'c');
            )");
        };
        ASSERT_TRUE(run(pool.run(seed)).has_value());
    }

    // Names only what it knows; counts how many items it was asked about.
    bisect_load::ResolveNames resolver()
    {
        return [this](std::vector<std::size_t> const& asked) -> korvel_common::Task<std::map<std::string, std::string>> {
            std::map<std::string, std::string> names;
            for (auto index : asked) {
                ++resolved;
                if (items[index].hash == "b")
                    names["b"] = "Bee";
            }
            co_return names;
        };
    }

    bisect_load::BisectSession load()
    {
        auto stored = run(bisect_load::read_search(pool, 1));
        EXPECT_TRUE(stored.has_value() && stored->has_value());
        return run(bisect_load::assemble(pool, 1, std::move(**stored), items, resolver()));
    }

    Pool pool;
    int resolved = 0;
    std::vector<LinkedItem> items = {
        {"a", true, 0, "a.jar"},
        {"b", true, 0, "b.jar"},
        {"x", true, 0, "x.jar"},
        {"y", false, 0, "y.jar"},
        {"pack", true, 1, "pack.zip"},
    };
};

TEST_F(BisectLoadTest, ClusterWithoutSearchLoadsNothing)
{
    arrange();
    auto stored = run(bisect_load::read_search(pool, 2));
    ASSERT_TRUE(stored.has_value());
    EXPECT_FALSE(stored->has_value());
}

TEST_F(BisectLoadTest, SessionIsAssembledAndMissingNamesAreFilledAndStored)
{
    arrange();
    auto session = load();
    EXPECT_EQ(session.round, 3);
    EXPECT_EQ(session.pending_exit, bisect_load::PendingExit::None);
    EXPECT_TRUE(session.confirmed);
    EXPECT_EQ(session.hashes, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(session.testing, (std::set<std::size_t>{1}));
    EXPECT_EQ(session.cleared_rounds[1], std::optional<std::int64_t>(2));
    EXPECT_EQ(session.edges[0].kind, bisect::BisectEdgeKind::Learned);
    EXPECT_EQ(session.suggestions, (std::vector<bisect_load::Suggestion>{{std::nullopt, "c"}}));
    // Only mods count as content: the enabled pack neither joins nor is named.
    EXPECT_EQ(session.content.size(), 4u);
    EXPECT_EQ(session.names, (std::map<std::string, std::string>{{"a", "A"}, {"b", "Bee"}, {"d", "Dee"}}));
    EXPECT_EQ(session.removed, (std::vector<std::string>{"c", "Dee"}));
    EXPECT_EQ(session.joined, (std::vector<std::string>{"x.jar"}));
    EXPECT_EQ(resolved, 2);

    auto mods = *run(bisect::list_mods(pool, 1));
    EXPECT_EQ(mods[1].name, std::optional<std::string>("Bee"));
    EXPECT_EQ(mods[2].name, std::nullopt);
    resolved = 0;
    load();
    EXPECT_EQ(resolved, 1); // only the joined mod
}

TEST_F(BisectLoadTest, NamesThatCannotBeStoredAreStillReturnedWithAWarning)
{
    arrange(PoolOptions{.connection = {.busy_timeout = std::chrono::milliseconds(20)}});
    auto blocker = open_raw(db_path());
    exec(*blocker, "BEGIN IMMEDIATE");
    korvel_testing::LogCapture logs("warn");
    auto session = load();
    EXPECT_EQ(session.names.at("b"), "Bee");
    EXPECT_TRUE(logs.contains("could not save mod names for the search"));
    EXPECT_TRUE(logs.contains("cluster_id=1"));
    exec(*blocker, "ROLLBACK");
    EXPECT_EQ((*run(bisect::list_mods(pool, 1)))[1].name, std::nullopt);
}

TEST_F(BisectLoadTest, WithNothingLinkedEveryModIsRemovedAndNothingIsResolved)
{
    arrange();
    items.clear();
    auto session = load();
    EXPECT_EQ(session.removed, (std::vector<std::string>{"A", "b", "c", "Dee"}));
    EXPECT_TRUE(session.joined.empty());
    EXPECT_EQ(resolved, 0);
}

} // namespace
} // namespace korvel_db::testing
