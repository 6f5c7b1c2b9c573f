// A launcher killed in the middle of a migration leaves a database that opens
// and finishes migrating at the next start: each migration commits with its
// history row or not at all.

#include "db_test_support.hpp"

#include <sqlite3.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace korvel_db::testing {
namespace {

// Kills the process as the third statement of migration 14 starts, after two
// of its columns were already added inside its transaction.
int kill_mid_migration(unsigned, void*, void*, void* sql)
{
    if (std::strstr(static_cast<char const*>(sql), "ADD COLUMN description"))
        std::raise(SIGKILL);
    return 0;
}

int install_killer(sqlite3* db, char const**, sqlite3_api_routines const*)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, kill_mid_migration, nullptr);
    return SQLITE_OK;
}

TEST(MigrationCrash, KilledDuringAMigrationTheNextStartFinishesIt)
{
    korvel_testing::TempDir dir;
    auto path = dir / "user_data.db";
    migrate_raw(path, migrations_through(20260918130000));

    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(install_killer));
        korvel_common::Runtime runtime(korvel_common::RuntimeOptions{.worker_threads = 1, .max_blocking_threads = 2});
        auto pool = runtime.block_on(pool::connect(path));
        _exit(pool.has_value() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    {
        auto raw = open_raw(path);
        EXPECT_EQ(count(*raw, "SELECT count(*) FROM _korvel_migrations"), 13);
        EXPECT_EQ(count(*raw, "SELECT count(*) FROM pragma_table_info('clusters') WHERE name IN ('kind', 'user_created')"),
                  0);
    }

    korvel_common::Runtime runtime(korvel_common::RuntimeOptions{.worker_threads = 1, .max_blocking_threads = 2});
    auto pool = runtime.block_on(pool::connect(path));
    ASSERT_TRUE(pool.has_value()) << pool.error().display();
    pool->close();
    auto raw = open_raw(path);
    EXPECT_EQ(count(*raw, "SELECT count(*) FROM _korvel_migrations WHERE success = 1"), 28);
    std::ifstream golden(std::filesystem::path(KORVEL_DB_GOLDEN_DIR) / "schema.txt", std::ios::binary);
    std::stringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(dump_schema(*raw), expected.str());
}

} // namespace
} // namespace korvel_db::testing
