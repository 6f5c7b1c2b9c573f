#pragma once

// Record access to `browser_package_updates`, the cached result of the
// launch-time update check for packages installed from the content browser,
// keyed by (cluster, installed hash).

#include "korvel_db/connection.hpp"
#include "korvel_db/sql_error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace korvel_db {
class Pool;
}

namespace korvel_db::dao::browser_package_update {

using korvel_common::Task;

struct BrowserPackageUpdate {
    std::int64_t cluster_id = 0;
    std::string hash;
    // The stored provider code, not checked.
    std::int64_t provider = 0;
    std::string project_id;
    std::string installed_version_id;
    std::string installed_version_name;
    std::string latest_version_id;
    std::string latest_version_name;
    std::string display_name;
    std::string checked_at;
    // 1 when the user declined this `latest_version_id`.
    std::int64_t skipped = 0;

    static std::expected<BrowserPackageUpdate, SqlError> from_row(RowView const& row);
    bool operator==(BrowserPackageUpdate const&) const = default;
};

// Every cached row of the cluster, in no fixed order.
Task<std::expected<std::vector<BrowserPackageUpdate>, SqlError>> list_for_cluster(Pool const& pool,
                                                                                 std::int64_t cluster_id);

// Records one check result (`skipped` of the argument is not used). A new row
// is not skipped; a stored row keeps its skipped mark while the newer version
// found is the same one, and loses it when a different newer version appears.
Task<std::expected<void, SqlError>> upsert_update(Pool const& pool, BrowserPackageUpdate update);

// The user declined the newer version. Rows changed.
Task<std::expected<std::int64_t, SqlError>> set_skipped(Pool const& pool, std::int64_t cluster_id, std::string hash);

} // namespace korvel_db::dao::browser_package_update
