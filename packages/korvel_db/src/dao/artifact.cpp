#include "korvel_db/dao/artifact.hpp"

#include "korvel_db/pool.hpp"

namespace korvel_db::dao::artifact {

namespace {

constexpr std::string_view SELECT_ONE =
    "SELECT hash, content_type, path, file_name, size_bytes FROM artifacts WHERE hash = ?";
// The subqueries are evaluated once each (not per row), and NULL modpack
// hashes are left out so that NOT IN stays true for the other rows.
constexpr std::string_view SELECT_UNUSED =
    "\n\tSELECT a.hash, a.content_type, a.path, a.file_name, a.size_bytes\n\tFROM artifacts a\n"
    "\tWHERE a.hash NOT IN (SELECT hash FROM cluster_artifacts)\n"
    "\t  AND a.hash NOT IN (SELECT linked_modpack_hash FROM clusters WHERE linked_modpack_hash IS NOT NULL)\n";
constexpr std::string_view DELETE_IF_UNUSED =
    "\n\tDELETE FROM artifacts\n\tWHERE hash = ?1\n"
    "\t  AND NOT EXISTS (SELECT 1 FROM cluster_artifacts WHERE hash = ?1)\n"
    "\t  AND NOT EXISTS (SELECT 1 FROM clusters WHERE linked_modpack_hash = ?1)\n";

} // namespace

std::expected<ArtifactRow, SqlError> ArtifactRow::from_row(RowView const& row)
{
    ArtifactRow r;
    auto read = read_columns(row, r.hash, r.content_type, r.path, r.file_name, r.size_bytes);
    if (!read)
        return std::unexpected(std::move(read).error());
    return r;
}

Task<std::expected<std::optional<ArtifactRow>, SqlError>> get_artifact(Pool const& pool, std::string hash)
{
    auto query = [hash = std::move(hash)](Connection& c) { return c.fetch_optional<ArtifactRow>(SELECT_ONE, hash); };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::vector<ArtifactRow>, SqlError>> list_unused_artifacts(Pool const& pool)
{
    auto query = [](Connection& c) { return c.fetch_all<ArtifactRow>(SELECT_UNUSED); };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::int64_t, SqlError>> delete_artifact_if_unused(Pool const& pool, std::string hash)
{
    auto query = [hash = std::move(hash)](Connection& c) { return c.execute(DELETE_IF_UNUSED, hash); };
    co_return co_await pool.run(std::move(query));
}

} // namespace korvel_db::dao::artifact
