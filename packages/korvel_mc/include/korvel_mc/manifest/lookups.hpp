#pragma once

// Lookups in the loader manifests kept in the metadata bundle.

#include "korvel_mc/error.hpp"

#include <quorvane/api/modded/manifest.hpp>

#include <optional>
#include <string_view>

namespace korvel_mc::manifest {

using quorvane::api::modded::LoaderVersion;
using quorvane::api::modded::Manifest;
using quorvane::api::modded::MetadataInner;

// The loader's manifest in the bundle: Policy for an unsupported loader,
// NotModdedManifest for Vanilla, FetchError when the slot is empty.
McResult<Manifest const*> modded_manifest_for(MetadataInner const& bundle, GameLoader loader);

// True when a concrete entry equals the version, or when the manifest lists
// no concrete game version at all (no entries, or only wildcard entries).
bool lists_game_version(Manifest const& manifest, std::string_view version);

// The entry id with both placeholders replaced by the version equals the version.
bool matches_game_version(std::string_view entry_id, std::string_view version);

struct LoaderChoice {
    bool matched = false;                 // some entry applies to the version
    std::optional<LoaderVersion> build;   // the chosen build
};

// Picks a build: the requested id from the matching entries, else the first
// stable build (or the first build) of the first matching entry that has any.
LoaderChoice loaders_for_game_version(Manifest const& manifest, std::string_view version,
                                      std::optional<std::string_view> requested);

} // namespace korvel_mc::manifest
