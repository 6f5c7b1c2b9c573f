#include "korvel_mc/manifest/lookups.hpp"

namespace korvel_mc::manifest {

using quorvane::api::modded::GAME_VERSION_PLACEHOLDER;
using quorvane::api::modded::LEGACY_GAME_VERSION_PLACEHOLDER;
using quorvane::api::modded::replace_all;

namespace {

bool is_wildcard(std::string_view id)
{
    return id.find(GAME_VERSION_PLACEHOLDER) != std::string_view::npos
        || id.find(LEGACY_GAME_VERSION_PLACEHOLDER) != std::string_view::npos;
}

} // namespace

McResult<Manifest const*> modded_manifest_for(MetadataInner const& bundle, GameLoader loader)
{
    if (auto supported = ensure_supported_game("1.8.9", loader); !supported)
        return std::unexpected(MinecraftError(supported.error()));
    if (loader == GameLoader::Vanilla)
        return std::unexpected(MinecraftError(MinecraftError::NotModdedManifest{loader}));
    auto const& slot = bundle.slot(loader);
    if (!slot)
        return std::unexpected(MinecraftError(MinecraftError::FetchError{}));
    return &*slot;
}

bool lists_game_version(Manifest const& manifest, std::string_view version)
{
    bool no_concrete_entry = true;
    for (auto const& entry : manifest.gameVersions) {
        if (is_wildcard(entry.id))
            continue;
        if (entry.id == version)
            return true;
        no_concrete_entry = false;
    }
    return no_concrete_entry;
}

bool matches_game_version(std::string_view entry_id, std::string_view version)
{
    auto replaced = replace_all(entry_id, LEGACY_GAME_VERSION_PLACEHOLDER, version);
    return replace_all(replaced, GAME_VERSION_PLACEHOLDER, version) == version;
}

LoaderChoice loaders_for_game_version(Manifest const& manifest, std::string_view version,
                                      std::optional<std::string_view> requested)
{
    LoaderChoice choice;
    if (manifest.gameVersions.empty() || !lists_game_version(manifest, version))
        return choice;
    for (auto const& entry : manifest.gameVersions) {
        if (!matches_game_version(entry.id, version))
            continue;
        choice.matched = true;
        if (requested) {
            for (auto const& build : entry.loaders) {
                if (build.id == *requested) {
                    choice.build = build;
                    return choice;
                }
            }
            continue;
        }
        if (entry.loaders.empty())
            continue;
        auto const* chosen = &entry.loaders.front();
        for (auto const& build : entry.loaders) {
            if (build.stable) {
                chosen = &build;
                break;
            }
        }
        choice.build = *chosen;
        return choice;
    }
    return choice;
}

} // namespace korvel_mc::manifest
