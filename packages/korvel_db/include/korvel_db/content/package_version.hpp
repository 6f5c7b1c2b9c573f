#pragma once

// The provider-neutral description of one version of a project, as far as
// the release records keep it, and the loader names used in its JSON lists.

#include "korvel_db/codes.hpp"
#include "korvel_db/dao/provider_release.hpp"
#include "korvel_db/time_text.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_db::content {

using dao::artifact::DependencyKind;
using dao::artifact::VersionDependency;

struct VersionFile {
    // Lower-case hexadecimal SHA-1.
    std::string sha1;
    std::string url;
    std::string file_name;
    std::int64_t size = 0;
    bool primary = false;

    bool operator==(VersionFile const&) const = default;
};

struct PackageVersion {
    std::string id;
    std::string project_id;
    std::string name;
    std::string version_number;
    std::vector<std::string> game_versions;
    std::vector<GameLoader> loaders;
    std::vector<VersionFile> files;
    std::vector<VersionDependency> dependencies;
    std::optional<std::string> changelog;
    std::int64_t downloads = 0;
    time_text::UtcTime date_published{};

    bool operator==(PackageVersion const&) const = default;
};

// "minecraft" for Vanilla; "Forge", "NeoForge", "Quilt", "Fabric", "Ornithe".
std::string_view loader_name(GameLoader loader);
// Exactly one of the six names; anything else is none.
std::optional<GameLoader> loader_from_name(std::string_view name);

} // namespace korvel_db::content
