#pragma once

// Snapshots of the database beside it in `backups`, taken before an existing
// database is migrated; and the recovery actions that set the current file
// aside (never deleting it) to restore a snapshot or start afresh.

#include "korvel_db/db_error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvel_db {
class Pool;
}

namespace korvel_db::backup {

using Path = std::filesystem::path;

// The folder `backups` beside the database ("." when the path has no folder). Pure path arithmetic.
Path snapshots_dir(Path const& database_path);
inline Path snapshot_dir(Path const& database_path) { return snapshots_dir(database_path); }

// The database file name without its extension, invalid characters replaced; "database" when there is none.
std::string database_stem(Path const& database_path);

// The local date and time now as "%Y%m%d-%H%M%S" (15 characters).
std::string snapshot_timestamp();
inline std::string timestamp() { return snapshot_timestamp(); }

// The snapshots of the database, newest first: files in the snapshot folder
// named stem, "-", a digit, anything, ".db". Never fails.
std::vector<Path> list_snapshots(Path const& database_path);

// Deletes every snapshot but the `keep` newest; failures are logged and skipped.
void prune_snapshots(Path const& database_path, std::size_t keep);

// Writes a compacted copy of the database as a new snapshot ("VACUUM INTO").
korvel_common::Task<std::expected<Path, DbError>> snapshot(Pool const& pool, Path const& database_path);

// Moves the database into the snapshot folder as "<stem>-replaced-<timestamp>.db".
// Committed changes still in the write-ahead log are checkpointed into it first;
// side files that remain travel with it. Refused while a pool of this process
// has the database open. None when there is no database file.
std::expected<std::optional<Path>, DbError> set_aside_database(Path const& database_path);

// Sets the database aside and copies the snapshot into its place. When the
// copy fails, the set-aside database is put back.
std::expected<std::optional<Path>, DbError> restore_snapshot(Path const& database_path, Path const& snapshot_path);

// Sets the database aside; the next start creates an empty one.
std::expected<std::optional<Path>, DbError> reset_database(Path const& database_path);

} // namespace korvel_db::backup
