#include <korvel_db/backup.hpp>

#include "db_test_support.hpp"

#include <korvel_testing/log_capture.hpp>

#include <fmt/format.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace korvel_db::testing {
namespace {

namespace fs = std::filesystem;

TEST(BackupNames, FolderAndStemFollowTheDatabasePath)
{
    EXPECT_EQ(backup::snapshots_dir("/data/user_data.db"), fs::path("/data/backups"));
    EXPECT_EQ(backup::snapshots_dir("user_data.db"), fs::path("./backups"));
    EXPECT_EQ(backup::database_stem("/data/user_data.db"), "user_data");
    EXPECT_EQ(backup::database_stem("/data/archive.tar.db"), "archive.tar");
    EXPECT_EQ(backup::database_stem(""), "database");
    auto stamp = backup::snapshot_timestamp();
    ASSERT_EQ(stamp.size(), 15u);
    EXPECT_EQ(stamp[8], '-');
}

TEST(BackupNames, OnlyStemDashDigitDotDbCountsAsASnapshot)
{
    korvel_testing::TempDir dir;
    struct Case {
        char const* name;
        bool counts;
    };
    Case const cases[] = {
        {"user_data-20260101-120000.db", true},
        {"user_data-2.db", true},
        {"user_data-replaced-20260101-120000.db", false},
        {"user_data-notes.db", false},
        {"user_data-.db", false},
        {"user_data-20260101-120000.db-wal", false},
        {"other-20260101-120000.db", false},
        {"user_data-\xff\xfe.db", false},
    };
    for (auto const& c : cases)
        korvel_testing::write_text(dir / "backups" / c.name, "x");
    auto found = backup::list_snapshots(dir / "user_data.db");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        bool listed = std::find(found.begin(), found.end(), dir / "backups" / c.name) != found.end();
        EXPECT_EQ(listed, c.counts);
    }
    EXPECT_EQ(found.front().filename(), "user_data-20260101-120000.db");
    EXPECT_TRUE(backup::list_snapshots(dir / "missing" / "user_data.db").empty());
}

class RecoveryTest : public DatabaseTest {
protected:
    void make_database(char const* marker)
    {
        migrate_raw(db_path(), migrations_through(20260525104022));
        auto raw = open_raw(db_path());
        exec(*raw, fmt::format("INSERT INTO clusters (name, folder_name) VALUES ('{}', 'f')", marker));
    }
    std::string cluster_name(fs::path const& path)
    {
        auto raw = open_raw(path);
        return raw->fetch_one<std::string>("SELECT name FROM clusters").value_or("");
    }
};

TEST_F(RecoveryTest, ResetWithoutADatabaseReturnsNoneAndChangesNothing)
{
    korvel_testing::LogCapture logs("warn");
    auto replaced = backup::reset_database(db_path());
    ASSERT_TRUE(replaced.has_value());
    EXPECT_FALSE(replaced->has_value());
    EXPECT_TRUE(logs.contains("reset the database"));
    EXPECT_FALSE(logs.contains("replaced="));
    EXPECT_FALSE(fs::exists(dir / "backups"));
}

TEST_F(RecoveryTest, RestoreSetsTheDatabaseAsideAndCopiesTheSnapshotIn)
{
    make_database("current");
    korvel_testing::write_text(dir / "user_data.db-shm", "index");
    korvel_testing::TempDir other;
    migrate_raw(other / "snap.db", migrations_through(20260525104022));
    {
        auto raw = open_raw(other / "snap.db");
        exec(*raw, "INSERT INTO clusters (name, folder_name) VALUES ('from snapshot', 'f')");
    }
    auto snapshot = dir / "backups" / "user_data-20260101-120000.db";
    fs::create_directories(snapshot.parent_path());
    fs::copy_file(other / "snap.db", snapshot);

    korvel_testing::LogCapture logs("info");
    auto replaced = backup::restore_snapshot(db_path(), snapshot);
    ASSERT_TRUE(replaced.has_value()) << replaced.error().display();
    ASSERT_TRUE(replaced->has_value());
    EXPECT_TRUE((*replaced)->filename().string().starts_with("user_data-replaced-"));
    EXPECT_EQ(cluster_name(**replaced), "current");
    EXPECT_EQ(cluster_name(db_path()), "from snapshot");
    EXPECT_TRUE(fs::exists(snapshot));
    EXPECT_FALSE(fs::exists(dir / "user_data.db-shm"));
    EXPECT_TRUE(logs.contains("restored the database from a snapshot"));
}

TEST_F(RecoveryTest, CommittedChangesStillInTheLogSurviveAReset)
{
    make_database("before");
    // A launcher that died with commits in the write-ahead log, never checkpointed.
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        auto raw = Connection::open(db_path());
        (void)(*raw)->fetch_one<std::string>("PRAGMA journal_mode = WAL");
        (void)(*raw)->execute("PRAGMA wal_autocheckpoint = 0");
        (void)(*raw)->execute("UPDATE clusters SET name = 'committed'");
        std::raise(SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(fs::exists(dir / "user_data.db-wal"));

    auto replaced = backup::reset_database(db_path());
    ASSERT_TRUE(replaced.has_value() && replaced->has_value());
    EXPECT_FALSE(fs::exists(db_path()));
    EXPECT_FALSE(fs::exists(dir / "user_data.db-wal"));
    EXPECT_EQ(cluster_name(**replaced), "committed");
}

TEST_F(RecoveryTest, RestoreAndResetAreRefusedWhileAPoolIsOpen)
{
    auto pool = open_pool();
    auto refused = backup::reset_database(db_path());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(),
              "the database is open; restore and reset run only while the launcher has it closed");
    EXPECT_TRUE(fs::exists(db_path()));
    pool.close();
    EXPECT_TRUE(backup::reset_database(db_path()).has_value());
}

TEST_F(RecoveryTest, FailedRestorePutsTheDatabaseBack)
{
    make_database("current");
    auto failed = backup::restore_snapshot(db_path(), dir / "backups" / "user_data-20260101-000000.db");
    ASSERT_FALSE(failed.has_value());
    ASSERT_NE(failed.error().as<DbError::Io>(), nullptr);
    EXPECT_EQ(failed.error().display(), "No such file or directory (os error 2)");
    EXPECT_EQ(cluster_name(db_path()), "current");
}

} // namespace
} // namespace korvel_db::testing
