#pragma once

// Record access to `provider_releases` and `provider_release_dependencies`:
// what a content provider says about one version of a project, keyed by
// (provider, project, version), and the dependencies it declares.

#include "korvel_db/connection.hpp"
#include "korvel_db/sql_error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_db {
class Pool;
}

namespace korvel_db::dao::artifact {

using korvel_common::Task;

enum class ProviderKind : std::uint8_t { Modrinth = 0, CurseForge = 1, Local = 2 };

std::optional<ProviderKind> provider_kind_from_code(std::int64_t code);
// "modrinth", "curseforge", "local": store folders and identifiers.
std::string_view folder_word(ProviderKind kind);
// "Modrinth", "CurseForge", "Local".
std::string_view display_name(ProviderKind kind);

enum class DependencyKind : std::uint8_t { Required = 0, Optional = 1, Incompatible = 2, Embedded = 3 };

// "required", "optional", "incompatible", "embedded".
std::string_view as_str(DependencyKind kind);
// Exactly one of the four texts (case-sensitive); anything else is none.
std::optional<DependencyKind> parse_dependency_kind(std::string_view text);

// One declared dependency; a provider may name only a project or only a version.
struct VersionDependency {
    std::optional<std::string> project_id;
    std::optional<std::string> version_id;
    DependencyKind kind = DependencyKind::Required;

    bool operator==(VersionDependency const&) const = default;
};

// One `provider_releases` row as read (the dependency stamp is not part of it).
struct ProviderRelease {
    std::int64_t provider = 0;
    std::string project_id;
    std::string version_id;
    std::string hash;
    std::string display_name;
    std::string display_version;
    std::optional<std::string> published_at;
    // JSON array texts, undecoded.
    std::string mc_versions = "[]";
    std::string mc_loaders = "[]";

    static std::expected<ProviderRelease, SqlError> from_row(RowView const& row);
    bool operator==(ProviderRelease const&) const = default;
};

// One `provider_release_dependencies` row as stored: '' for an absent identifier.
struct ReleaseDependencyRow {
    std::string dependency_project_id;
    std::string dependency_version_id;
    std::string kind;

    static std::expected<ReleaseDependencyRow, SqlError> from_row(RowView const& row);
    bool operator==(ReleaseDependencyRow const&) const = default;
};

// One row per (provider, project, version): an update replaces the six other
// columns, `published_at` even with NULL, and leaves the dependency rows and
// their stamp alone. The file's `artifacts` row must exist (foreign key).
Task<std::expected<ProviderRelease, SqlError>> upsert_provider_release(Pool const& pool, ProviderRelease release);

// One of the releases of the file when several share it; which one is not fixed.
Task<std::expected<std::optional<ProviderRelease>, SqlError>> get_provider_release_by_hash(Pool const& pool,
                                                                                          std::string hash);

Task<std::expected<std::optional<ProviderRelease>, SqlError>> get_provider_release(Pool const& pool,
                                                                                  std::int64_t provider,
                                                                                  std::string project_id,
                                                                                  std::string version_id);

// The release's dependency rows, in no fixed order.
Task<std::expected<std::vector<ReleaseDependencyRow>, SqlError>> list_release_dependencies(Pool const& pool,
                                                                                          std::int64_t provider,
                                                                                          std::string project_id,
                                                                                          std::string version_id);

// Replaces the release's dependency rows with one per entry (a repeated key
// keeps the later kind) and stamps `dependencies_synced_at`, in one
// transaction: on failure the previous rows and stamp remain.
Task<std::expected<void, SqlError>> record_release_dependencies(Pool const& pool, std::int64_t provider,
                                                                std::string project_id, std::string version_id,
                                                                std::vector<VersionDependency> dependencies);

} // namespace korvel_db::dao::artifact
