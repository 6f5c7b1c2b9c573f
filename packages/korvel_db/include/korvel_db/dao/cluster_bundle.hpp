#pragma once

// Record access to a cluster's relation to bundles: the user's standing
// decisions about single bundle packages (`cluster_bundle_overrides`), the
// taken or turned-down bundles (`cluster_bundle_choices`), and the bundle
// columns of `cluster_artifacts` that mark a file as installed by a bundle.

#include "korvel_db/connection.hpp"
#include "korvel_db/sql_error.hpp"
#include "korvel_db/time_text.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_db {
class Pool;
class Transaction;
}

namespace korvel_db::dao::cluster_bundle {

using korvel_common::Task;

enum class BundleOverrideType : std::uint8_t { Removed = 0, Disabled = 1, Enabled = 2 };

// "removed", "disabled", "enabled".
std::string_view as_str(BundleOverrideType type);
// Exactly one of the three texts (case and length must match); anything else is none.
std::optional<BundleOverrideType> parse(std::string_view text);

// `override_type` is returned as stored; readers parse it and pass over
// rows whose text is none of the three.
struct ClusterBundleOverrideRow {
    std::int64_t id = 0;
    std::int64_t cluster_id = 0;
    std::string bundle_name;
    std::string package_id;
    std::string override_type;

    static std::expected<ClusterBundleOverrideRow, SqlError> from_row(RowView const& row);
    bool operator==(ClusterBundleOverrideRow const&) const = default;
};

struct BundleTrackedArtifactRow {
    std::int64_t cluster_id = 0;
    std::string hash;
    std::string cluster_file_name;
    // The stored integer, not converted.
    std::int64_t enabled = 0;
    std::optional<std::string> bundle_name;
    std::optional<std::string> bundle_version_id;
    std::optional<std::string> package_id;
    std::optional<std::string> installed_at;

    static std::expected<BundleTrackedArtifactRow, SqlError> from_row(RowView const& row);
    bool operator==(BundleTrackedArtifactRow const&) const = default;
};

struct OverrideEntry {
    std::string bundle_name;
    std::string package_id;
    BundleOverrideType type = BundleOverrideType::Disabled;
};

struct BundleChoice {
    std::string bundle_name;
    // Any stored value but 0 is taken.
    bool accepted = false;

    bool operator==(BundleChoice const&) const = default;
};

// Creates the decision or changes its type; the row keeps the id of its
// first insert. A decision under another bundle is another row. Rows changed.
Task<std::expected<std::int64_t, SqlError>> set_override(Pool const& pool, std::int64_t cluster_id,
                                                         std::string bundle_name, std::string package_id,
                                                         BundleOverrideType type);

// Every entry in list order, in one transaction of its own: all or nothing.
// An empty list succeeds at once without taking a connection.
Task<std::expected<void, SqlError>> set_overrides(Pool const& pool, std::int64_t cluster_id,
                                                  std::vector<OverrideEntry> entries);

// Every row of the cluster, in no fixed order.
Task<std::expected<std::vector<ClusterBundleOverrideRow>, SqlError>> list_overrides(Pool const& pool,
                                                                                   std::int64_t cluster_id);

// Rows deleted (0 or 1).
Task<std::expected<std::int64_t, SqlError>> delete_override(Pool const& pool, std::int64_t cluster_id,
                                                            std::string bundle_name, std::string package_id);

// None when the cluster does not hold the file or no bundle installed it.
Task<std::expected<std::optional<BundleTrackedArtifactRow>, SqlError>> get_bundle_artifact(Pool const& pool,
                                                                                          std::int64_t cluster_id,
                                                                                          std::string hash);

// The cluster's rows with a bundle name, in no fixed order.
Task<std::expected<std::vector<BundleTrackedArtifactRow>, SqlError>> list_bundle_artifacts(Pool const& pool,
                                                                                          std::int64_t cluster_id);

// In no fixed order; a bundle without a row has not been asked yet.
Task<std::expected<std::vector<BundleChoice>, SqlError>> list_bundle_choices(Pool const& pool,
                                                                            std::int64_t cluster_id);

// Sets the four bundle columns of the cluster's row for the file, stamping
// `installed_at` with `now` (RFC 3339, "+00:00"). A file the cluster does
// not hold is "no rows returned" and changes nothing.
Task<std::expected<BundleTrackedArtifactRow, SqlError>> mark_bundle_artifact(Pool const& pool,
                                                                            std::int64_t cluster_id,
                                                                            std::string hash,
                                                                            std::string bundle_name,
                                                                            std::string bundle_version_id,
                                                                            std::string package_id,
                                                                            time_text::UtcTime now);
// As above, stamped with the system clock.
Task<std::expected<BundleTrackedArtifactRow, SqlError>> mark_bundle_artifact(Pool const& pool,
                                                                            std::int64_t cluster_id,
                                                                            std::string hash,
                                                                            std::string bundle_name,
                                                                            std::string bundle_version_id,
                                                                            std::string package_id);

} // namespace korvel_db::dao::cluster_bundle

namespace korvel_db::dao::artifact {

// Records a "disabled" decision on the caller's transaction, so that it
// commits or rolls back with the caller's own switch-off. Rows changed.
korvel_common::Task<std::expected<std::int64_t, SqlError>> record_disable_override(Transaction& transaction,
                                                                                   std::int64_t cluster_id,
                                                                                   std::string bundle_name,
                                                                                   std::string package_id);

} // namespace korvel_db::dao::artifact
