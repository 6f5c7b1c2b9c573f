#include "korvel_db/dao/cluster_artifact.hpp"

#include "korvel_db/pool.hpp"

#include <korvel_common/log.hpp>

#include <fmt/format.h>

namespace korvel_db::dao::artifact {

namespace {

constexpr std::string_view TARGET = "korvel_db::dao::artifact";

constexpr std::string_view SELECT_ONE = "\n\t\tSELECT cluster_id, hash, cluster_file_name, enabled, seen_status\n"
                                        "\t\tFROM cluster_artifacts\n"
                                        "\t\tWHERE cluster_id = ? AND hash = ?\n\t\t";
constexpr std::string_view LINK = "\n\t\tINSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name, enabled)\n"
                                  "\t\tVALUES (?, ?, ?, 1)\n"
                                  "\t\tON CONFLICT(cluster_id, hash) DO UPDATE SET\n"
                                  "\t\t\tcluster_file_name = excluded.cluster_file_name\n"
                                  "\t\tRETURNING cluster_id, hash, cluster_file_name, enabled, seen_status\n\t\t";
constexpr std::string_view UPDATE_LINK = "\n\t\tUPDATE cluster_artifacts\n"
                                         "\t\tSET cluster_file_name = ?, enabled = ?\n"
                                         "\t\tWHERE cluster_id = ? AND hash = ?\n"
                                         "\t\tRETURNING cluster_id, hash, cluster_file_name, enabled, seen_status\n\t\t";
constexpr std::string_view SET_ENABLED_IN = "\n\t\tUPDATE cluster_artifacts SET enabled = ?\n"
                                            "\t\tWHERE hash = ? AND cluster_id IN (SELECT value FROM json_each(?))\n\t\t";
constexpr std::string_view COPY_ENABLED =
    "\n\t\tINSERT OR IGNORE INTO cluster_artifacts (\n"
    "\t\t\tcluster_id, hash, cluster_file_name, enabled, bundle_name,\n"
    "\t\t\tbundle_version_id, package_id, installed_at, seen_status, added_at\n"
    "\t\t)\n"
    "\t\tSELECT s.value, ca.hash, ca.cluster_file_name, ca.enabled, ca.bundle_name,\n"
    "\t\t\tca.bundle_version_id, ca.package_id, ca.installed_at, ca.seen_status, ca.added_at\n"
    "\t\tFROM cluster_artifacts ca\n"
    "\t\tJOIN artifacts a ON a.hash = ca.hash\n"
    "\t\tJOIN json_each(?) s\n"
    "\t\tWHERE ca.cluster_id = ? AND a.content_type = ? AND ca.enabled = 1\n"
    "\t\t\tAND NOT EXISTS (\n"
    "\t\t\t\tSELECT 1 FROM cluster_artifacts other\n"
    "\t\t\t\tWHERE other.hash = ca.hash\n"
    "\t\t\t\tAND other.cluster_id IN (SELECT value FROM json_each(?))\n"
    "\t\t\t)\n\t\t";
constexpr std::string_view SET_SEEN = "\n\t\tUPDATE cluster_artifacts\n"
                                      "\t\tSET seen_status = ?\n"
                                      "\t\tWHERE cluster_id = ? AND hash = ?\n\t\t";
constexpr std::string_view LIST_FILES = "\n\t\tSELECT\n"
                                        "\t\t\tca.hash AS hash,\n"
                                        "\t\t\tMIN(ca.cluster_file_name) AS file_name,\n"
                                        "\t\t\tMAX(ca.enabled) AS enabled\n"
                                        "\t\tFROM cluster_artifacts ca\n"
                                        "\t\tJOIN artifacts a ON a.hash = ca.hash\n"
                                        "\t\tWHERE a.content_type = ? AND ca.cluster_id IN (SELECT value FROM json_each(?))\n"
                                        "\t\tGROUP BY ca.hash\n\t\t";

} // namespace

std::expected<ClusterArtifact, SqlError> ClusterArtifact::from_row(RowView const& row)
{
    ClusterArtifact r;
    auto read = read_columns(row, r.cluster_id, r.hash, r.cluster_file_name, r.enabled, r.seen_status);
    if (!read)
        return std::unexpected(std::move(read).error());
    return r;
}

std::expected<ClusterFileSummary, SqlError> ClusterFileSummary::from_row(RowView const& row)
{
    ClusterFileSummary r;
    auto read = read_columns(row, r.hash, r.file_name, r.enabled);
    if (!read)
        return std::unexpected(std::move(read).error());
    return r;
}

std::string ids_json(std::span<std::int64_t const> ids)
{
    return fmt::format("[{}]", fmt::join(ids, ","));
}

Task<std::expected<std::optional<ClusterArtifact>, SqlError>> get_cluster_artifact(Pool const& pool,
                                                                                   std::int64_t cluster_id,
                                                                                   std::string hash)
{
    auto query = [cluster_id, hash = std::move(hash)](Connection& c) {
        return c.fetch_optional<ClusterArtifact>(SELECT_ONE, cluster_id, hash);
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<ClusterArtifact, SqlError>> link_cluster_artifact(Pool const& pool, std::int64_t cluster_id,
                                                                     std::string hash, std::string cluster_file_name)
{
    auto query = [cluster_id, hash = std::move(hash), name = std::move(cluster_file_name)](Connection& c) {
        return c.fetch_one<ClusterArtifact>(LINK, cluster_id, hash, name);
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<ClusterArtifact, SqlError>> update_cluster_artifact_link(Pool const& pool,
                                                                            std::string cluster_file_name,
                                                                            bool enabled, std::int64_t cluster_id,
                                                                            std::string hash)
{
    auto query = [name = std::move(cluster_file_name), enabled, cluster_id, hash = std::move(hash)](Connection& c) {
        return c.fetch_one<ClusterArtifact>(UPDATE_LINK, name, enabled, cluster_id, hash);
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::int64_t, SqlError>> set_enabled_in_clusters(Pool const& pool, bool enabled,
                                                                    std::string hash,
                                                                    std::vector<std::int64_t> cluster_ids)
{
    auto query = [enabled, hash = std::move(hash), ids = ids_json(cluster_ids)](Connection& c) {
        return c.execute(SET_ENABLED_IN, enabled, hash, ids);
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::int64_t, SqlError>> copy_enabled_artifacts_to_clusters(
    Pool const& pool, std::vector<std::int64_t> target_cluster_ids, std::int64_t source_cluster_id,
    std::int64_t content_type)
{
    auto query = [targets = ids_json(target_cluster_ids), source_cluster_id, content_type](Connection& c) {
        return c.execute(COPY_ENABLED, targets, source_cluster_id, content_type, targets);
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<void, SqlError>> set_seen_status(Pool const& pool, SeenStatus status, std::int64_t cluster_id,
                                                    std::string hash)
{
    auto query = [status, cluster_id, hash](Connection& c) { return c.execute(SET_SEEN, code(status), cluster_id, hash); };
    auto changed = co_await pool.run(std::move(query));
    if (!changed)
        co_return std::unexpected(std::move(changed).error());
    if (*changed == 0)
        KORVEL_WARN(TARGET, "no cluster artifact matched the seen status update",
                    {"cluster_id", std::to_string(cluster_id)}, {"hash", hash});
    co_return std::expected<void, SqlError>{};
}

Task<std::expected<std::vector<ClusterFileSummary>, SqlError>> list_cluster_files(
    Pool const& pool, std::int64_t content_type, std::vector<std::int64_t> cluster_ids)
{
    auto query = [content_type, ids = ids_json(cluster_ids)](Connection& c) {
        return c.fetch_all<ClusterFileSummary>(LIST_FILES, content_type, ids);
    };
    co_return co_await pool.run(std::move(query));
}

} // namespace korvel_db::dao::artifact
