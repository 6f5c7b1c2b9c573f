#pragma once

// Record access to `clusters`: rows as read (codes are not interpreted here),
// in play order for listings. Every operation runs on the shared pool and
// returns the SQL layer's error unchanged.

#include "korvel_db/connection.hpp"
#include "korvel_db/sql_error.hpp"

#include <korvel_common/runtime.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_db {
class Pool;
}

namespace korvel_db::dao::cluster {

using korvel_common::Task;

// One `clusters` row, its 18 columns in table order.
struct ClusterRow {
    std::int64_t id = 0;
    std::string name;
    std::string folder_name;
    std::optional<std::string> setting_profile_name;
    std::string mc_version;
    std::int64_t mc_loader = 0;
    std::int64_t stage = 0;
    std::optional<std::string> mc_loader_version;
    std::optional<std::string> created_at;
    std::optional<std::string> last_played;
    std::optional<std::int64_t> overall_played;
    std::optional<std::string> linked_modpack_hash;
    std::int64_t kind = 0;
    std::int64_t user_created = 0;
    std::optional<std::string> description;
    std::string tags;
    std::optional<std::string> cover_path;
    std::int64_t takes_bundles = 0;

    static std::expected<ClusterRow, SqlError> from_row(RowView const& row);
    bool operator==(ClusterRow const&) const = default;
};

struct NewCluster {
    std::string name;
    // One plain path component: the cluster's folder under `clusters`.
    std::string folder_name;
    std::string mc_version;
    std::int64_t mc_loader = 0;
    std::optional<std::string> mc_loader_version;
    std::optional<std::string> setting_profile_name;
    std::int64_t stage = 0;
    std::int64_t kind = 0;
    std::int64_t user_created = 0;
    std::optional<std::string> description;
    // The tag list as JSON text, serialised by the caller.
    std::string tags = "[]";
    std::optional<std::string> cover_path;
};

// A nullable column's change: keep it, clear it, or set it.
struct TextChange {
    enum class Kind { Unchanged, Clear, Set };
    Kind kind = Kind::Unchanged;
    std::string value;

    static TextChange unchanged() { return {}; }
    static TextChange clear() { return {Kind::Clear, {}}; }
    static TextChange set(std::string text) { return {Kind::Set, std::move(text)}; }

    std::optional<std::string> apply(std::optional<std::string> const& stored) const;
};

struct ClusterPatch {
    std::optional<std::string> name;
    TextChange setting_profile_name;
    TextChange mc_loader_version;
    TextChange linked_modpack_hash;
    TextChange description;
    // New tag list as JSON text.
    std::optional<std::string> tags;
    TextChange cover_path;
};

// True for a name that is exactly one normal path component: not empty, not
// "." or "..", no "/", "\" or NUL. Only such names may be joined to the
// clusters folder; a row holding another name must not be used as a path.
bool is_plain_folder_name(std::string_view name);

Task<std::expected<std::optional<ClusterRow>, SqlError>> get_cluster(Pool const& pool, std::int64_t id);
Task<std::expected<std::optional<ClusterRow>, SqlError>> get_cluster_by_folder_name(Pool const& pool,
                                                                                    std::string folder_name);
// Played clusters first, most recent first; then never-played ones; ties by name (byte order).
Task<std::expected<std::vector<ClusterRow>, SqlError>> list_clusters(Pool const& pool);
// A launcher-provisioned cluster (user_created 0) of the version and loader.
Task<std::expected<std::optional<ClusterRow>, SqlError>> find_launcher_cluster(Pool const& pool,
                                                                               std::string mc_version,
                                                                               std::int64_t mc_loader);
Task<std::expected<bool, SqlError>> is_provision_dismissed(Pool const& pool, std::string mc_version,
                                                           std::int64_t mc_loader);
// Inserts the cluster with `created_at` now. A folder name that is not one
// plain path component is refused before anything is written.
Task<std::expected<ClusterRow, SqlError>> insert_cluster(Pool const& pool, NewCluster cluster);
// Reads and rewrites the seven editable columns in one transaction, so that
// concurrent changes to other columns survive. An unknown id is "no rows returned".
Task<std::expected<ClusterRow, SqlError>> update_cluster(Pool const& pool, std::int64_t id, ClusterPatch patch);
// Only ever sets 1; an unknown id changes nothing and is no error.
Task<std::expected<void, SqlError>> set_takes_bundles(Pool const& pool, std::int64_t id);
Task<std::expected<ClusterRow, SqlError>> set_cluster_stage(Pool const& pool, std::int64_t id, std::int64_t stage);
// Stamps `last_played` with now; an unknown id is no error.
Task<std::expected<void, SqlError>> mark_played(Pool const& pool, std::int64_t id);
inline Task<std::expected<void, SqlError>> set_last_played(Pool const& pool, std::int64_t id)
{
    return mark_played(pool, id);
}
// Adds whole seconds (the fraction dropped) to `overall_played` in one
// statement and stamps `last_played`; the total saturates at the largest
// 64-bit value instead of overflowing.
Task<std::expected<ClusterRow, SqlError>> add_playtime(Pool const& pool, std::int64_t id,
                                                       std::chrono::nanoseconds played);
Task<std::expected<ClusterRow, SqlError>> add_play_time(Pool const& pool, std::int64_t id, std::uint64_t seconds);

} // namespace korvel_db::dao::cluster
