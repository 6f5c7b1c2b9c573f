#include "korvel_db/dao/browser_package_update.hpp"

#include "korvel_db/pool.hpp"

namespace korvel_db::dao::browser_package_update {

namespace {

constexpr std::string_view LIST_FOR_CLUSTER =
    "\n\t\tSELECT cluster_id, hash, provider as \"provider!: i64\", project_id,\n"
    "\t\t\tinstalled_version_id, installed_version_name, latest_version_id, latest_version_name,\n"
    "\t\t\tdisplay_name, checked_at, skipped\n"
    "\t\tFROM browser_package_updates\n"
    "\t\tWHERE cluster_id = ?\n\t\t";
// Every assignment reads the stored row as it was before the statement, so
// `skipped` compares the old newer version with the new one.
constexpr std::string_view UPSERT_UPDATE =
    "\n\t\tINSERT INTO browser_package_updates (\n"
    "\t\t\tcluster_id, hash, provider, project_id, installed_version_id, installed_version_name,\n"
    "\t\t\tlatest_version_id, latest_version_name, display_name, checked_at, skipped\n"
    "\t\t)\n"
    "\t\tVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)\n"
    "\t\tON CONFLICT(cluster_id, hash) DO UPDATE SET\n"
    "\t\t\tprovider = excluded.provider,\n"
    "\t\t\tproject_id = excluded.project_id,\n"
    "\t\t\tinstalled_version_id = excluded.installed_version_id,\n"
    "\t\t\tinstalled_version_name = excluded.installed_version_name,\n"
    "\t\t\tlatest_version_id = excluded.latest_version_id,\n"
    "\t\t\tlatest_version_name = excluded.latest_version_name,\n"
    "\t\t\tdisplay_name = excluded.display_name,\n"
    "\t\t\tchecked_at = excluded.checked_at,\n"
    "\t\t\tskipped = CASE WHEN browser_package_updates.latest_version_id = excluded.latest_version_id\n"
    "\t\t\t\tTHEN browser_package_updates.skipped ELSE 0 END\n\t\t";
constexpr std::string_view SET_SKIPPED = "\n\t\tUPDATE browser_package_updates SET skipped = 1\n"
                                         "\t\tWHERE cluster_id = ? AND hash = ?\n\t\t";

} // namespace

std::expected<BrowserPackageUpdate, SqlError> BrowserPackageUpdate::from_row(RowView const& row)
{
    BrowserPackageUpdate r;
    auto read = read_columns(row, r.cluster_id, r.hash, r.provider, r.project_id, r.installed_version_id,
                             r.installed_version_name, r.latest_version_id, r.latest_version_name, r.display_name,
                             r.checked_at, r.skipped);
    if (!read)
        return std::unexpected(std::move(read).error());
    return r;
}

Task<std::expected<std::vector<BrowserPackageUpdate>, SqlError>> list_for_cluster(Pool const& pool,
                                                                                 std::int64_t cluster_id)
{
    auto query = [cluster_id](Connection& c) { return c.fetch_all<BrowserPackageUpdate>(LIST_FOR_CLUSTER, cluster_id); };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<void, SqlError>> upsert_update(Pool const& pool, BrowserPackageUpdate update)
{
    auto query = [u = std::move(update)](Connection& c) -> std::expected<void, SqlError> {
        auto written = c.execute(UPSERT_UPDATE, u.cluster_id, u.hash, u.provider, u.project_id, u.installed_version_id,
                                 u.installed_version_name, u.latest_version_id, u.latest_version_name, u.display_name,
                                 u.checked_at);
        if (!written)
            return std::unexpected(std::move(written).error());
        return {};
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::int64_t, SqlError>> set_skipped(Pool const& pool, std::int64_t cluster_id, std::string hash)
{
    auto query = [cluster_id, hash = std::move(hash)](Connection& c) { return c.execute(SET_SKIPPED, cluster_id, hash); };
    co_return co_await pool.run(std::move(query));
}

} // namespace korvel_db::dao::browser_package_update
