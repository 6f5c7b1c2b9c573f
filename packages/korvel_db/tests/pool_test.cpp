#include <korvel_db/pool.hpp>

#include "db_test_support.hpp"

#include <korvel_db/console.hpp>

#include <korvel_testing/log_capture.hpp>

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <thread>

namespace korvel_db::testing {
namespace {

using namespace std::chrono_literals;

class PoolTest : public DatabaseTest {};

TEST_F(PoolTest, EveryConnectionIsInWalModeWithForeignKeysAndTheBusyTimeout)
{
    auto pool = open_pool();
    auto read = [](Connection& c) -> std::expected<std::string, SqlError> {
        auto mode = c.fetch_one<std::string>("PRAGMA journal_mode");
        auto keys = c.fetch_one<std::int64_t>("PRAGMA foreign_keys");
        auto busy = c.fetch_one<std::int64_t>("PRAGMA busy_timeout");
        if (!mode || !keys || !busy)
            return std::unexpected(SqlError::row_not_found());
        return fmt::format("{} {} {}", *mode, *keys, *busy);
    };
    auto settings = run(pool.run(read));
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(*settings, "wal 1 30000");
    EXPECT_TRUE(std::filesystem::exists(dir / "user_data.db-wal"));
}

TEST_F(PoolTest, FifthAcquirerWaitsForAReturnedConnection)
{
    auto pool = open_pool(PoolOptions{.acquire_timeout = 5s});
    std::vector<Lease> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(std::move(*pool.acquire_blocking()));
    auto fifth = std::async(std::launch::async, [&pool] { return pool.acquire_blocking(); });
    EXPECT_EQ(fifth.wait_for(50ms), std::future_status::timeout);
    held.pop_back();
    auto got = fifth.get();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(pool.size(), 4u);
}

TEST_F(PoolTest, FifthAcquirerFailsWithPoolTimeoutAfterTheAcquireTimeout)
{
    auto pool = open_pool(PoolOptions{.acquire_timeout = 100ms});
    std::vector<Lease> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(std::move(*pool.acquire_blocking()));
    auto started = std::chrono::steady_clock::now();
    auto statement = [](Connection& c) { return c.fetch_one<std::int64_t>("SELECT 1"); };
    auto fifth = run(pool.run(statement));
    ASSERT_FALSE(fifth.has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
    EXPECT_EQ(fifth.error().display(), "pool timed out while waiting for an open connection");
    EXPECT_EQ(DbError(fifth.error()).display(), "pool timed out while waiting for an open connection");
}

TEST_F(PoolTest, WaitersAreServedInArrivalOrder)
{
    // One connection, so that each waiter holds it alone while it records its turn.
    auto pool = open_pool(PoolOptions{.max_connections = 1, .acquire_timeout = 5s});
    std::vector<Lease> held;
    held.push_back(std::move(*pool.acquire_blocking()));
    std::mutex mutex;
    std::vector<int> served;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&, i] {
            auto lease = pool.acquire_blocking();
            std::lock_guard lock(mutex);
            served.push_back(i);
        });
        // Let each waiter queue before the next one asks.
        std::this_thread::sleep_for(20ms);
    }
    held.clear();
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(served, (std::vector<int>{0, 1, 2}));
}

TEST_F(PoolTest, SlowAcquireIsLogged)
{
    auto pool = open_pool(PoolOptions{.acquire_timeout = 5s, .slow_acquire = 10ms});
    korvel_testing::LogCapture logs("warn");
    std::vector<Lease> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(std::move(*pool.acquire_blocking()));
    auto fifth = std::async(std::launch::async, [&pool] { return pool.acquire_blocking(); });
    std::this_thread::sleep_for(30ms);
    held.clear();
    ASSERT_TRUE(fifth.get().has_value());
    EXPECT_TRUE(logs.contains("acquiring a database connection was slow"));
}

TEST_F(PoolTest, DroppedTransactionRollsBackAndFreesTheWriteLock)
{
    auto pool = open_pool();
    auto body = [&pool]() -> korvel_common::Task<std::expected<std::int64_t, SqlError>> {
        {
            auto transaction = co_await Transaction::begin(pool);
            if (!transaction)
                co_return std::unexpected(transaction.error());
            auto insert = [](Connection& c) {
                return c.execute("INSERT INTO clusters (name, folder_name) VALUES ('gone', 'gone')");
            };
            auto inserted = co_await transaction->run(insert);
            if (!inserted)
                co_return std::unexpected(inserted.error());
        }
        // Another writer gets the lock at once.
        auto write = [](Connection& c) {
            return c.execute("INSERT INTO clusters (name, folder_name) VALUES ('kept', 'kept')");
        };
        auto written = co_await pool.run(write);
        if (!written)
            co_return std::unexpected(written.error());
        auto counted = [](Connection& c) { return c.fetch_one<std::int64_t>("SELECT count(*) FROM clusters"); };
        co_return co_await pool.run(counted);
    };
    auto total = run(body());
    ASSERT_TRUE(total.has_value()) << total.error().display();
    EXPECT_EQ(*total, 1);
}

TEST_F(PoolTest, RowFetchKindsAndDecodingErrors)
{
    auto pool = open_pool();
    auto check = [](Connection& c) -> std::expected<void, SqlError> {
        auto none = c.fetch_optional<std::int64_t>("SELECT id FROM clusters");
        EXPECT_TRUE(none.has_value() && !none->has_value());
        auto one = c.fetch_one<std::int64_t>("SELECT id FROM clusters");
        EXPECT_EQ(one.error().display(), "no rows returned");
        EXPECT_TRUE(one.error().is_row_not_found());
        auto text_as_integer = c.fetch_one<std::int64_t>("SELECT 'seven'");
        EXPECT_EQ(text_as_integer.error().display(),
                  "error occurred while decoding column 0: mismatched types; type `i64` is not compatible with SQL "
                  "type `TEXT`");
        auto null_as_text = c.fetch_one<std::string>("SELECT NULL");
        EXPECT_EQ(null_as_text.error().display(),
                  "error occurred while decoding column 0: unexpected null; try decoding as an optional value");
        auto two_as_bool = c.fetch_one<std::int64_t>("SELECT 2");
        EXPECT_EQ(*two_as_bool, 2);
        return {};
    };
    EXPECT_TRUE(run(pool.run(check)).has_value());
}

TEST_F(PoolTest, DeletingAClusterCascadesToEveryTableThatNamesIt)
{
    auto pool = open_pool();
    pool.close();
    auto raw = open_raw(db_path());
    exec(*raw, R"(
        INSERT INTO clusters (id, name, folder_name) VALUES (1, 'doomed', 'doomed'), (2, 'other', 'other');
        INSERT INTO artifacts (hash, content_type, path, file_name) VALUES ('h', 0, 'p', 'f');
        INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name) VALUES (1, 'h', 'f'), (2, 'h', 'f');
        INSERT INTO cluster_bundle_overrides (cluster_id, bundle_name, package_id, override_type) VALUES (1, 'b', 'p', 'removed');
        INSERT INTO cluster_bundle_choices VALUES (1, 'b', 1);
        INSERT INTO cluster_bundle_type_opt_outs VALUES (1, 'b', 2);
        INSERT INTO cluster_optional_mods (cluster_id, bundle_name, package_id, bundle_version_id, seen_status) VALUES (1, 'b', 'p', 'v', 0);
        INSERT INTO browser_package_updates (cluster_id, hash, provider, project_id, installed_version_id, latest_version_id, checked_at) VALUES (1, 'h', 0, 'p', 'v1', 'v2', 't');
        INSERT INTO release_migration_waitlist (target_cluster_id, provider, project_id, content_type, source_hash, added_at, expires_at) VALUES (1, 0, 'p', 0, 'h', 'a', 'e');
        INSERT INTO game_sessions (cluster_id, started_at, ram_allocated_mb) VALUES (1, 's1', 1024);
        INSERT INTO game_session_servers (session_started_at, address, joined_at) VALUES ('s1', 'mc.example', 'j1');
        INSERT INTO cluster_flags VALUES (1, 'reset-unfinished', NULL);
        INSERT INTO cluster_bisect_sessions (cluster_id) VALUES (1);
        INSERT INTO cluster_bisect_mods (cluster_id, hash) VALUES (1, 'h');
        INSERT INTO cluster_bisect_edges (cluster_id, from_hash, to_hash) VALUES (1, 'h', 'i');
        INSERT INTO cluster_bisect_suggestions (cluster_id, to_hash) VALUES (1, 'i');
        INSERT INTO applied_migrations VALUES ('clear-unlinked-mods:1', 't');
        DELETE FROM clusters WHERE id = 1;
    )");
    struct Case {
        char const* table;
        char const* column;
    };
    Case const cases[] = {
        {"cluster_artifacts", "cluster_id"},          {"cluster_bundle_overrides", "cluster_id"},
        {"cluster_bundle_choices", "cluster_id"},     {"cluster_bundle_type_opt_outs", "cluster_id"},
        {"cluster_optional_mods", "cluster_id"},      {"browser_package_updates", "cluster_id"},
        {"release_migration_waitlist", "target_cluster_id"}, {"game_sessions", "cluster_id"},
        {"cluster_flags", "cluster_id"},              {"cluster_bisect_sessions", "cluster_id"},
        {"cluster_bisect_mods", "cluster_id"},        {"cluster_bisect_edges", "cluster_id"},
        {"cluster_bisect_suggestions", "cluster_id"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(count(*raw, fmt::format("SELECT count(*) FROM {} WHERE {} = 1", c.table, c.column)), 0);
    }
    EXPECT_EQ(count(*raw, "SELECT count(*) FROM game_session_servers"), 0);
    EXPECT_EQ(count(*raw, "SELECT count(*) FROM cluster_artifacts WHERE cluster_id = 2"), 1);
    // Repair marks are not tied to the cluster.
    EXPECT_EQ(count(*raw, "SELECT count(*) FROM applied_migrations"), 1);
}

TEST_F(PoolTest, StillReferencedProfileAndRuntimeCannotBeDeleted)
{
    auto pool = open_pool();
    pool.close();
    auto raw = open_raw(db_path());
    exec(*raw, "INSERT INTO java_versions (absolute_path, major, version, vendor, os_arch) VALUES ('/j', 17, '17', 'v', 'x');"
               "INSERT INTO setting_profiles (name, java_path) VALUES ('p', '/j');"
               "INSERT INTO clusters (name, folder_name, setting_profile_name) VALUES ('c', 'c', 'p');");
    for (auto statement : {"DELETE FROM setting_profiles WHERE name = 'p'", "DELETE FROM java_versions"}) {
        SCOPED_TRACE(statement);
        auto deleted = raw->execute(statement);
        ASSERT_FALSE(deleted.has_value());
        EXPECT_EQ(deleted.error().display(), "error returned from database: (code: 787) FOREIGN KEY constraint failed");
    }
    EXPECT_EQ(count(*raw, "SELECT count(*) FROM setting_profiles"), 1);
}

TEST_F(PoolTest, OpeningFailuresAreReportedByKind)
{
    korvel_testing::write_text(dir / "junk.db", std::string(4096, 'x'));
    auto not_a_database = run(pool::connect(dir / "junk.db"));
    ASSERT_FALSE(not_a_database.has_value());
    ASSERT_NE(not_a_database.error().as<DbError::Sql>(), nullptr);
    EXPECT_EQ(not_a_database.error().display(), "error returned from database: (code: 26) file is not a database");

    korvel_testing::write_text(dir / "a-file", "");
    auto no_folder = run(pool::connect(dir / "a-file" / "user_data.db"));
    ASSERT_FALSE(no_folder.has_value());
    ASSERT_NE(no_folder.error().as<DbError::Io>(), nullptr);
    EXPECT_EQ(no_folder.error().display(), "Not a directory (os error 20)");
}

TEST_F(PoolTest, BarePathOpensInTheWorkingFolder)
{
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto pool = run(pool::connect("user_data.db"));
    std::filesystem::current_path(previous);
    ASSERT_TRUE(pool.has_value()) << pool.error().display();
    EXPECT_TRUE(std::filesystem::exists(dir / "user_data.db"));
}

TEST_F(PoolTest, StatementCacheKeepsAtMostItsSize)
{
    auto pool = open_pool(PoolOptions{.connection = {.statement_cache = 3}});
    auto many = [](Connection& c) -> std::expected<std::size_t, SqlError> {
        for (int i = 0; i < 10; ++i) {
            if (auto r = c.fetch_one<std::int64_t>(fmt::format("SELECT {}", i)); !r)
                return std::unexpected(r.error());
        }
        return c.cached_statements();
    };
    EXPECT_EQ(*run(pool.run(many)), 3u);
}

TEST(ConsoleTest, SameStatementTextIsStoredOnce)
{
    std::string typed = "SELECT * FROM clusters";
    auto first = console::intern_sql(typed);
    typed[0] = 'x';
    auto second = console::intern_sql("SELECT * FROM clusters");
    EXPECT_EQ(first.data(), second.data());
    EXPECT_EQ(first, "SELECT * FROM clusters");
}

} // namespace
} // namespace korvel_db::testing
