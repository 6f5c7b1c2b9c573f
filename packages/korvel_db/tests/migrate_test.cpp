#include <korvel_db/migrate.hpp>

#include "db_test_support.hpp"

#include <korvel_db/backup.hpp>

#include <korvel_testing/log_capture.hpp>

#include <openssl/evp.h>

#include <fmt/format.h>

#include <fstream>
#include <sstream>

namespace korvel_db::testing {
namespace {

std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string hex_digest(EVP_MD const* md, std::string_view text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, md, nullptr);
    std::string out;
    for (unsigned int i = 0; i < length; ++i)
        out += fmt::format("{:02x}", digest[i]);
    return out;
}

struct Pinned {
    std::int64_t version;
    char const* description;
    char const* sha256;
};

// The scripts are frozen: every database records their checksums, and a
// changed script makes every existing database refuse to open.
constexpr Pinned PINNED[] = {
    {20260525104022, "initial migration", "567c897fe6ed6624381d777210cf18f632f4803693666d255b2f6917c90bad12"},
    {20260715120000, "applied migrations", "51773540a8d9c052a01777667e4b40f32f8cc10332d60c4691aef25d4d17c082"},
    {20260716120000, "session process tracking", "8f36a4faf65ad87bdc39ae6295b7645f15544b32fd3bc3c0d02a74344d2c0364"},
    {20260801120000, "browser package updates", "a17deb4ed51fb455357905329269355b8ec8016cdba3cfbee8b2fda7533080a0"},
    {20260802120000, "java is jdk", "b240e81917b169483518d957a5200a1f09f03831cde1528495f98da63dcd32c1"},
    {20260803140000, "package dependencies", "9fe676859cc42424c362cf562eb1629a3af13bd44b6e06931835b0eee1b05481"},
    {20260806120000, "repair orphaned bundle disables", "d5621ad70b5f74f8c3b67bcec57c0dcfd212a255d9cffc0b0121a798fff97c13"},
    {20260809120000, "java probe version", "4c8db739990f51206ef5f82c06f4b8cfd86d4c1717ab2750346b6f1c46433a56"},
    {20260817120000, "optional mod queue", "67275ec9c126f2aee535d75c8a559e2f07b57f4db20941274454274bf31acbf6"},
    {20260817130000, "cluster artifact seen status", "0eca2a1d1de04a463fbdbbc9ffe5be11eb2999c3d2553118535f267544ed9207"},
    {20260914120000, "repair duplicate disable overrides", "f2fe0bba8dbaddb079d28f20a2368c6eda6991d6908f3d93812c8127b1778194"},
    {20260918120000, "release migration waitlist", "194441a54e0f3c873b13b64ed47ae1f9a9b95ed14d14c04fe5d9d6d5b58037d5"},
    {20260918130000, "release migration waitlist enabled", "ad418e14c20574dbc762843a344862225b16d186a292435c47a13cdf058695c5"},
    {20260921120000, "cluster instances", "187fb447c4d6a660d068af8008862967f35088b75a105cfb99a6c4c78da35677"},
    {20260930120000, "dismissed provisions", "ac173612fee87b10ac934cb09926287f4f2f828ceae8809b17532f5df8362e08"},
    {20261001120000, "cluster bundle type opt outs", "315128825cf261fadb10972c00acbb59b1ed29cd93bf2f55f97db3ddb6cb67c9"},
    {20261002120000, "setting profile game args", "301b898b2134970e535ab3bbfb8bfbed291c85e2ad44a4f01c78f25af8102be0"},
    {20261005120000, "cluster bundle choices", "73d720c08d5e9455fdef0ebec379e8aca5fa5b071d4334c2292bd11a39c9eac6"},
    {20261009120000, "cluster bisect", "930cdce2a8e6325d128cd86415952ad646bd93a37924a21788917f664fec6fc2"},
    {20261010120000, "cluster bisect edges", "ded824173c29678e8be4092754cf6da6341e2e324d4910cf220ecb56a1dbba56"},
    {20261011120000, "cluster bisect suggestions", "3528d38f195c4f863598a183ab402d6d7e8cdc52e9b88d08e0256a8ef6f9df8f"},
    {20261012120000, "cluster bisect confirm", "2bc4e4c717d63e629d238a4a0729ca4c3c6bc16f58283066bc90813807c81e91"},
    {20261013120000, "setting profile graphics backend", "616e5e8d9079c16628fb8389f836f82afd7073df962c14abea42109bc155d0aa"},
    {20261024120000, "cluster flags", "2f9074382a3af295ca0cd63c5f8bbe45949ee9dce07370939945285a58c843f1"},
    {20261026120000, "cluster artifacts added at", "6f0a7168d676b7f9c99cac903eac0a22bab1d7447643df454ce7981263a53105"},
    {20261108120000, "setting profile copy mod files", "6d4f6f5ce01825863763b11f8997547f5edcb795abd63fbed4c7fb1972aa728b"},
    {20261112120000, "cluster takes bundles", "89eee75bcee2c4ad58eaad508dc8c15a76d6aa4c69b49069cda0831a319520fb"},
    {20261201120000, "lookup indexes", "544f794e2675e18cdef8b9cf46dd361a5e576871008de98243f0226261ba036d"},
};

TEST(MigrationList, VersionsDescriptionsAndScriptBytesArePinned)
{
    auto list = migrate::migrations();
    ASSERT_EQ(list.size(), std::size(PINNED));
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(PINNED[i].description);
        EXPECT_EQ(list[i].version, PINNED[i].version);
        EXPECT_EQ(list[i].description, PINNED[i].description);
        EXPECT_EQ(hex_digest(EVP_sha256(), list[i].sql), PINNED[i].sha256);
        std::string recorded(list[i].checksum.begin(), list[i].checksum.end());
        EXPECT_EQ(fmt::format("{:02x}", fmt::join(list[i].checksum, "")), hex_digest(EVP_sha384(), list[i].sql));
    }
}

TEST(MigrationSchema, NewDatabaseEndsWithTheGoldenSchema)
{
    korvel_testing::TempDir dir;
    migrate_raw(dir / "user_data.db", migrate::migrations());
    auto connection = open_raw(dir / "user_data.db");
    auto dump = dump_schema(*connection);
    auto golden_path = std::filesystem::path(KORVEL_DB_GOLDEN_DIR) / "schema.txt";
    if (std::getenv("KORVEL_UPDATE_GOLDEN")) {
        std::ofstream(golden_path, std::ios::binary) << dump;
        GTEST_SKIP() << "golden file rewritten";
    }
    EXPECT_EQ(dump, read_file(golden_path));
    // 24 tables of the launcher besides SQLite's sequence table and the history;
    // 18 named indexes plus the two lookup indexes; one trigger.
    EXPECT_EQ(count(*connection, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT IN "
                                 "('sqlite_sequence', '_korvel_migrations')"),
              24);
    EXPECT_EQ(count(*connection, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"), 20);
    EXPECT_EQ(count(*connection, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 1);
}

class ConnectTest : public DatabaseTest {};

TEST_F(ConnectTest, FirstStartCreatesTheFolderAppliesEverythingAndTakesNoSnapshot)
{
    korvel_testing::LogCapture logs("info");
    auto path = dir / "data" / "nested" / "user_data.db";
    auto pool = run(pool::connect(path));
    ASSERT_TRUE(pool.has_value()) << pool.error().display();
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "nested" / "backups"));
    EXPECT_TRUE(logs.contains("database ready"));
    EXPECT_FALSE(logs.contains("snapshotted"));
    pool->close();
    auto connection = open_raw(path);
    EXPECT_EQ(count(*connection, "SELECT count(*) FROM _korvel_migrations WHERE success = 1 AND execution_time >= 0"),
              28);
    EXPECT_EQ(count(*connection, "SELECT count(*) FROM _korvel_migrations WHERE installed_on GLOB "
                                 "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"),
              28);
    auto stored = connection->fetch_one<std::vector<std::uint8_t>>(
        "SELECT checksum FROM _korvel_migrations WHERE version = 20260525104022");
    ASSERT_TRUE(stored.has_value());
    auto const& first = migrate::migrations()[0].checksum;
    EXPECT_EQ(*stored, std::vector<std::uint8_t>(first.begin(), first.end()));
}

TEST_F(ConnectTest, CurrentDatabaseOpensWithoutSnapshotOrMigrationLog)
{
    open_pool().close();
    korvel_testing::LogCapture logs("info");
    auto again = run(pool::connect(db_path()));
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(std::filesystem::exists(dir / "backups"));
    EXPECT_FALSE(logs.contains("korvel_db::migrate"));
    EXPECT_TRUE(logs.contains("database ready"));
}

TEST_F(ConnectTest, OlderDatabaseIsSnapshottedThenMigratedAndItsClusterGetsTheNewDefaults)
{
    migrate_raw(db_path(), migrations_through(20260918130000));
    {
        auto raw = open_raw(db_path());
        exec(*raw, "INSERT INTO clusters (name, folder_name) VALUES ('Old', 'old')");
    }
    korvel_testing::LogCapture logs("info");
    auto pool = run(pool::connect(db_path()));
    ASSERT_TRUE(pool.has_value()) << pool.error().display();
    EXPECT_TRUE(logs.contains("snapshotted the database before migrating"));
    auto snapshots = backup::list_snapshots(db_path());
    ASSERT_EQ(snapshots.size(), 1u);
    {
        // The snapshot is the database as it was: level 13, without the new columns.
        auto copy = open_raw(snapshots[0]);
        EXPECT_EQ(count(*copy, "SELECT count(*) FROM _korvel_migrations"), 13);
        EXPECT_EQ(count(*copy, "SELECT count(*) FROM pragma_table_info('clusters') WHERE name = 'kind'"), 0);
    }
    pool->close();
    auto raw = open_raw(db_path());
    auto row = raw->fetch_one<std::string>(
        "SELECT mc_version || '|' || mc_loader || '|' || stage || '|' || kind || '|' || user_created || '|' || tags"
        " || '|' || (description IS NULL) || '|' || (cover_path IS NULL) || '|' || takes_bundles FROM clusters");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(*row, "unknown|0|0|0|0|[]|1|1|0");
}

TEST_F(ConnectTest, SnapshotsArePrunedToTheFiveNewestAndOtherFilesStay)
{
    migrate_raw(db_path(), migrations_through(20261112120000));
    auto backups = dir / "backups";
    for (int i = 1; i <= 6; ++i)
        korvel_testing::write_text(backups / fmt::format("user_data-2020010{}-120000.db", i), "old");
    korvel_testing::write_text(backups / "user_data-replaced-20200101-120000.db", "kept");
    korvel_testing::write_text(backups / "user_data-notes.db", "kept");
    auto pool = run(pool::connect(db_path()));
    ASSERT_TRUE(pool.has_value());
    auto snapshots = backup::list_snapshots(db_path());
    ASSERT_EQ(snapshots.size(), 5u);
    // The new snapshot is the newest; the two oldest went.
    EXPECT_FALSE(snapshots[0].filename().string().starts_with("user_data-2020"));
    EXPECT_EQ(snapshots[4].filename(), "user_data-20200103-120000.db");
    EXPECT_TRUE(std::filesystem::exists(backups / "user_data-replaced-20200101-120000.db"));
    EXPECT_TRUE(std::filesystem::exists(backups / "user_data-notes.db"));
}

TEST_F(ConnectTest, SnapshotNameTakenInTheSameSecondWarnsAndMigratesAnyway)
{
    migrate_raw(db_path(), migrations_through(20261112120000));
    // Occupy this second's and the next second's names, so the copy cannot be written.
    auto now = std::chrono::system_clock::now();
    for (auto at : {now, now + std::chrono::seconds(1)}) {
        std::time_t t = std::chrono::system_clock::to_time_t(at);
        std::tm local{};
        localtime_r(&t, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        korvel_testing::write_text(dir / "backups" / fmt::format("user_data-{}.db", stamp), "not empty");
    }
    korvel_testing::LogCapture logs("info");
    auto pool = run(pool::connect(db_path()));
    ASSERT_TRUE(pool.has_value()) << pool.error().display();
    EXPECT_TRUE(logs.contains("could not snapshot the database before migrating"));
    pool->close();
    auto raw = open_raw(db_path());
    EXPECT_EQ(count(*raw, "SELECT count(*) FROM _korvel_migrations"), 28);
}

TEST_F(ConnectTest, UnknownVersionsInTheHistoryAreIgnored)
{
    migrate_raw(db_path(), migrate::migrations());
    {
        auto raw = open_raw(db_path());
        exec(*raw, "INSERT INTO _korvel_migrations (version, description, success, checksum, execution_time) "
                   "VALUES (29991231000000, 'from a newer launcher', 1, x'00', 1)");
    }
    auto pool = run(pool::connect(db_path()));
    ASSERT_TRUE(pool.has_value()) << pool.error().display();
    EXPECT_FALSE(std::filesystem::exists(dir / "backups"));
}

TEST_F(ConnectTest, RefusedHistoriesFailWithTheRunnersError)
{
    struct Case {
        char const* name;
        char const* tamper;
        char const* message;
    };
    Case const cases[] = {
        {"changed checksum", "UPDATE _korvel_migrations SET checksum = x'00' WHERE version = 20260715120000",
         "migration 20260715120000 was applied before and has since been changed"},
        {"partly applied", "UPDATE _korvel_migrations SET success = 0 WHERE version = 20260716120000",
         "migration 20260716120000 was only partly applied; the database needs repair"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_testing::TempDir here;
        auto path = here / "user_data.db";
        migrate_raw(path, migrations_through(20260716120000));
        {
            auto raw = open_raw(path);
            exec(*raw, c.tamper);
        }
        auto pool = run(pool::connect(path));
        ASSERT_FALSE(pool.has_value());
        ASSERT_NE(pool.error().as<DbError::Migrate>(), nullptr);
        EXPECT_EQ(pool.error().display(), c.message);
        auto raw = open_raw(path);
        EXPECT_EQ(count(*raw, "SELECT count(*) FROM _korvel_migrations"), 3);
    }
}

TEST_F(ConnectTest, FailingScriptIsRunThreeTimesThenFailsAndEarlierMigrationsStay)
{
    std::vector<Migration> list(migrate::migrations().begin(), migrate::migrations().begin() + 2);
    list.push_back(Migration::make(20260716120000, "broken", "CREATE TABLE half (a);\nCREATE TABLE broken ("));
    korvel_testing::LogCapture logs("warn");
    auto pool = run(pool::connect(db_path(), PoolOptions{}, list));
    ASSERT_FALSE(pool.has_value());
    EXPECT_EQ(pool.error().display(),
              "while executing migration 20260716120000: error returned from database: (code: 1) incomplete input");
    auto lines = logs.lines();
    auto retries = std::count_if(lines.begin(), lines.end(),
                                 [](auto const& line) { return line.find("migration failed, retrying") != std::string::npos; });
    EXPECT_EQ(retries, 2);
    EXPECT_TRUE(logs.contains("attempt=1"));
    EXPECT_TRUE(logs.contains("attempt=2"));
    auto raw = open_raw(db_path());
    EXPECT_EQ(count(*raw, "SELECT count(*) FROM _korvel_migrations"), 2);
    EXPECT_EQ(count(*raw, "SELECT count(*) FROM sqlite_master WHERE name = 'half'"), 0);
}

} // namespace
} // namespace korvel_db::testing
