#include "korvel_db/migrate.hpp"

#include "korvel_db/backup.hpp"
#include "korvel_db/connection.hpp"
#include "korvel_db/pool.hpp"
#include "migrate/embedded.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>

#include <openssl/evp.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <vector>

namespace korvel_db {

namespace {

constexpr std::string_view TARGET = "korvel_db::migrate";

std::array<std::uint8_t, 48> sha384(std::string_view text)
{
    std::array<std::uint8_t, 48> digest{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha384(), nullptr);
    return digest;
}

Migration from_embedded(migrate::detail::EmbeddedScript const& script)
{
    auto separator = script.stem.find('_');
    std::int64_t version = 0;
    std::from_chars(script.stem.data(), script.stem.data() + separator, version);
    std::string description(script.stem.substr(separator + 1));
    std::replace(description.begin(), description.end(), '_', ' ');
    return Migration::make(version, std::move(description), script.sql);
}

} // namespace

Migration Migration::make(std::int64_t version, std::string description, std::string_view sql)
{
    return Migration{version, std::move(description), sql, sha384(sql)};
}

namespace migrate {

std::span<Migration const> migrations()
{
    static std::vector<Migration> const list = [] {
        std::vector<Migration> built;
        for (auto const& script : detail::embedded_scripts())
            built.push_back(from_embedded(script));
        std::sort(built.begin(), built.end(), [](auto const& a, auto const& b) { return a.version < b.version; });
        return built;
    }();
    return list;
}

namespace {

std::string const CREATE_HISTORY = fmt::format(R"(
CREATE TABLE IF NOT EXISTS {} (
    version BIGINT PRIMARY KEY,
    description TEXT NOT NULL,
    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL,
    execution_time BIGINT NOT NULL
);
)",
                                               HISTORY_TABLE);
std::string const SELECT_DIRTY =
    fmt::format("SELECT version FROM {} WHERE success = false ORDER BY version LIMIT 1", HISTORY_TABLE);
std::string const SELECT_APPLIED = fmt::format("SELECT version, checksum FROM {} ORDER BY version", HISTORY_TABLE);
std::string const SELECT_VERSIONS = fmt::format("SELECT version FROM {}", HISTORY_TABLE);
std::string const INSERT_APPLIED =
    fmt::format("INSERT INTO {} (version, description, success, checksum, execution_time) VALUES (?, ?, TRUE, ?, -1)",
                HISTORY_TABLE);
std::string const UPDATE_TIME = fmt::format("UPDATE {} SET execution_time = ? WHERE version = ?", HISTORY_TABLE);

struct AppliedRow {
    std::int64_t version;
    std::vector<std::uint8_t> checksum;

    static std::expected<AppliedRow, SqlError> from_row(RowView const& row)
    {
        auto version = row.get<std::int64_t>(0);
        if (!version)
            return std::unexpected(std::move(version).error());
        auto checksum = row.get<std::vector<std::uint8_t>>(1);
        if (!checksum)
            return std::unexpected(std::move(checksum).error());
        return AppliedRow{*version, std::move(*checksum)};
    }
};

std::expected<void, MigrateError> apply(Connection& connection, Migration const& migration)
{
    auto const start = std::chrono::steady_clock::now();
    if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun)
        return std::unexpected(MigrateError(std::move(begun).error()));
    if (auto ran = connection.execute_script(migration.sql); !ran) {
        connection.rollback_quietly();
        return std::unexpected(MigrateError::execute(migration.version, std::move(ran).error()));
    }
    auto recorded = connection.execute(INSERT_APPLIED, migration.version, migration.description,
                                       Blob(migration.checksum.data(), migration.checksum.size()));
    if (!recorded) {
        connection.rollback_quietly();
        return std::unexpected(MigrateError(std::move(recorded).error()));
    }
    if (auto committed = connection.execute("COMMIT"); !committed) {
        connection.rollback_quietly();
        return std::unexpected(MigrateError(std::move(committed).error()));
    }
    auto const elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    if (auto timed = connection.execute(UPDATE_TIME, std::int64_t{elapsed.count()}, migration.version); !timed)
        return std::unexpected(MigrateError(std::move(timed).error()));
    return {};
}

} // namespace

std::expected<void, MigrateError> run_once(Connection& connection, std::span<Migration const> list)
{
    if (auto created = connection.execute_script(CREATE_HISTORY); !created)
        return std::unexpected(MigrateError(std::move(created).error()));
    auto dirty = connection.fetch_optional<std::int64_t>(SELECT_DIRTY);
    if (!dirty)
        return std::unexpected(MigrateError(std::move(dirty).error()));
    if (*dirty)
        return std::unexpected(MigrateError::dirty(**dirty));
    auto applied_rows = connection.fetch_all<AppliedRow>(SELECT_APPLIED);
    if (!applied_rows)
        return std::unexpected(MigrateError(std::move(applied_rows).error()));
    // Versions the list does not know (a newer launcher's) play no part.
    std::map<std::int64_t, std::vector<std::uint8_t>> applied;
    for (auto& row : *applied_rows)
        applied.emplace(row.version, std::move(row.checksum));
    for (auto const& migration : list) {
        auto found = applied.find(migration.version);
        if (found != applied.end()) {
            if (!std::equal(found->second.begin(), found->second.end(), migration.checksum.begin(),
                            migration.checksum.end()))
                return std::unexpected(MigrateError::version_mismatch(migration.version));
            continue;
        }
        if (auto done = apply(connection, migration); !done)
            return done;
    }
    return {};
}

korvel_common::Task<bool> has_pending_migrations(Pool const& pool) { co_return co_await has_pending_migrations(pool, migrations()); }

korvel_common::Task<bool> has_pending_migrations(Pool const& pool, std::span<Migration const> list)
{
    auto read = [](Connection& connection) { return connection.fetch_all<std::int64_t>(SELECT_VERSIONS); };
    auto versions = co_await pool.run(std::move(read));
    // A new database has no history table yet: nothing to protect.
    if (!versions || versions->empty())
        co_return false;
    for (auto const& migration : list) {
        if (std::find(versions->begin(), versions->end(), migration.version) == versions->end())
            co_return true;
    }
    co_return false;
}

korvel_common::Task<std::expected<void, DbError>> run_migrations(Pool const& pool,
                                                                 std::filesystem::path const& database_path)
{
    co_return co_await run_migrations(pool, database_path, migrations());
}

korvel_common::Task<std::expected<void, DbError>> run_migrations(Pool const& pool,
                                                                 std::filesystem::path const& database_path,
                                                                 std::span<Migration const> list)
{
    bool const pending = co_await has_pending_migrations(pool, list);
    if (pending) {
        auto taken = co_await backup::snapshot(pool, database_path);
        if (taken) {
            KORVEL_INFO(TARGET, "snapshotted the database before migrating",
                        {"path", korvel_common::paths::display(*taken)});
            auto prune = [database_path] { backup::prune_snapshots(database_path, 5); };
            co_await korvel_common::run_blocking(std::move(prune));
        } else {
            KORVEL_WARN(TARGET, "could not snapshot the database before migrating", {"err", taken.error().display()});
        }
    }
    for (std::uint32_t attempt = 1;; ++attempt) {
        // The outer result is the pool's (no connection); the inner one the runner's.
        auto run = [list](Connection& connection) -> std::expected<std::expected<void, MigrateError>, SqlError> {
            return run_once(connection, list);
        };
        auto outcome = co_await pool.run(std::move(run));
        if (!outcome)
            co_return std::unexpected(DbError(MigrateError(std::move(outcome).error())));
        if (outcome->has_value())
            co_return std::expected<void, DbError>{};
        auto error = std::move(*outcome).error();
        if (!error.is_execute() || attempt >= 3)
            co_return std::unexpected(DbError(std::move(error)));
        KORVEL_WARN(TARGET, "migration failed, retrying", {"attempt", std::to_string(attempt)},
                    {"error", error.display()});
    }
}

} // namespace migrate

} // namespace korvel_db
