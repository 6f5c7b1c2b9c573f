#pragma once

// Record access to `cluster_artifacts`: which stored file is in which
// cluster, under what name, switched on or off, and its badge. Every
// operation is one statement on the pool; lists of clusters travel as one
// JSON array text (`ids_json`) so that each statement text stays fixed.

#include "korvel_db/codes.hpp"
#include "korvel_db/connection.hpp"
#include "korvel_db/sql_error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvel_db {
class Pool;
}

namespace korvel_db::dao::artifact {

using korvel_common::Task;

struct ClusterArtifact {
    std::int64_t cluster_id = 0;
    std::string hash;
    std::string cluster_file_name;
    // As stored: 0 is off, any other value is on.
    std::int64_t enabled = 1;
    // The stored SeenStatus code, not checked.
    std::int64_t seen_status = 2;

    static std::expected<ClusterArtifact, SqlError> from_row(RowView const& row);
    bool operator==(ClusterArtifact const&) const = default;
};

// One file over a set of clusters: its smallest name (byte order) and
// `enabled` 1 when any of the clusters has it switched on.
struct ClusterFileSummary {
    std::string hash;
    std::string file_name;
    std::int64_t enabled = 0;

    static std::expected<ClusterFileSummary, SqlError> from_row(RowView const& row);
    bool operator==(ClusterFileSummary const&) const = default;
};

// "[3,7]": the ids in decimal in the given order, no blanks; "[]" when empty.
std::string ids_json(std::span<std::int64_t const> ids);

Task<std::expected<std::optional<ClusterArtifact>, SqlError>> get_cluster_artifact(Pool const& pool,
                                                                                   std::int64_t cluster_id,
                                                                                   std::string hash);

// A new row is switched on and unbadged. Relinking a file the cluster already
// has changes only its name: it never switches the file back on, resets its
// badge or restamps its date.
Task<std::expected<ClusterArtifact, SqlError>> link_cluster_artifact(Pool const& pool, std::int64_t cluster_id,
                                                                     std::string hash,
                                                                     std::string cluster_file_name);

// Rewrites the name and the switch of one row; a missing row is "no rows returned".
Task<std::expected<ClusterArtifact, SqlError>> update_cluster_artifact_link(Pool const& pool,
                                                                            std::string cluster_file_name,
                                                                            bool enabled, std::int64_t cluster_id,
                                                                            std::string hash);

// Switches the file in every listed cluster that has it; no row is added.
// Rows changed.
Task<std::expected<std::int64_t, SqlError>> set_enabled_in_clusters(Pool const& pool, bool enabled,
                                                                    std::string hash,
                                                                    std::vector<std::int64_t> cluster_ids);

// Copies the source cluster's switched-on rows of one content type, whole
// (name, switch, bundle columns, badge and date), to every target. A file
// that any target already holds is copied to no target; a copy that would
// collide with an existing row is skipped. Rows inserted.
Task<std::expected<std::int64_t, SqlError>> copy_enabled_artifacts_to_clusters(
    Pool const& pool, std::vector<std::int64_t> target_cluster_ids, std::int64_t source_cluster_id,
    std::int64_t content_type);

// Sets the badge. A (cluster, hash) without a row is logged as a warning and
// is still success.
Task<std::expected<void, SqlError>> set_seen_status(Pool const& pool, SeenStatus status, std::int64_t cluster_id,
                                                    std::string hash);

// One row per file of the content type over the clusters, in no fixed order.
Task<std::expected<std::vector<ClusterFileSummary>, SqlError>> list_cluster_files(
    Pool const& pool, std::int64_t content_type, std::vector<std::int64_t> cluster_ids);

} // namespace korvel_db::dao::artifact
