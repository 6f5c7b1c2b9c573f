#pragma once

// The schema migrations and their runner. Each migration runs once, in one
// transaction, in ascending version order, and is recorded in the history
// table with the SHA-384 checksum of its script; a recorded migration whose
// script changed, or one recorded as unfinished, stops the runner.

#include "korvel_db/db_error.hpp"
#include "korvel_db/migrate_error.hpp"

#include <korvel_common/runtime.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace korvel_db {

class Connection;
class Pool;

struct Migration {
    // A timestamp YYYYMMDDhhmmss; unique and ascending in a list.
    std::int64_t version;
    std::string description;
    // The script, byte for byte as shipped.
    std::string_view sql;
    std::array<std::uint8_t, 48> checksum;

    static Migration make(std::int64_t version, std::string description, std::string_view sql);
};

namespace migrate {

// The migration history table; other queries read its `version` and `installed_on`.
inline constexpr std::string_view HISTORY_TABLE = "_korvel_migrations";

// The launcher's migrations, in ascending version order.
std::span<Migration const> migrations();

// True when the database has history and lacks one of `list`'s versions;
// false on a new database, on a current one, and when the history cannot be read.
korvel_common::Task<bool> has_pending_migrations(Pool const& pool);
korvel_common::Task<bool> has_pending_migrations(Pool const& pool, std::span<Migration const> list);

// Snapshots the database when migrations are pending, then runs the runner,
// up to three runs when a migration's script fails.
korvel_common::Task<std::expected<void, DbError>> run_migrations(Pool const& pool,
                                                                 std::filesystem::path const& database_path);
korvel_common::Task<std::expected<void, DbError>> run_migrations(Pool const& pool,
                                                                 std::filesystem::path const& database_path,
                                                                 std::span<Migration const> list);

// One run of the runner on a connection (blocking).
std::expected<void, MigrateError> run_once(Connection& connection, std::span<Migration const> list);

} // namespace migrate

} // namespace korvel_db
