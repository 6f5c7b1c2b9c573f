#include "korvel_db/dao/cluster.hpp"

#include "korvel_db/pool.hpp"
#include "korvel_db/time_text.hpp"

#include <fmt/format.h>

#include <limits>

namespace korvel_db::dao::cluster {

namespace {

#define CLUSTER_COLUMNS                                                                                               \
    "\n\tid, name, folder_name, setting_profile_name, mc_version, mc_loader,\n\tstage, mc_loader_version, "          \
    "created_at, last_played, overall_played, linked_modpack_hash,\n\tkind, user_created, description, tags, "        \
    "cover_path, takes_bundles\n"

constexpr std::string_view SELECT_BY_ID = "SELECT" CLUSTER_COLUMNS "FROM clusters WHERE id = ?";
constexpr std::string_view SELECT_BY_FOLDER = "SELECT" CLUSTER_COLUMNS "FROM clusters WHERE folder_name = ?";
constexpr std::string_view SELECT_ALL =
    "SELECT" CLUSTER_COLUMNS "FROM clusters ORDER BY last_played IS NULL, last_played DESC, name ASC";
constexpr std::string_view SELECT_LAUNCHER =
    "SELECT" CLUSTER_COLUMNS "FROM clusters WHERE mc_version = ? AND mc_loader = ? AND user_created = 0 LIMIT 1";
constexpr std::string_view SELECT_DISMISSED = "SELECT 1 FROM dismissed_provisions WHERE mc_version = ? AND mc_loader = ?";
constexpr std::string_view INSERT = "INSERT INTO clusters (name, folder_name, mc_version, mc_loader, mc_loader_version,"
                                    " setting_profile_name, stage, created_at, kind, user_created, description, tags,"
                                    " cover_path)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\nRETURNING" CLUSTER_COLUMNS;
constexpr std::string_view UPDATE =
    "UPDATE clusters\nSET name = ?, setting_profile_name = ?, mc_loader_version = ?, linked_modpack_hash = ?,"
    " description = ?, tags = ?, cover_path = ?\nWHERE id = ?\nRETURNING" CLUSTER_COLUMNS;
constexpr std::string_view SET_TAKES_BUNDLES = "UPDATE clusters SET takes_bundles = 1 WHERE id = ?";
constexpr std::string_view SET_STAGE = "UPDATE clusters SET stage = ? WHERE id = ?\nRETURNING" CLUSTER_COLUMNS;
constexpr std::string_view MARK_PLAYED = "UPDATE clusters SET last_played = ? WHERE id = ?";
// Saturating: an addition past the largest integer would turn the column into a REAL.
constexpr std::string_view ADD_PLAYTIME =
    "UPDATE clusters\nSET overall_played = CASE WHEN COALESCE(overall_played, 0) > 9223372036854775807 - ?1"
    " THEN 9223372036854775807 ELSE COALESCE(overall_played, 0) + ?1 END,\n\tlast_played = ?2\nWHERE id = ?3\n"
    "RETURNING" CLUSTER_COLUMNS;

#undef CLUSTER_COLUMNS

} // namespace

std::expected<ClusterRow, SqlError> ClusterRow::from_row(RowView const& row)
{
    ClusterRow r;
    auto read = read_columns(row, r.id, r.name, r.folder_name, r.setting_profile_name, r.mc_version, r.mc_loader,
                             r.stage, r.mc_loader_version, r.created_at, r.last_played, r.overall_played,
                             r.linked_modpack_hash, r.kind, r.user_created, r.description, r.tags, r.cover_path,
                             r.takes_bundles);
    if (!read)
        return std::unexpected(std::move(read).error());
    return r;
}

std::optional<std::string> TextChange::apply(std::optional<std::string> const& stored) const
{
    switch (kind) {
    case Kind::Unchanged: return stored;
    case Kind::Clear: return std::nullopt;
    case Kind::Set: return value;
    }
    return stored;
}

bool is_plain_folder_name(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Task<std::expected<std::optional<ClusterRow>, SqlError>> get_cluster(Pool const& pool, std::int64_t id)
{
    auto query = [id](Connection& c) { return c.fetch_optional<ClusterRow>(SELECT_BY_ID, id); };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::optional<ClusterRow>, SqlError>> get_cluster_by_folder_name(Pool const& pool,
                                                                                    std::string folder_name)
{
    auto query = [folder_name = std::move(folder_name)](Connection& c) {
        return c.fetch_optional<ClusterRow>(SELECT_BY_FOLDER, folder_name);
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::vector<ClusterRow>, SqlError>> list_clusters(Pool const& pool)
{
    auto query = [](Connection& c) { return c.fetch_all<ClusterRow>(SELECT_ALL); };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::optional<ClusterRow>, SqlError>> find_launcher_cluster(Pool const& pool,
                                                                               std::string mc_version,
                                                                               std::int64_t mc_loader)
{
    auto query = [mc_version = std::move(mc_version), mc_loader](Connection& c) {
        return c.fetch_optional<ClusterRow>(SELECT_LAUNCHER, mc_version, mc_loader);
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<bool, SqlError>> is_provision_dismissed(Pool const& pool, std::string mc_version,
                                                           std::int64_t mc_loader)
{
    auto query = [mc_version = std::move(mc_version), mc_loader](Connection& c) -> std::expected<bool, SqlError> {
        auto found = c.fetch_optional<std::int64_t>(SELECT_DISMISSED, mc_version, mc_loader);
        if (!found)
            return std::unexpected(std::move(found).error());
        return found->has_value();
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<ClusterRow, SqlError>> insert_cluster(Pool const& pool, NewCluster cluster)
{
    if (!is_plain_folder_name(cluster.folder_name))
        co_return std::unexpected(
            SqlError::encode(fmt::format("invalid value for folder_name: {}", cluster.folder_name)));
    auto query = [cluster = std::move(cluster), created_at = time_text::now_utc()](Connection& c) {
        return c.fetch_one<ClusterRow>(INSERT, cluster.name, cluster.folder_name, cluster.mc_version,
                                       cluster.mc_loader, cluster.mc_loader_version, cluster.setting_profile_name,
                                       cluster.stage, created_at, cluster.kind, cluster.user_created,
                                       cluster.description, cluster.tags, cluster.cover_path);
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<ClusterRow, SqlError>> update_cluster(Pool const& pool, std::int64_t id, ClusterPatch patch)
{
    auto body = [id, patch = std::move(patch)](Connection& c) -> std::expected<ClusterRow, SqlError> {
        auto current = c.fetch_optional<ClusterRow>(SELECT_BY_ID, id);
        if (!current)
            return std::unexpected(std::move(current).error());
        if (!*current)
            return std::unexpected(SqlError::row_not_found());
        auto const& row = **current;
        return c.fetch_one<ClusterRow>(UPDATE, patch.name.value_or(row.name),
                                       patch.setting_profile_name.apply(row.setting_profile_name),
                                       patch.mc_loader_version.apply(row.mc_loader_version),
                                       patch.linked_modpack_hash.apply(row.linked_modpack_hash),
                                       patch.description.apply(row.description), patch.tags.value_or(row.tags),
                                       patch.cover_path.apply(row.cover_path), id);
    };
    co_return co_await pool.run_in_transaction(std::move(body));
}

Task<std::expected<void, SqlError>> set_takes_bundles(Pool const& pool, std::int64_t id)
{
    auto query = [id](Connection& c) -> std::expected<void, SqlError> {
        auto changed = c.execute(SET_TAKES_BUNDLES, id);
        if (!changed)
            return std::unexpected(std::move(changed).error());
        return {};
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<ClusterRow, SqlError>> set_cluster_stage(Pool const& pool, std::int64_t id, std::int64_t stage)
{
    auto query = [id, stage](Connection& c) { return c.fetch_one<ClusterRow>(SET_STAGE, stage, id); };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<void, SqlError>> mark_played(Pool const& pool, std::int64_t id)
{
    auto query = [id, now = time_text::now_utc()](Connection& c) -> std::expected<void, SqlError> {
        auto changed = c.execute(MARK_PLAYED, now, id);
        if (!changed)
            return std::unexpected(std::move(changed).error());
        return {};
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<ClusterRow, SqlError>> add_playtime(Pool const& pool, std::int64_t id,
                                                       std::chrono::nanoseconds played)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(played).count();
    co_return co_await add_play_time(pool, id, seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds));
}

Task<std::expected<ClusterRow, SqlError>> add_play_time(Pool const& pool, std::int64_t id, std::uint64_t seconds)
{
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    auto const capped = static_cast<std::int64_t>(std::min(seconds, max));
    auto query = [id, capped, now = time_text::now_utc()](Connection& c) {
        return c.fetch_one<ClusterRow>(ADD_PLAYTIME, capped, now, id);
    };
    co_return co_await pool.run(std::move(query));
}

} // namespace korvel_db::dao::cluster
