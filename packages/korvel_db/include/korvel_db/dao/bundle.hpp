#pragma once

// Record access to `bundles`, the local copy of the bundle catalogue: one row
// per downloaded bundle archive, keyed by its path in the remote catalogue.
// Rows are never deleted; an archive the catalogue stops listing is hidden.

#include "korvel_db/connection.hpp"
#include "korvel_db/sql_error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace korvel_db {
class Pool;
}

namespace korvel_db::dao::bundle {

using korvel_common::Task;

struct BundleRow {
    std::string remote_path;
    std::string mc_version;
    // The stored GameLoader code, not checked.
    std::int64_t mc_loader = 0;
    std::string file_name;
    std::optional<std::string> name;
    std::optional<std::string> version_id;
    std::optional<std::string> category;
    std::optional<std::string> loader_version;
    // Relative to the data folder when the archive lies inside it, else whole;
    // the platform's separators are kept.
    std::string disk_path;
    std::int64_t hidden = 0;
    std::optional<std::string> etag;
    std::optional<std::string> synced_at;

    static std::expected<BundleRow, SqlError> from_row(RowView const& row);
    bool operator==(BundleRow const&) const = default;
};

// The visible rows of the game version and loader: unnamed first, then by
// name and file name in byte order.
Task<std::expected<std::vector<BundleRow>, SqlError>> list_bundles(Pool const& pool, std::string mc_version,
                                                                   std::int64_t mc_loader);

// Inserts the row or rewrites it: version, loader, file name, disk path and
// hidden always take the new values; name, version id, category, loader
// version, entity tag and sync time are only replaced by a value, never
// cleared. Returns the row as stored.
Task<std::expected<BundleRow, SqlError>> upsert_bundle(Pool const& pool, BundleRow row);

} // namespace korvel_db::dao::bundle
