#include "korvel_mc/install/resolve.hpp"

#include "fakes.hpp"
#include "korvel_mc/manifest/fetch.hpp"

#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace korvel_mc::testing {
namespace {

namespace mc = quorvane::api::minecraft;
namespace modded = quorvane::api::modded;
using install::VersionKind;
using modded::LoaderVersion;
using modded::Manifest;
using modded::MetadataInner;

constexpr char const* BASE = "https://meta.test";
constexpr char const* FALLBACK = "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";
std::string const QUORVANE_WILDCARD(modded::GAME_VERSION_PLACEHOLDER);
std::string const BRELLMOTE_WILDCARD(modded::LEGACY_GAME_VERSION_PLACEHOLDER);
GameLoader const MODDED[] = {GameLoader::Forge, GameLoader::NeoForge, GameLoader::Fabric, GameLoader::Quilt,
                             GameLoader::Ornithe};

std::string policy_text(std::string_view version, std::string_view loader)
{
    return fmt::format("Brindlecourt supports Minecraft 1.8.9 only (requested {}, loader {}). Import a compatible "
                       "vanilla or Forge 1.8.9 instance instead.",
                       version, loader);
}

mc::VersionManifest real_version_manifest()
{
    auto text = korvel_testing::read_text(std::filesystem::path(KORVEL_FIXTURES_DIR) / "game-metadata"
                                          / "version_manifest_v2.json");
    auto decoded = mc::decode_version_manifest(text);
    EXPECT_TRUE(decoded.has_value());
    return decoded ? std::move(*decoded) : mc::VersionManifest{};
}

// A version manifest listing the ids in the given order; each url names its id and list index,
// so a test can tell which of two equal ids was taken.
mc::VersionManifest game_list(std::vector<std::string> const& ids)
{
    mc::VersionManifest manifest;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        mc::Version version;
        version.id = ids[i];
        version.url = fmt::format("https://meta.test/versions/{}/{}.json", i, ids[i]);
        version.releaseTime = quorvane::UtcDateTime::from_civil(2015, 12, 3);
        version.time = version.releaseTime;
        manifest.versions.push_back(std::move(version));
    }
    return manifest;
}

LoaderVersion build(std::string id, bool stable = false)
{
    LoaderVersion version;
    version.url = fmt::format("https://meta.test/forge/{}.json", id);
    version.id = std::move(id);
    version.stable = stable;
    return version;
}

modded::Version entry(std::string id, std::vector<LoaderVersion> loaders)
{
    modded::Version version;
    version.id = std::move(id);
    version.loaders = std::move(loaders);
    return version;
}

Manifest forge_manifest(std::vector<modded::Version> entries)
{
    Manifest manifest;
    manifest.gameVersions = std::move(entries);
    return manifest;
}

// Every slot filled, so that opening the store fetches nothing; the loaders
// other than Forge have empty manifests.
MetadataInner bundle_of(mc::VersionManifest game, Manifest forge = {})
{
    MetadataInner bundle;
    bundle.minecraft = std::move(game);
    for (auto loader : MODDED)
        bundle.slot(loader) = Manifest{};
    bundle.forge = std::move(forge);
    return bundle;
}

std::vector<std::string> sorted(std::vector<std::string> urls)
{
    std::ranges::sort(urls);
    return urls;
}

// The requests of one refetch of all metadata from the mirror.
std::vector<std::string> one_refetch()
{
    std::vector<std::string> urls{manifest::manifest_url(BASE, GameLoader::Vanilla)};
    for (auto loader : MODDED)
        urls.push_back(manifest::manifest_url(BASE, loader));
    return sorted(std::move(urls));
}

// A store backed by a cache file in a temporary data folder, with no
// connectivity status (so no background refresh), over a scripted HTTP fake.
class ResolveTest : public korvel_testing::RuntimeTest {
protected:
    ResolveTest() { std::filesystem::create_directories(dir.path() / "caches"); }

    // Writes the cache the next store starts from and makes the mirror serve the same bundle.
    manifest::MetadataService store_with(MetadataInner const& cached)
    {
        korvel_testing::write_text(dir.path() / "caches" / "metadata.json", modded::encode_metadata(cached));
        serve(cached);
        http->clear_requests();
        return empty_store();
    }

    manifest::MetadataService empty_store()
    {
        return manifest::MetadataService(manifest::MetadataServiceOptions{
            .caches_dir = [this]() -> std::optional<std::filesystem::path> {
                if (!data_folder_known)
                    return std::nullopt;
                return dir.path() / "caches";
            },
            .connectivity = nullptr,
        });
    }

    // What a refetch brings; an empty slot answers 503 (the game manifest on its fallback too).
    void serve(MetadataInner const& bundle)
    {
        auto vanilla = manifest::manifest_url(BASE, GameLoader::Vanilla);
        if (bundle.minecraft)
            http->reply(vanilla, 200, mc::encode_version_manifest(*bundle.minecraft));
        else
            http->reply(vanilla, 503, "down");
        http->reply(FALLBACK, 503, "down");
        for (auto loader : MODDED) {
            if (auto const& slot = bundle.slot(loader))
                http->reply(manifest::manifest_url(BASE, loader), 200, modded::encode_manifest(*slot));
            else
                http->reply(manifest::manifest_url(BASE, loader), 503, "down");
        }
    }

    korvel_testing::TempDir dir;
    std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
    bool data_folder_known = true;
};

TEST_F(ResolveTest, UnsupportedGameIsRefusedWithBothNamesBeforeAnyMetadataIsRead)
{
    // resolve_minecraft_version accepts the five bytes "1.8.9" only and names Vanilla.
    std::string const refused[] = {"1.8.9 ", " 1.8.9", "1.8", "", "1.8.10", "1.8.9-11.15.1.1902", std::string("1.8.9\0", 6)};
    for (auto const& version : refused) {
        SCOPED_TRACE(korvel_common::debug_quote(version));
        auto store = empty_store();
        auto resolved = run(install::resolve_minecraft_version(store, http, version));
        ASSERT_FALSE(resolved);
        EXPECT_TRUE(resolved.error().is<MinecraftError::Policy>());
        EXPECT_EQ(resolved.error().display(), policy_text(version, "Vanilla"));
        EXPECT_FALSE(store.initialized());
    }

    // The loader-version queries apply the supported-game check to both values.
    struct Case {
        char const* name;
        char const* version;
        GameLoader loader;
        char const* shown_loader;
    };
    Case const cases[] = {
        {"Fabric on 1.8.9", "1.8.9", GameLoader::Fabric, "Fabric"},
        {"Ornithe shows as Fabric", "1.8.9", GameLoader::Ornithe, "Fabric"},
        {"NeoForge on 1.8.9", "1.8.9", GameLoader::NeoForge, "NeoForge"},
        {"Quilt on 1.8.9", "1.8.9", GameLoader::Quilt, "Quilt"},
        {"Forge on another version", "1.8.8", GameLoader::Forge, "Forge"},
        {"Vanilla on another version", "1.12.2", GameLoader::Vanilla, "Vanilla"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = empty_store();
        auto pinned = run(install::get_loader_version(store, http, c.version, c.loader, std::string("11.15.1.1902")));
        ASSERT_FALSE(pinned);
        EXPECT_TRUE(pinned.error().is<MinecraftError::Policy>());
        EXPECT_EQ(pinned.error().display(), policy_text(c.version, c.shown_loader));
        auto unpinned = run(install::get_loader_version(store, http, c.version, c.loader, std::nullopt));
        ASSERT_FALSE(unpinned);
        EXPECT_EQ(unpinned.error().display(), policy_text(c.version, c.shown_loader));
        auto list = run(install::get_loader_versions(store, http, c.version, c.loader));
        ASSERT_FALSE(list);
        EXPECT_EQ(list.error().display(), policy_text(c.version, c.shown_loader));
        EXPECT_FALSE(store.initialized());
    }
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(ResolveTest, RealManifestResolvesOneEightNineBehindTwentyTwoWeekSixteenA)
{
    auto store = store_with(bundle_of(real_version_manifest()));
    auto resolved = run(install::resolve_minecraft_version(store, http, "1.8.9"));
    ASSERT_TRUE(resolved) << resolved.error().display();
    EXPECT_EQ(resolved->entry.id, "1.8.9");
    EXPECT_EQ(resolved->entry.type, mc::VersionType::Release);
    EXPECT_EQ(resolved->entry.sha1, "d546f1707a3f2b7d034eece5ea2e311eda875787");
    EXPECT_EQ(resolved->entry.url,
              "https://piston-meta.mojang.com/v1/packages/d546f1707a3f2b7d034eece5ea2e311eda875787/1.8.9.json");
    EXPECT_EQ(resolved->entry.releaseTime, quorvane::UtcDateTime::from_civil(2015, 12, 3, 9, 24, 39));
    EXPECT_EQ(resolved->position, 641U);
    EXPECT_FALSE(resolved->minecraft_updated);
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(ResolveTest, MinecraftUpdatedComparesWithTheFirstExactTwentyTwoWeekSixteenA)
{
    struct Case {
        char const* name;
        std::vector<std::string> ids;
        std::size_t position;
        bool updated;
    };
    Case const cases[] = {
        {"marker just before", {"1.9", "22w16a", "1.8.9"}, 2, false},
        {"marker after, not first", {"1.9", "1.8.9", "22w16a"}, 1, true},
        {"first entry without marker", {"1.8.9", "1.8.8"}, 0, true},
        {"later entry without marker", {"1.9", "1.8.9"}, 1, false},
        {"marker spelled in capitals is no marker", {"1.9", "1.8.9", "22W16A"}, 1, false},
        {"the first marker counts", {"22w16a", "1.8.9", "22w16a"}, 1, false},
        {"the first of two equal ids is taken", {"1.8.9", "22w16a", "1.8.9"}, 0, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = store_with(bundle_of(game_list(c.ids)));
        auto resolved = run(install::resolve_minecraft_version(store, http, "1.8.9"));
        ASSERT_TRUE(resolved) << resolved.error().display();
        EXPECT_EQ(resolved->position, c.position);
        EXPECT_EQ(resolved->entry.url, fmt::format("https://meta.test/versions/{}/1.8.9.json", c.position));
        EXPECT_EQ(resolved->minecraft_updated, c.updated);
        EXPECT_TRUE(http->requests().empty());
    }
}

TEST_F(ResolveTest, GameVersionMissingFromTheCacheCostsExactlyOneRefetch)
{
    {
        SCOPED_TRACE("published by the refetch; the flag is computed on the refreshed list");
        auto store = store_with(bundle_of(game_list({"1.9", "22w16a"})));
        serve(bundle_of(game_list({"1.9", "1.8.9", "22w16a"})));
        auto resolved = run(install::resolve_minecraft_version(store, http, "1.8.9"));
        ASSERT_TRUE(resolved) << resolved.error().display();
        EXPECT_EQ(resolved->entry.id, "1.8.9");
        EXPECT_EQ(resolved->position, 1U);
        EXPECT_TRUE(resolved->minecraft_updated);
        EXPECT_EQ(sorted(http->requests()), one_refetch());
    }
    {
        SCOPED_TRACE("absent both times");
        auto store = store_with(bundle_of(game_list({"1.9", "1.8.8"})));
        auto resolved = run(install::resolve_minecraft_version(store, http, "1.8.9"));
        ASSERT_FALSE(resolved);
        EXPECT_TRUE(resolved.error().is<MinecraftError::InvalidVersion>());
        EXPECT_EQ(resolved.error().display(), "invalid game version 1.8.9");
        EXPECT_EQ(sorted(http->requests()), one_refetch());
    }
    {
        SCOPED_TRACE("a failed refetch keeps the cached manifest, so the version is still invalid");
        auto store = store_with(bundle_of(game_list({"1.9"})));
        serve(MetadataInner{});
        auto resolved = run(install::resolve_minecraft_version(store, http, "1.8.9"));
        ASSERT_FALSE(resolved);
        EXPECT_EQ(resolved.error().display(), "invalid game version 1.8.9");
        auto expected = one_refetch();
        expected.push_back(FALLBACK);
        EXPECT_EQ(sorted(http->requests()), sorted(expected));
    }
}

TEST_F(ResolveTest, StoreFailuresPassThroughUnchanged)
{
    {
        SCOPED_TRACE("nothing cached and every fetch fails");
        serve(MetadataInner{});
        auto store = empty_store();
        auto resolved = run(install::resolve_minecraft_version(store, http, "1.8.9"));
        ASSERT_FALSE(resolved);
        EXPECT_TRUE(resolved.error().is<MinecraftError::FetchError>());
        EXPECT_EQ(resolved.error().display(), "failed to fetch metadata");
        auto versions = run(install::get_game_versions(store, http));
        ASSERT_FALSE(versions);
        EXPECT_EQ(versions.error().display(), "failed to fetch metadata");
        auto ids = run(install::get_version_ids(store, http));
        ASSERT_FALSE(ids);
        EXPECT_EQ(ids.error().display(), "failed to fetch metadata");
        auto loader = run(install::get_loader_version(store, http, "1.8.9", GameLoader::Forge, std::nullopt));
        ASSERT_FALSE(loader);
        EXPECT_EQ(loader.error().display(), "failed to fetch metadata");
        auto list = run(install::get_loader_versions(store, http, "1.8.9", GameLoader::Forge));
        ASSERT_FALSE(list);
        EXPECT_EQ(list.error().display(), "failed to fetch metadata");
    }
    {
        SCOPED_TRACE("the data folder cannot be resolved");
        data_folder_known = false;
        http->clear_requests();
        auto store = empty_store();
        auto resolved = run(install::resolve_minecraft_version(store, http, "1.8.9"));
        ASSERT_FALSE(resolved);
        EXPECT_TRUE(resolved.error().is<MinecraftError::Paths>());
        EXPECT_EQ(resolved.error().display(), "Could not resolve launcher data directory");
        auto loader = run(install::get_loader_version(store, http, "1.8.9", GameLoader::Forge, std::string("x")));
        ASSERT_FALSE(loader);
        EXPECT_EQ(loader.error().display(), "Could not resolve launcher data directory");
        EXPECT_TRUE(http->requests().empty());
    }
}

TEST_F(ResolveTest, VanillaHasNoLoaderVersionAndReadsNoLoaderManifest)
{
    for (auto pin : {std::optional<std::string>(), std::optional<std::string>("11.15.1.1902")}) {
        SCOPED_TRACE(pin.value_or("no pin"));
        auto store = empty_store();
        auto version = run(install::get_loader_version(store, http, "1.8.9", GameLoader::Vanilla, pin));
        ASSERT_TRUE(version) << version.error().display();
        EXPECT_FALSE(version->has_value());
        auto list = run(install::get_loader_versions(store, http, "1.8.9", GameLoader::Vanilla));
        ASSERT_TRUE(list) << list.error().display();
        EXPECT_TRUE(list->empty());
        EXPECT_FALSE(store.initialized());
    }
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(ResolveTest, LoaderVersionFollowsEntryOrderWildcardsAndPins)
{
    struct Case {
        char const* name;
        std::vector<modded::Version> entries;
        std::optional<std::string> pin;
        // The chosen build, or empty when the error below is expected.
        std::string chosen;
        std::string error;
        bool refetched;
    };
    auto const q = QUORVANE_WILDCARD;
    auto const b = BRELLMOTE_WILDCARD;
    Case const cases[] = {
        {"only the second of three is stable", {entry("1.8.9", {build("a"), build("b", true), build("c")})}, {}, "b",
         "", false},
        {"none stable takes the first", {entry("1.8.9", {build("a"), build("b"), build("c")})}, {}, "a", "", false},
        {"quorvane wildcard stands for every version", {entry(q, {build("w")})}, {}, "w", "", false},
        {"brellmote wildcard stands for every version", {entry(b, {build("w")})}, {}, "w", "", false},
        {"a wildcard earlier in the list wins", {entry(q, {build("w")}), entry("1.8.9", {build("c", true)})}, {}, "w",
         "", false},
        {"an empty concrete entry falls through to a later wildcard", {entry("1.8.9", {}), entry(b, {build("w")})}, {},
         "w", "", false},
        {"an empty concrete entry alone", {entry("1.8.9", {})}, {}, "", "no matching loader found", false},
        {"other concrete entries hide the wildcard", {entry("1.8.8", {build("a")}), entry(q, {build("w")})}, {}, "",
         "Forge has no build for Minecraft 1.8.9", true},
        {"an empty game-version list matches nothing", {}, {}, "", "Forge has no build for Minecraft 1.8.9", true},
        {"concrete ids compare byte for byte", {entry("1.8.9 ", {build("a")}), entry("1.8.90", {build("b")})}, {}, "",
         "Forge has no build for Minecraft 1.8.9", true},
        {"a pin picks an unstable build", {entry("1.8.9", {build("a", true), build("b")})}, "b", "b", "", false},
        {"a pin is searched in later matching entries", {entry("1.8.9", {build("a", true)}), entry(q, {build("p")})},
         "p", "p", "", false},
        {"a pin missing from every matching entry", {entry("1.8.9", {build("11.15.1.1902", true)}), entry(q, {})},
         "11.15.1.9999", "", "requested loader version '11.15.1.9999' was not found", true},
        {"a pin compares exactly", {entry("1.8.9", {build("11.15.1.1902-1.8.9")})}, "11.15.1.1902", "",
         "requested loader version '11.15.1.1902' was not found", true},
        {"a pin listed only under an unlisted game version", {entry("1.8.8", {build("p")})}, "p", "",
         "Forge has no build for Minecraft 1.8.9", true},
        {"a pin with an empty game-version list", {}, "p", "", "Forge has no build for Minecraft 1.8.9", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = store_with(bundle_of(game_list({"1.8.9"}), forge_manifest(c.entries)));
        auto version = run(install::get_loader_version(store, http, "1.8.9", GameLoader::Forge, c.pin));
        if (c.chosen.empty()) {
            ASSERT_FALSE(version);
            EXPECT_EQ(version.error().display(), c.error);
        } else {
            ASSERT_TRUE(version) << version.error().display();
            ASSERT_TRUE(version->has_value());
            EXPECT_EQ(**version, build(c.chosen, (*version)->stable));
        }
        EXPECT_EQ(sorted(http->requests()), c.refetched ? one_refetch() : std::vector<std::string>{});
    }
}

TEST_F(ResolveTest, LoaderVersionPublishedByTheRefetchIsFound)
{
    {
        SCOPED_TRACE("a pin released since the cache was written");
        auto store = store_with(bundle_of(game_list({"1.8.9"}), forge_manifest({entry("1.8.9", {build("old", true)})})));
        serve(bundle_of(game_list({"1.8.9"}),
                        forge_manifest({entry("1.8.9", {build("new"), build("old", true)})})));
        auto version = run(install::get_loader_version(store, http, "1.8.9", GameLoader::Forge, std::string("new")));
        ASSERT_TRUE(version) << version.error().display();
        EXPECT_EQ(version->value().id, "new");
        EXPECT_EQ(sorted(http->requests()), one_refetch());
    }
    {
        SCOPED_TRACE("a game version the cached loader manifest did not list yet");
        auto store = store_with(bundle_of(game_list({"1.8.9"}), forge_manifest({entry("1.8.8", {build("a", true)})})));
        serve(bundle_of(game_list({"1.8.9"}), forge_manifest({entry("1.8.9", {build("b"), build("c", true)})})));
        auto version = run(install::get_loader_version(store, http, "1.8.9", GameLoader::Forge, std::nullopt));
        ASSERT_TRUE(version) << version.error().display();
        EXPECT_EQ(version->value().id, "c");
        EXPECT_EQ(sorted(http->requests()), one_refetch());
    }
}

TEST_F(ResolveTest, LoaderVersionsListTheFirstNonEmptyMatchingEntryWithoutRefetch)
{
    struct Case {
        char const* name;
        std::vector<modded::Version> entries;
        std::vector<std::string> ids;
    };
    auto const q = QUORVANE_WILDCARD;
    auto const b = BRELLMOTE_WILDCARD;
    Case const cases[] = {
        {"the listed entry in manifest order", {entry("1.8.9", {build("a"), build("b", true), build("c")})},
         {"a", "b", "c"}},
        {"an unlisted version gives an empty list", {entry("1.8.8", {build("a")}), entry(q, {build("w")})}, {}},
        {"only wildcards match every version", {entry(q, {build("w1"), build("w2")})}, {"w1", "w2"}},
        {"an empty concrete entry falls through", {entry("1.8.9", {}), entry(b, {build("w")})}, {"w"}},
        {"lists of two matching entries are not merged", {entry("1.8.9", {build("a")}), entry(q, {build("w")})}, {"a"}},
        {"an empty game-version list", {}, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = store_with(bundle_of(game_list({"1.8.9"}), forge_manifest(c.entries)));
        auto list = run(install::get_loader_versions(store, http, "1.8.9", GameLoader::Forge));
        ASSERT_TRUE(list) << list.error().display();
        std::vector<std::string> ids;
        for (auto const& version : *list)
            ids.push_back(version.id);
        EXPECT_EQ(ids, c.ids);
        EXPECT_TRUE(http->requests().empty());
    }
}

TEST_F(ResolveTest, GameVersionsAndIdsCoverTheWholeManifestInOrder)
{
    static_assert(std::to_underlying(VersionKind::Release) == 0 && std::to_underlying(VersionKind::Snapshot) == 1
                  && std::to_underlying(VersionKind::Beta) == 2 && std::to_underlying(VersionKind::Alpha) == 3);
    auto const manifest = real_version_manifest();
    auto store = store_with(bundle_of(manifest));

    auto versions = run(install::get_game_versions(store, http));
    ASSERT_TRUE(versions) << versions.error().display();
    EXPECT_EQ(*versions, manifest.versions);

    auto ids = run(install::get_version_ids(store, http));
    ASSERT_TRUE(ids) << ids.error().display();
    ASSERT_EQ(ids->size(), manifest.versions.size());
    for (std::size_t i = 0; i < ids->size(); ++i) {
        ASSERT_EQ((*ids)[i].id, manifest.versions[i].id);
        ASSERT_EQ((*ids)[i].release_time, manifest.versions[i].releaseTime);
    }
    struct Case {
        char const* id;
        VersionKind kind;
    };
    Case const kinds[] = {{"1.8.9", VersionKind::Release},
                          {"22w16a", VersionKind::Snapshot},
                          {"b1.8.1", VersionKind::Beta},
                          {"a1.2.6", VersionKind::Alpha}};
    for (auto const& c : kinds) {
        SCOPED_TRACE(c.id);
        auto found = std::ranges::find(*ids, std::string(c.id), &install::VersionIdEntry::id);
        ASSERT_NE(found, ids->end());
        EXPECT_EQ(found->kind, c.kind);
    }
    auto alpha = std::ranges::find(*ids, std::string("a1.2.6"), &install::VersionIdEntry::id);
    EXPECT_EQ(alpha->release_time, quorvane::UtcDateTime::from_civil(2010, 12, 2, 22));
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(ResolveTest, LoadersForVersionNameForgeOnlyWhenItListsTheVersion)
{
    {
        auto store = store_with(bundle_of(game_list({"1.8.9"}), forge_manifest({entry("1.8.9", {build("a")})})));
        auto loaders = run(install::get_loaders_for_version(store, http, "1.8.9"));
        ASSERT_TRUE(loaders) << loaders.error().display();
        EXPECT_EQ(*loaders, std::vector<GameLoader>{GameLoader::Forge});
    }
    {
        auto store = store_with(bundle_of(game_list({"1.8.9"}), forge_manifest({entry("1.8.8", {build("a")})})));
        auto loaders = run(install::get_loaders_for_version(store, http, "1.8.9"));
        ASSERT_TRUE(loaders) << loaders.error().display();
        EXPECT_TRUE(loaders->empty());
        auto refused = run(install::get_loaders_for_version(store, http, "1.8.8"));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().display(), policy_text("1.8.8", "Vanilla"));
    }
    EXPECT_TRUE(http->requests().empty());
}

} // namespace
} // namespace korvel_mc::testing
