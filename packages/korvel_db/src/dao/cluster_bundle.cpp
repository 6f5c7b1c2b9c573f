#include "korvel_db/dao/cluster_bundle.hpp"

#include "korvel_db/pool.hpp"

namespace korvel_db::dao::cluster_bundle {

namespace {

// Shared by set_override, set_overrides and record_disable_override: only the
// type changes on a repeat, so a row keeps the id of its first insert.
constexpr std::string_view UPSERT_OVERRIDE =
    "\n\t\tINSERT INTO cluster_bundle_overrides (cluster_id, bundle_name, package_id, override_type)\n"
    "\t\tVALUES (?, ?, ?, ?)\n"
    "\t\tON CONFLICT(cluster_id, bundle_name, package_id) DO UPDATE SET\n"
    "\t\t\toverride_type = excluded.override_type\n\t\t";
constexpr std::string_view LIST_OVERRIDES = "\n\t\tSELECT id, cluster_id, bundle_name, package_id, override_type\n"
                                            "\t\tFROM cluster_bundle_overrides\n"
                                            "\t\tWHERE cluster_id = ?\n\t\t";
constexpr std::string_view DELETE_OVERRIDE = "\n\t\tDELETE FROM cluster_bundle_overrides\n"
                                             "\t\tWHERE cluster_id = ? AND bundle_name = ? AND package_id = ?\n\t\t";
constexpr std::string_view GET_BUNDLE_ARTIFACT =
    "\n\t\tSELECT cluster_id, hash, cluster_file_name, enabled,\n"
    "\t\t\tbundle_name, bundle_version_id, package_id, installed_at\n"
    "\t\tFROM cluster_artifacts\n"
    "\t\tWHERE cluster_id = ? AND hash = ? AND bundle_name IS NOT NULL\n\t\t";
constexpr std::string_view LIST_BUNDLE_ARTIFACTS =
    "\n\t\tSELECT cluster_id, hash, cluster_file_name, enabled,\n"
    "\t\t\tbundle_name, bundle_version_id, package_id, installed_at\n"
    "\t\tFROM cluster_artifacts\n"
    "\t\tWHERE cluster_id = ? AND bundle_name IS NOT NULL\n\t\t";
constexpr std::string_view LIST_CHOICES = "\n\t\tSELECT bundle_name, accepted\n"
                                          "\t\tFROM cluster_bundle_choices\n"
                                          "\t\tWHERE cluster_id = ?\n\t\t";
constexpr std::string_view MARK_BUNDLE_ARTIFACT =
    "\n\t\tUPDATE cluster_artifacts\n"
    "\t\tSET bundle_name = ?,\n"
    "\t\t\tbundle_version_id = ?,\n"
    "\t\t\tpackage_id = ?,\n"
    "\t\t\tinstalled_at = ?\n"
    "\t\tWHERE cluster_id = ? AND hash = ?\n"
    "\t\tRETURNING cluster_id, hash, cluster_file_name, enabled,\n"
    "\t\t\tbundle_name, bundle_version_id, package_id, installed_at\n\t\t";

struct ChoiceRow {
    std::string bundle_name;
    std::int64_t accepted = 0;

    static std::expected<ChoiceRow, SqlError> from_row(RowView const& row)
    {
        ChoiceRow r;
        auto read = read_columns(row, r.bundle_name, r.accepted);
        if (!read)
            return std::unexpected(std::move(read).error());
        return r;
    }
};

} // namespace

std::string_view as_str(BundleOverrideType type)
{
    static constexpr std::string_view NAMES[] = {"removed", "disabled", "enabled"};
    return NAMES[static_cast<std::size_t>(type)];
}

std::optional<BundleOverrideType> parse(std::string_view text)
{
    for (auto type : {BundleOverrideType::Removed, BundleOverrideType::Disabled, BundleOverrideType::Enabled}) {
        if (as_str(type) == text)
            return type;
    }
    return std::nullopt;
}

std::expected<ClusterBundleOverrideRow, SqlError> ClusterBundleOverrideRow::from_row(RowView const& row)
{
    ClusterBundleOverrideRow r;
    auto read = read_columns(row, r.id, r.cluster_id, r.bundle_name, r.package_id, r.override_type);
    if (!read)
        return std::unexpected(std::move(read).error());
    return r;
}

std::expected<BundleTrackedArtifactRow, SqlError> BundleTrackedArtifactRow::from_row(RowView const& row)
{
    BundleTrackedArtifactRow r;
    auto read = read_columns(row, r.cluster_id, r.hash, r.cluster_file_name, r.enabled, r.bundle_name,
                             r.bundle_version_id, r.package_id, r.installed_at);
    if (!read)
        return std::unexpected(std::move(read).error());
    return r;
}

Task<std::expected<std::int64_t, SqlError>> set_override(Pool const& pool, std::int64_t cluster_id,
                                                         std::string bundle_name, std::string package_id,
                                                         BundleOverrideType type)
{
    auto query = [cluster_id, bundle_name = std::move(bundle_name), package_id = std::move(package_id),
                  type](Connection& c) {
        return c.execute(UPSERT_OVERRIDE, cluster_id, bundle_name, package_id, as_str(type));
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<void, SqlError>> set_overrides(Pool const& pool, std::int64_t cluster_id,
                                                  std::vector<OverrideEntry> entries)
{
    if (entries.empty())
        co_return std::expected<void, SqlError>{};
    auto body = [cluster_id, entries = std::move(entries)](Connection& c) -> std::expected<void, SqlError> {
        for (auto const& entry : entries) {
            auto stored = c.execute(UPSERT_OVERRIDE, cluster_id, entry.bundle_name, entry.package_id,
                                    as_str(entry.type));
            if (!stored)
                return std::unexpected(std::move(stored).error());
        }
        return {};
    };
    co_return co_await pool.run_in_transaction(std::move(body));
}

Task<std::expected<std::vector<ClusterBundleOverrideRow>, SqlError>> list_overrides(Pool const& pool,
                                                                                   std::int64_t cluster_id)
{
    auto query = [cluster_id](Connection& c) { return c.fetch_all<ClusterBundleOverrideRow>(LIST_OVERRIDES, cluster_id); };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::int64_t, SqlError>> delete_override(Pool const& pool, std::int64_t cluster_id,
                                                            std::string bundle_name, std::string package_id)
{
    auto query = [cluster_id, bundle_name = std::move(bundle_name), package_id = std::move(package_id)](Connection& c) {
        return c.execute(DELETE_OVERRIDE, cluster_id, bundle_name, package_id);
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::optional<BundleTrackedArtifactRow>, SqlError>> get_bundle_artifact(Pool const& pool,
                                                                                          std::int64_t cluster_id,
                                                                                          std::string hash)
{
    auto query = [cluster_id, hash = std::move(hash)](Connection& c) {
        return c.fetch_optional<BundleTrackedArtifactRow>(GET_BUNDLE_ARTIFACT, cluster_id, hash);
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::vector<BundleTrackedArtifactRow>, SqlError>> list_bundle_artifacts(Pool const& pool,
                                                                                          std::int64_t cluster_id)
{
    auto query = [cluster_id](Connection& c) {
        return c.fetch_all<BundleTrackedArtifactRow>(LIST_BUNDLE_ARTIFACTS, cluster_id);
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::vector<BundleChoice>, SqlError>> list_bundle_choices(Pool const& pool,
                                                                            std::int64_t cluster_id)
{
    auto query = [cluster_id](Connection& c) -> std::expected<std::vector<BundleChoice>, SqlError> {
        auto rows = c.fetch_all<ChoiceRow>(LIST_CHOICES, cluster_id);
        if (!rows)
            return std::unexpected(std::move(rows).error());
        std::vector<BundleChoice> choices;
        choices.reserve(rows->size());
        for (auto& row : *rows)
            choices.push_back(BundleChoice{std::move(row.bundle_name), row.accepted != 0});
        return choices;
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<BundleTrackedArtifactRow, SqlError>> mark_bundle_artifact(Pool const& pool,
                                                                            std::int64_t cluster_id,
                                                                            std::string hash,
                                                                            std::string bundle_name,
                                                                            std::string bundle_version_id,
                                                                            std::string package_id,
                                                                            time_text::UtcTime now)
{
    auto query = [cluster_id, hash = std::move(hash), bundle_name = std::move(bundle_name),
                  bundle_version_id = std::move(bundle_version_id), package_id = std::move(package_id),
                  installed_at = time_text::format_utc(now)](Connection& c) {
        return c.fetch_one<BundleTrackedArtifactRow>(MARK_BUNDLE_ARTIFACT, bundle_name, bundle_version_id, package_id,
                                                     installed_at, cluster_id, hash);
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<BundleTrackedArtifactRow, SqlError>> mark_bundle_artifact(Pool const& pool,
                                                                            std::int64_t cluster_id,
                                                                            std::string hash,
                                                                            std::string bundle_name,
                                                                            std::string bundle_version_id,
                                                                            std::string package_id)
{
    auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    co_return co_await mark_bundle_artifact(pool, cluster_id, std::move(hash), std::move(bundle_name),
                                            std::move(bundle_version_id), std::move(package_id), now);
}

} // namespace korvel_db::dao::cluster_bundle

namespace korvel_db::dao::artifact {

korvel_common::Task<std::expected<std::int64_t, SqlError>> record_disable_override(Transaction& transaction,
                                                                                   std::int64_t cluster_id,
                                                                                   std::string bundle_name,
                                                                                   std::string package_id)
{
    auto query = [cluster_id, bundle_name = std::move(bundle_name), package_id = std::move(package_id)](Connection& c) {
        return c.execute(cluster_bundle::UPSERT_OVERRIDE, cluster_id, bundle_name, package_id,
                         cluster_bundle::as_str(cluster_bundle::BundleOverrideType::Disabled));
    };
    co_return co_await transaction.run(std::move(query));
}

} // namespace korvel_db::dao::artifact
