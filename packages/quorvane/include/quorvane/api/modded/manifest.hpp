#pragma once

// The loader documents: the manifest of one loader (which loader versions
// exist per game version), the loader's partial version document, and the
// metadata bundle that keeps the six manifests.

#include "quorvane/api/minecraft/version_info.hpp"
#include "quorvane/api/modded/game_loader.hpp"
#include "quorvane/api/modded/parse_date.hpp"
#include "quorvane/api/modded/processor.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::api::modded {

// The placeholders that stand for the game version id in loader documents.
inline constexpr std::string_view GAME_VERSION_PLACEHOLDER = "${quorvane.gameVersion}";
inline constexpr std::string_view LEGACY_GAME_VERSION_PLACEHOLDER = "${brellmote.gameVersion}";

struct LoaderVersion {
    std::string id;
    std::string url; // address of this loader version's partial version document
    bool stable = false;
    Extra extra;
    bool operator==(LoaderVersion const&) const = default;
};

// One game-version entry of a loader manifest; an id holding a placeholder
// stands for every game version.
struct Version {
    std::string id;
    bool stable = false; // carried as read
    std::vector<LoaderVersion> loaders;
    Extra extra;
    bool operator==(Version const&) const = default;
};

struct Manifest {
    std::vector<Version> gameVersions;
    Extra extra;
    bool operator==(Manifest const&) const = default;
};

inline constexpr std::string_view MANIFEST_TYPE_NAME = "quorvane::api::modded::Manifest";

struct PartialVersionInfo {
    std::string id;
    std::string inheritsFrom;
    UtcDateTime releaseTime;
    UtcDateTime time;
    std::optional<std::string> mainClass;
    std::optional<std::string> minecraftArguments;
    std::optional<minecraft::Arguments> arguments;
    std::optional<minecraft::JavaVersion> javaVersion;
    std::vector<minecraft::Library> libraries;
    minecraft::VersionType type = minecraft::VersionType::Release;
    std::optional<std::map<std::string, SidedDataEntry>> data;
    std::optional<std::vector<Processor>> processors;
    Extra extra;
    bool operator==(PartialVersionInfo const&) const = default;
};

// The game's version manifest and one loader manifest per loader; an empty
// slot is a manifest that no fetch has brought yet.
struct MetadataInner {
    std::optional<minecraft::VersionManifest> minecraft;
    std::optional<Manifest> forge;
    std::optional<Manifest> neo;
    std::optional<Manifest> fabric;
    std::optional<Manifest> quilt;
    std::optional<Manifest> ornithe;

    // Every filled slot of `incoming` replaces the slot here; empty slots change nothing.
    void merge(MetadataInner incoming);
    // The slot of a loader other than Vanilla.
    std::optional<Manifest>& slot(GameLoader loader);
    std::optional<Manifest> const& slot(GameLoader loader) const;
    bool all_empty() const;
    std::size_t filled_count() const;
    bool operator==(MetadataInner const&) const = default;
};

Manifest read_manifest(json::Value const& value);
nlohmann::ordered_json to_json(Manifest const& manifest);

json::Decoded<Manifest> decode_manifest(std::string_view bytes);
std::string encode_manifest(Manifest const& manifest);
json::Decoded<PartialVersionInfo> decode_partial_version_info(std::string_view bytes);
// Loader documents are not stored by the launcher; this writer serves tools and round-trip checks.
std::string encode_partial_version_info(PartialVersionInfo const& info);
json::Decoded<MetadataInner> decode_metadata(std::string_view bytes);
std::string encode_metadata(MetadataInner const& metadata);

// The loader's document merged over the game's: the loader's libraries first,
// then the game's without those the loader replaces; arguments appended
// per kind; the loader's main class, arguments text, processors, data and Java
// requirement win. "${quorvane.gameVersion}" in the id and in library names
// becomes the game's id.
minecraft::VersionInfo merge_partial_version(PartialVersionInfo partial, minecraft::VersionInfo game);

// Every occurrence of `placeholder` replaced by `value`.
std::string replace_all(std::string_view text, std::string_view placeholder, std::string_view value);

} // namespace quorvane::api::modded
