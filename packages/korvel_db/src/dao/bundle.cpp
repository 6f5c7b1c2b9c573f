#include "korvel_db/dao/bundle.hpp"

#include "korvel_db/pool.hpp"

namespace korvel_db::dao::bundle {

namespace {

constexpr std::string_view LIST_BUNDLES =
    "\n\t\tSELECT remote_path, mc_version, mc_loader, file_name, name, version_id,\n"
    "\t\t\tcategory, loader_version, disk_path, hidden, etag, synced_at\n"
    "\t\tFROM bundles\n"
    "\t\tWHERE mc_version = ? AND mc_loader = ? AND hidden = 0\n"
    "\t\tORDER BY name, file_name\n\t\t";
constexpr std::string_view UPSERT_BUNDLE =
    "\n\t\tINSERT INTO bundles (\n"
    "\t\t\tremote_path, mc_version, mc_loader, file_name, name, version_id,\n"
    "\t\t\tcategory, loader_version, disk_path, hidden, etag, synced_at\n"
    "\t\t)\n"
    "\t\tVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "\t\tON CONFLICT(remote_path) DO UPDATE SET\n"
    "\t\t\tmc_version = excluded.mc_version,\n"
    "\t\t\tmc_loader = excluded.mc_loader,\n"
    "\t\t\tfile_name = excluded.file_name,\n"
    "\t\t\tname = COALESCE(excluded.name, bundles.name),\n"
    "\t\t\tversion_id = COALESCE(excluded.version_id, bundles.version_id),\n"
    "\t\t\tcategory = COALESCE(excluded.category, bundles.category),\n"
    "\t\t\tloader_version = COALESCE(excluded.loader_version, bundles.loader_version),\n"
    "\t\t\tdisk_path = excluded.disk_path,\n"
    "\t\t\thidden = excluded.hidden,\n"
    "\t\t\tetag = COALESCE(excluded.etag, bundles.etag),\n"
    "\t\t\tsynced_at = COALESCE(excluded.synced_at, bundles.synced_at)\n"
    "\t\tRETURNING remote_path, mc_version, mc_loader, file_name, name, version_id,\n"
    "\t\t\tcategory, loader_version, disk_path, hidden, etag, synced_at\n\t\t";

} // namespace

std::expected<BundleRow, SqlError> BundleRow::from_row(RowView const& row)
{
    BundleRow r;
    auto read = read_columns(row, r.remote_path, r.mc_version, r.mc_loader, r.file_name, r.name, r.version_id,
                             r.category, r.loader_version, r.disk_path, r.hidden, r.etag, r.synced_at);
    if (!read)
        return std::unexpected(std::move(read).error());
    return r;
}

Task<std::expected<std::vector<BundleRow>, SqlError>> list_bundles(Pool const& pool, std::string mc_version,
                                                                   std::int64_t mc_loader)
{
    auto query = [mc_version = std::move(mc_version), mc_loader](Connection& c) {
        return c.fetch_all<BundleRow>(LIST_BUNDLES, mc_version, mc_loader);
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<BundleRow, SqlError>> upsert_bundle(Pool const& pool, BundleRow row)
{
    auto query = [r = std::move(row)](Connection& c) {
        return c.fetch_one<BundleRow>(UPSERT_BUNDLE, r.remote_path, r.mc_version, r.mc_loader, r.file_name, r.name,
                                      r.version_id, r.category, r.loader_version, r.disk_path, r.hidden, r.etag,
                                      r.synced_at);
    };
    co_return co_await pool.run(std::move(query));
}

} // namespace korvel_db::dao::bundle
