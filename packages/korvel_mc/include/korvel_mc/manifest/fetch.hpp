#pragma once

// Fetching the six manifests: the game's version manifest (with its fallback to
// the game's own endpoint) and one loader manifest per loader, from the makers'
// metadata mirror at <API base>/<slug>/v<format>/manifest.json.

#include "korvel_mc/error.hpp"
#include "korvel_mc/http.hpp"

#include <quorvane/api/modded/manifest.hpp>

#include <string>

namespace korvel_mc::manifest {

using korvel_common::Task;
using quorvane::api::minecraft::VersionManifest;
using quorvane::api::modded::Manifest;
using quorvane::api::modded::MetadataInner;

// "minecraft", "forge", "neo", "quilt", "fabric", "ornithe".
std::string_view loader_slug(GameLoader loader);
// 1 for Ornithe, 0 for every other loader.
unsigned manifest_format(GameLoader loader);
// <base>/<slug>/v<format>/manifest.json; the base is used exactly as given.
std::string manifest_url(std::string_view base, GameLoader loader);

Task<McResult<VersionManifest>> fetch_vanilla_manifest(http::HttpClient& client);
Task<McResult<Manifest>> fetch_modded_manifest(http::HttpClient& client, GameLoader loader);

// Fetches all six concurrently; when all have finished, each success replaces
// its slot and each failure leaves its slot as it was.
Task<void> fetch_all_into(MetadataInner& target, http::HttpClient& client);

} // namespace korvel_mc::manifest
