#pragma once

// Turns what a cluster records (a game version id, a loader, an optional
// pinned loader version) into the metadata that install and launch need, from
// the cached manifests, with at most one refetch of all metadata on a miss.

#include "korvel_mc/install/version_info.hpp"
#include "korvel_mc/manifest/service.hpp"

#include <quorvane/time.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel_mc::install {

struct ResolvedGameVersion {
    ManifestVersion entry;
    // Index in the manifest's list; 0 is the newest entry.
    std::size_t position = 0;
    // At least as new as the snapshot 22w16a.
    bool minecraft_updated = false;
};

enum class VersionKind : std::uint8_t { Release, Snapshot, Beta, Alpha };

struct VersionIdEntry {
    std::string id;
    quorvane::UtcDateTime release_time;
    VersionKind kind = VersionKind::Release;
};

using MetadataHttp = std::shared_ptr<http::HttpClient>;

// Only "1.8.9" passes (Policy before any read); a miss costs one refetch, then InvalidVersion.
Task<McResult<ResolvedGameVersion>> resolve_minecraft_version(manifest::MetadataService& store, MetadataHttp http,
                                                              std::string mc_version);
// The loader build to install: none for Vanilla; the pinned one, or the first
// stable (else first) build of the first matching entry.
Task<McResult<std::optional<LoaderVersion>>> get_loader_version(manifest::MetadataService& store, MetadataHttp http,
                                                                std::string mc_version, GameLoader loader,
                                                                std::optional<std::string> loader_version);
Task<McResult<std::vector<LoaderVersion>>> get_loader_versions(manifest::MetadataService& store, MetadataHttp http,
                                                               std::string mc_version, GameLoader loader);
Task<McResult<std::vector<ManifestVersion>>> get_game_versions(manifest::MetadataService& store, MetadataHttp http);
Task<McResult<std::vector<VersionIdEntry>>> get_version_ids(manifest::MetadataService& store, MetadataHttp http);
Task<McResult<std::vector<GameLoader>>> get_loaders_for_version(manifest::MetadataService& store, MetadataHttp http,
                                                                std::string mc_version);

} // namespace korvel_mc::install
