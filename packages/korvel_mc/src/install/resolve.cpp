#include "korvel_mc/install/resolve.hpp"

#include "korvel_mc/manifest/lookups.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/result.hpp>

namespace korvel_mc::install {

namespace {

constexpr std::string_view TARGET = "korvel_mc::install";
using korvel_common::log::Level;
using quorvane::api::minecraft::VersionType;

std::optional<std::size_t> position_of(std::vector<ManifestVersion> const& versions, std::string_view id)
{
    for (std::size_t i = 0; i < versions.size(); ++i) {
        if (versions[i].id == id)
            return i;
    }
    return std::nullopt;
}

ResolvedGameVersion resolved(std::vector<ManifestVersion> const& versions, std::size_t position)
{
    auto marker = position_of(versions, "22w16a");
    bool updated = marker ? position <= *marker : position == 0;
    return ResolvedGameVersion{versions[position], position, updated};
}

VersionKind kind_of(VersionType type)
{
    switch (type) {
    case VersionType::Release:
        return VersionKind::Release;
    case VersionType::Snapshot:
        return VersionKind::Snapshot;
    case VersionType::OldBeta:
        return VersionKind::Beta;
    case VersionType::OldAlpha:
        return VersionKind::Alpha;
    }
    return VersionKind::Release;
}

} // namespace

Task<McResult<ResolvedGameVersion>> resolve_minecraft_version(manifest::MetadataService& store, MetadataHttp http,
                                                              std::string mc_version)
{
    KORVEL_SPAN(Level::Debug, TARGET, "resolve_minecraft_version", {"mc_version", mc_version});
    CO_TRY(ensure_supported_version(mc_version));
    CO_TRY_ASSIGN(manifest, co_await manifest::get_vanilla_or_fetch(store, http));
    if (auto position = position_of(manifest->versions, mc_version))
        co_return resolved(manifest->versions, *position);
    co_await manifest::fetch_all(store, http);
    auto const& refreshed = store.inner().minecraft;
    if (!refreshed)
        co_return std::unexpected(MinecraftError(MinecraftError::FetchError{}));
    if (auto position = position_of(refreshed->versions, mc_version))
        co_return resolved(refreshed->versions, *position);
    co_return std::unexpected(MinecraftError(MinecraftError::InvalidVersion{mc_version}));
}

Task<McResult<std::optional<LoaderVersion>>> get_loader_version(manifest::MetadataService& store, MetadataHttp http,
                                                                std::string mc_version, GameLoader loader,
                                                                std::optional<std::string> loader_version)
{
    KORVEL_SPAN(Level::Debug, TARGET, "get_loader_version", {"mc_version", mc_version},
                {"loader", std::string(quorvane::api::modded::debug_name(loader))},
                {"loader_version", loader_version.value_or("None")});
    CO_TRY(ensure_supported_game(mc_version, loader));
    if (loader == GameLoader::Vanilla)
        co_return std::optional<LoaderVersion>();
    CO_TRY_ASSIGN(manifest, co_await manifest::get_modded_or_fetch(store, http, loader));
    std::optional<std::string_view> pin;
    if (loader_version)
        pin = *loader_version;
    auto choice = manifest::loaders_for_game_version(*manifest, mc_version, pin);
    if (choice.build)
        co_return std::move(choice.build);
    if (choice.matched && !pin)
        co_return std::unexpected(MinecraftError(MinecraftError::NoMatchingLoader{}));
    co_await manifest::fetch_all(store, http);
    CO_TRY_ASSIGN(refreshed, manifest::modded_manifest_for(store.inner(), loader));
    choice = manifest::loaders_for_game_version(*refreshed, mc_version, pin);
    if (choice.build)
        co_return std::move(choice.build);
    if (!choice.matched)
        co_return std::unexpected(MinecraftError(MinecraftError::NoMatchingVersion{loader, mc_version}));
    if (pin)
        co_return std::unexpected(MinecraftError(MinecraftError::RequestedLoaderVersionNotFound{*loader_version}));
    co_return std::unexpected(MinecraftError(MinecraftError::NoMatchingLoader{}));
}

Task<McResult<std::vector<LoaderVersion>>> get_loader_versions(manifest::MetadataService& store, MetadataHttp http,
                                                               std::string mc_version, GameLoader loader)
{
    KORVEL_SPAN(Level::Debug, TARGET, "get_loader_versions", {"mc_version", mc_version},
                {"loader", std::string(quorvane::api::modded::debug_name(loader))});
    CO_TRY(ensure_supported_game(mc_version, loader));
    if (loader == GameLoader::Vanilla)
        co_return std::vector<LoaderVersion>();
    CO_TRY_ASSIGN(manifest, co_await manifest::get_modded_or_fetch(store, http, loader));
    if (!manifest::lists_game_version(*manifest, mc_version))
        co_return std::vector<LoaderVersion>();
    for (auto const& entry : manifest->gameVersions) {
        if (manifest::matches_game_version(entry.id, mc_version) && !entry.loaders.empty())
            co_return entry.loaders;
    }
    co_return std::vector<LoaderVersion>();
}

Task<McResult<std::vector<ManifestVersion>>> get_game_versions(manifest::MetadataService& store, MetadataHttp http)
{
    KORVEL_SPAN(Level::Debug, TARGET, "get_game_versions");
    CO_TRY_ASSIGN(manifest, co_await manifest::get_vanilla_or_fetch(store, http));
    co_return manifest->versions;
}

Task<McResult<std::vector<VersionIdEntry>>> get_version_ids(manifest::MetadataService& store, MetadataHttp http)
{
    KORVEL_SPAN(Level::Debug, TARGET, "get_version_ids");
    CO_TRY_ASSIGN(versions, co_await get_game_versions(store, http));
    std::vector<VersionIdEntry> ids;
    ids.reserve(versions.size());
    for (auto const& version : versions)
        ids.push_back(VersionIdEntry{version.id, version.releaseTime, kind_of(version.type)});
    co_return ids;
}

Task<McResult<std::vector<GameLoader>>> get_loaders_for_version(manifest::MetadataService& store, MetadataHttp http,
                                                                std::string mc_version)
{
    KORVEL_SPAN(Level::Debug, TARGET, "get_loaders_for_version", {"mc_version", mc_version});
    co_return co_await manifest::get_loaders_for_version(store, std::move(http), std::move(mc_version));
}

} // namespace korvel_mc::install
