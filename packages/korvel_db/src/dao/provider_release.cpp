#include "korvel_db/dao/provider_release.hpp"

#include "korvel_db/pool.hpp"

namespace korvel_db::dao::artifact {

namespace {

constexpr std::string_view UPSERT_RELEASE =
    "\n\t\tINSERT INTO provider_releases (\n"
    "\t\t\tprovider, project_id, version_id, hash, display_name,\n"
    "\t\t\tdisplay_version, published_at, mc_versions, mc_loaders\n"
    "\t\t)\n"
    "\t\tVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "\t\tON CONFLICT(provider, project_id, version_id) DO UPDATE SET\n"
    "\t\t\thash = excluded.hash,\n"
    "\t\t\tdisplay_name = excluded.display_name,\n"
    "\t\t\tdisplay_version = excluded.display_version,\n"
    "\t\t\tpublished_at = excluded.published_at,\n"
    "\t\t\tmc_versions = excluded.mc_versions,\n"
    "\t\t\tmc_loaders = excluded.mc_loaders\n"
    "\t\tRETURNING provider as \"provider!: i64\", project_id, version_id, hash, display_name,\n"
    "\t\t\tdisplay_version, published_at, mc_versions, mc_loaders\n\t\t";
constexpr std::string_view SELECT_BY_HASH =
    "\n\t\tSELECT provider as \"provider!: i64\", project_id, version_id, hash, display_name,\n"
    "\t\t\tdisplay_version, published_at, mc_versions, mc_loaders\n"
    "\t\tFROM provider_releases\n"
    "\t\tWHERE hash = ?\n"
    "\t\tLIMIT 1\n\t\t";
constexpr std::string_view SELECT_BY_KEY =
    "\n\t\tSELECT provider as \"provider!: i64\", project_id, version_id, hash, display_name,\n"
    "\t\t\tdisplay_version, published_at, mc_versions, mc_loaders\n"
    "\t\tFROM provider_releases\n"
    "\t\tWHERE provider = ? AND project_id = ? AND version_id = ?\n\t\t";
constexpr std::string_view SELECT_DEPENDENCIES =
    "\n\t\tSELECT dependency_project_id, dependency_version_id, kind\n"
    "\t\tFROM provider_release_dependencies\n"
    "\t\tWHERE provider = ? AND project_id = ? AND version_id = ?\n\t\t";
constexpr std::string_view DELETE_DEPENDENCIES =
    "\n\t\tDELETE FROM provider_release_dependencies\n"
    "\t\tWHERE provider = ? AND project_id = ? AND version_id = ?\n\t\t";
constexpr std::string_view INSERT_DEPENDENCY =
    "\n\t\tINSERT INTO provider_release_dependencies (\n"
    "\t\t\tprovider, project_id, version_id, dependency_project_id, dependency_version_id, kind\n"
    "\t\t)\n"
    "\t\tVALUES (?, ?, ?, ?, ?, ?)\n"
    "\t\tON CONFLICT(provider, project_id, version_id, dependency_project_id, dependency_version_id)\n"
    "\t\tDO UPDATE SET kind = excluded.kind\n\t\t";
constexpr std::string_view STAMP_DEPENDENCIES =
    "\n\t\tUPDATE provider_releases SET dependencies_synced_at = datetime('now')\n"
    "\t\tWHERE provider = ? AND project_id = ? AND version_id = ?\n\t\t";

} // namespace

std::optional<ProviderKind> provider_kind_from_code(std::int64_t code)
{
    if (code < 0 || code > 2)
        return std::nullopt;
    return static_cast<ProviderKind>(code);
}

std::string_view folder_word(ProviderKind kind)
{
    switch (kind) {
    case ProviderKind::Modrinth: return "modrinth";
    case ProviderKind::CurseForge: return "curseforge";
    case ProviderKind::Local: return "local";
    }
    return "local";
}

std::string_view display_name(ProviderKind kind)
{
    switch (kind) {
    case ProviderKind::Modrinth: return "Modrinth";
    case ProviderKind::CurseForge: return "CurseForge";
    case ProviderKind::Local: return "Local";
    }
    return "Local";
}

std::string_view as_str(DependencyKind kind)
{
    switch (kind) {
    case DependencyKind::Required: return "required";
    case DependencyKind::Optional: return "optional";
    case DependencyKind::Incompatible: return "incompatible";
    case DependencyKind::Embedded: return "embedded";
    }
    return "required";
}

std::optional<DependencyKind> parse_dependency_kind(std::string_view text)
{
    for (auto kind : {DependencyKind::Required, DependencyKind::Optional, DependencyKind::Incompatible,
                      DependencyKind::Embedded}) {
        if (as_str(kind) == text)
            return kind;
    }
    return std::nullopt;
}

std::expected<ProviderRelease, SqlError> ProviderRelease::from_row(RowView const& row)
{
    ProviderRelease r;
    auto read = read_columns(row, r.provider, r.project_id, r.version_id, r.hash, r.display_name, r.display_version,
                             r.published_at, r.mc_versions, r.mc_loaders);
    if (!read)
        return std::unexpected(std::move(read).error());
    return r;
}

std::expected<ReleaseDependencyRow, SqlError> ReleaseDependencyRow::from_row(RowView const& row)
{
    ReleaseDependencyRow r;
    auto read = read_columns(row, r.dependency_project_id, r.dependency_version_id, r.kind);
    if (!read)
        return std::unexpected(std::move(read).error());
    return r;
}

Task<std::expected<ProviderRelease, SqlError>> upsert_provider_release(Pool const& pool, ProviderRelease release)
{
    auto query = [r = std::move(release)](Connection& c) {
        return c.fetch_one<ProviderRelease>(UPSERT_RELEASE, r.provider, r.project_id, r.version_id, r.hash,
                                            r.display_name, r.display_version, r.published_at, r.mc_versions,
                                            r.mc_loaders);
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::optional<ProviderRelease>, SqlError>> get_provider_release_by_hash(Pool const& pool,
                                                                                          std::string hash)
{
    auto query = [hash = std::move(hash)](Connection& c) { return c.fetch_optional<ProviderRelease>(SELECT_BY_HASH, hash); };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::optional<ProviderRelease>, SqlError>> get_provider_release(Pool const& pool,
                                                                                  std::int64_t provider,
                                                                                  std::string project_id,
                                                                                  std::string version_id)
{
    auto query = [provider, project_id = std::move(project_id), version_id = std::move(version_id)](Connection& c) {
        return c.fetch_optional<ProviderRelease>(SELECT_BY_KEY, provider, project_id, version_id);
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::vector<ReleaseDependencyRow>, SqlError>> list_release_dependencies(Pool const& pool,
                                                                                          std::int64_t provider,
                                                                                          std::string project_id,
                                                                                          std::string version_id)
{
    auto query = [provider, project_id = std::move(project_id), version_id = std::move(version_id)](Connection& c) {
        return c.fetch_all<ReleaseDependencyRow>(SELECT_DEPENDENCIES, provider, project_id, version_id);
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<void, SqlError>> record_release_dependencies(Pool const& pool, std::int64_t provider,
                                                                std::string project_id, std::string version_id,
                                                                std::vector<VersionDependency> dependencies)
{
    auto body = [provider, project_id = std::move(project_id), version_id = std::move(version_id),
                 dependencies = std::move(dependencies)](Connection& c) -> std::expected<void, SqlError> {
        if (auto deleted = c.execute(DELETE_DEPENDENCIES, provider, project_id, version_id); !deleted)
            return std::unexpected(std::move(deleted).error());
        for (auto const& dependency : dependencies) {
            // An absent identifier is '' rather than NULL: NULLs in the key
            // would let the same dependency in twice.
            auto inserted = c.execute(INSERT_DEPENDENCY, provider, project_id, version_id,
                                      dependency.project_id.value_or(""), dependency.version_id.value_or(""),
                                      as_str(dependency.kind));
            if (!inserted)
                return std::unexpected(std::move(inserted).error());
        }
        if (auto stamped = c.execute(STAMP_DEPENDENCIES, provider, project_id, version_id); !stamped)
            return std::unexpected(std::move(stamped).error());
        return {};
    };
    co_return co_await pool.run_in_transaction(std::move(body));
}

} // namespace korvel_db::dao::artifact
