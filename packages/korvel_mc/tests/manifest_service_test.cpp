#include "korvel_mc/manifest/service.hpp"

#include "fakes.hpp"
#include "korvel_mc/manifest/fetch.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

using namespace korvel_mc;
using namespace korvel_mc::manifest;
using korvel_mc::testing::FakeConnectivity;
using korvel_mc::testing::FakeHttp;
using korvel_testing::read_text;
using korvel_testing::TempDir;
using korvel_testing::write_text;

namespace {

std::string read_fixture(std::string const& relative)
{
    std::ifstream in(std::filesystem::path(KORVEL_FIXTURES_DIR) / relative, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

constexpr char const* BASE = "https://meta.test";
constexpr char const* FALLBACK = "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";

std::string url_of(GameLoader loader) { return manifest_url(BASE, loader); }

std::string loader_manifest(std::string_view game_version, std::string_view build)
{
    return fmt::format(R"({{"gameVersions":[{{"id":"{}","stable":true,"loaders":[{{"id":"{}","url":"https://meta.test/forge/{}.json","stable":true}}]}}]}})",
                       game_version, build, build);
}

std::vector<GameLoader> const LOADERS = {GameLoader::Forge, GameLoader::NeoForge, GameLoader::Fabric, GameLoader::Quilt,
                                         GameLoader::Ornithe};

class ManifestServiceTest : public korvel_testing::RuntimeTest {
public:
    ManifestServiceTest()
    {
        http = std::make_shared<FakeHttp>();
        connectivity = std::make_shared<FakeConnectivity>(false);
        cache_path = dir / "caches" / "metadata.json";
        std::filesystem::create_directories(dir / "caches");
        vanilla_text = read_fixture("game-metadata/version_manifest_v2.json");
    }

    // Every manifest answers on the mirror.
    void serve_all(std::string_view forge_build = "11.15.1.2318")
    {
        http->reply(url_of(GameLoader::Vanilla), 200, vanilla_text);
        for (auto loader : LOADERS)
            http->reply(url_of(loader), 200, loader_manifest("1.8.9", forge_build));
    }

    MetadataService make_service()
    {
        return MetadataService(MetadataServiceOptions{
            .caches_dir = [this]() -> std::optional<std::filesystem::path> {
                ++caches_dir_calls;
                if (!data_folder_known)
                    return std::nullopt;
                return cache_path.parent_path();
            },
            .connectivity = connectivity,
        });
    }

    // A cache file with the given slots filled from the fixtures, the rest null.
    void write_cache(bool with_vanilla, std::vector<GameLoader> const& loaders)
    {
        quorvane::api::modded::MetadataInner bundle;
        if (with_vanilla)
            bundle.minecraft = *quorvane::api::minecraft::decode_version_manifest(vanilla_text);
        for (auto loader : loaders)
            bundle.slot(loader) = *quorvane::api::modded::decode_manifest(loader_manifest("1.8.9", "cached"));
        write_text(cache_path, quorvane::api::modded::encode_metadata(bundle));
    }

    // Waits (up to a second) for the background refresh to deliver or end.
    void wait_for(std::function<bool()> condition)
    {
        for (int i = 0; i < 10000 && !condition(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(condition());
    }

    TempDir dir;
    std::filesystem::path cache_path;
    std::shared_ptr<FakeHttp> http;
    std::shared_ptr<FakeConnectivity> connectivity;
    std::string vanilla_text;
    bool data_folder_known = true;
    int caches_dir_calls = 0;
};

} // namespace

TEST_F(ManifestServiceTest, CacheStatesDecideRequestsWritesAndRefresh)
{
    struct Case {
        char const* name;
        std::function<void(ManifestServiceTest&)> prepare;
        std::vector<std::string> requests; // in any order
        bool file_written;
        bool warning;
        bool refresh_started;
    };
    std::vector<std::string> all_six = {url_of(GameLoader::Vanilla), url_of(GameLoader::Forge),
                                        url_of(GameLoader::NeoForge), url_of(GameLoader::Fabric),
                                        url_of(GameLoader::Quilt),   url_of(GameLoader::Ornithe)};
    Case const cases[] = {
        {"no cache file", [](ManifestServiceTest&) {}, all_six, true, false, false},
        {"damaged cache file", [](ManifestServiceTest& t) { write_text(t.cache_path, "{not json"); }, all_six, true,
         true, false},
        {"forge missing from cache",
         [](ManifestServiceTest& t) {
             t.write_cache(true, {GameLoader::NeoForge, GameLoader::Fabric, GameLoader::Quilt, GameLoader::Ornithe});
         },
         {url_of(GameLoader::Forge)}, true, false, true},
        {"complete cache", [](ManifestServiceTest& t) { t.write_cache(true, LOADERS); }, {}, false, false, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(cache_path);
        http->clear_requests();
        serve_all();
        c.prepare(*this);
        auto before = std::filesystem::exists(cache_path) ? read_text(cache_path) : std::string();
        korvel_testing::LogCapture logs("warn");

        auto service = make_service();
        auto forge = run(get_modded_or_fetch(service, http, GameLoader::Forge));
        ASSERT_TRUE(forge) << forge.error().display();

        auto requests = http->requests();
        std::ranges::sort(requests);
        auto expected = c.requests;
        std::ranges::sort(expected);
        EXPECT_EQ(requests, expected);
        auto after = read_text(cache_path);
        EXPECT_EQ(after != before, c.file_written);
        EXPECT_EQ(logs.contains("cached metadata manifest is unusable, refetching:"), c.warning);
        EXPECT_EQ(service.refresh_pending(), c.refresh_started);
        EXPECT_TRUE(quorvane::api::modded::decode_metadata(after)->forge);
    }
}

TEST_F(ManifestServiceTest, OfflineFirstRunWritesSixNullsAndStartsNoRefresh)
{
    http->fail(url_of(GameLoader::Vanilla));
    http->fail(FALLBACK);
    for (auto loader : LOADERS)
        http->fail(url_of(loader));
    auto service = make_service();
    auto forge = run(get_modded_or_fetch(service, http, GameLoader::Forge));
    ASSERT_FALSE(forge);
    EXPECT_EQ(forge.error().display(), "failed to fetch metadata");
    EXPECT_EQ(read_text(cache_path),
              R"({"minecraft":null,"forge":null,"neo":null,"fabric":null,"quilt":null,"ornithe":null})");
    EXPECT_TRUE(service.initialized());
    EXPECT_FALSE(service.refresh_pending());
    EXPECT_EQ(connectivity->subscribers(), 0);
}

TEST_F(ManifestServiceTest, OfflineWithCompleteCacheAnswersFromItAndRefreshesWhenOnline)
{
    write_cache(true, LOADERS);
    serve_all("11.15.1.9999");
    auto service = make_service();

    auto loaders = run(get_loaders_for_version(service, http, "1.8.9"));
    ASSERT_TRUE(loaders);
    EXPECT_EQ(*loaders, std::vector<GameLoader>{GameLoader::Forge});
    EXPECT_EQ(service.loaders_by_version().size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(http->requests().empty()); // offline: the refresh waits

    connectivity->set_online(true);
    wait_for([&] { return http->requests().size() == 6; });
    wait_for([&] { return read_text(cache_path).find("11.15.1.9999") != std::string::npos; });
    wait_for([&] { return service.refresh_finished(); });

    // The next operation takes the fresh bundle over and forgets remembered answers.
    auto forge = run(get_modded_or_fetch(service, http, GameLoader::Forge));
    ASSERT_TRUE(forge);
    EXPECT_EQ((*forge)->gameVersions[0].loaders[0].id, "11.15.1.9999");
    EXPECT_TRUE(service.loaders_by_version().empty());
    EXPECT_FALSE(service.refresh_pending());
}

TEST_F(ManifestServiceTest, RefreshBringingOnlyTheVersionManifestKeepsCachedLoaderManifests)
{
    write_cache(false, LOADERS);
    // The first use fetches the missing version manifest; the refresh then brings it again, and nothing else.
    http->reply(url_of(GameLoader::Vanilla), 200, vanilla_text);
    for (auto loader : LOADERS)
        http->reply(url_of(loader), 503, "busy");
    connectivity->set_online(true);
    auto service = make_service();
    ASSERT_TRUE(run(get_vanilla_or_fetch(service, http)));
    wait_for([&] { return http->requests().size() == 7; });
    wait_for([&] { return run(get_modded_or_fetch(service, http, GameLoader::Forge)) && !service.refresh_pending(); });
    auto stored = quorvane::api::modded::decode_metadata(read_text(cache_path));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->minecraft);
    EXPECT_EQ(stored->forge->gameVersions[0].loaders[0].id, "cached");
    EXPECT_EQ(service.inner().forge->gameVersions[0].loaders[0].id, "cached");
}

TEST_F(ManifestServiceTest, MissingVersionManifestIsRefetchedOnceThenReportedAsFetchError)
{
    write_cache(false, LOADERS);
    http->reply(url_of(GameLoader::Vanilla), 404, "not here");
    http->reply(FALLBACK, 500, "down");
    auto service = make_service();
    korvel_testing::LogCapture logs("warn");

    auto first = run(get_vanilla_or_fetch(service, http));
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().display(), "failed to fetch metadata");
    // initialize's refetch, then the one refetch of get_vanilla_or_fetch: mirror and fallback each time.
    EXPECT_EQ(http->requests(), (std::vector<std::string>{url_of(GameLoader::Vanilla), FALLBACK,
                                                           url_of(GameLoader::Vanilla), FALLBACK}));
    EXPECT_TRUE(logs.contains("failed to fetch vanilla manifest from metadata mirror: HTTP 404 from "
                              "https://meta.test/minecraft/v0/manifest.json: not here; falling back to Mojang"));
    EXPECT_FALSE(quorvane::api::modded::decode_metadata(read_text(cache_path))->minecraft);
}

TEST_F(ManifestServiceTest, RefusalsComeBeforeAnyFileAccess)
{
    auto service = make_service();
    auto neo = run(get_modded_or_fetch(service, http, GameLoader::NeoForge));
    ASSERT_FALSE(neo);
    EXPECT_EQ(neo.error().display(), PolicyError("1.8.9", korvel_common::GameLoader::NeoForge).display());
    auto vanilla = run(get_modded_or_fetch(service, http, GameLoader::Vanilla));
    ASSERT_FALSE(vanilla);
    EXPECT_EQ(vanilla.error().display(), "loader Vanilla does not use a modded manifest");
    auto other = run(get_loaders_for_version(service, http, "1.8.8"));
    ASSERT_FALSE(other);
    EXPECT_TRUE(other.error().is<MinecraftError::Policy>());
    EXPECT_EQ(caches_dir_calls, 0);
    EXPECT_FALSE(service.initialized());
}

TEST_F(ManifestServiceTest, UnresolvedDataFolderAndUnwritableCacheFailAndLeaveTheServiceUninitialized)
{
    data_folder_known = false;
    auto service = make_service();
    auto no_folder = run(get_vanilla_or_fetch(service, http));
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().display(), "Could not resolve launcher data directory");

    // A caches "folder" that is a plain file cannot hold metadata.json, even for root.
    data_folder_known = true;
    std::filesystem::remove_all(dir / "caches");
    write_text(dir / "caches", "a file");
    serve_all();
    auto unwritable = run(get_vanilla_or_fetch(service, http));
    ASSERT_FALSE(unwritable);
    EXPECT_TRUE(unwritable.error().is<MinecraftError::Io>()) << unwritable.error().debug();
    EXPECT_FALSE(service.initialized());
    auto again = run(get_vanilla_or_fetch(service, http));
    EXPECT_FALSE(again);
    EXPECT_EQ(http->requests().size(), 12u); // each attempt reads and fetches from the start
}

TEST_F(ManifestServiceTest, LoaderListAndSupportQuery)
{
    struct Case {
        char const* name;
        std::optional<std::string> forge_manifest; // none: the forge slot stays empty
        std::vector<GameLoader> loaders;
        std::optional<bool> supported; // none: FetchError
    };
    Case const cases[] = {
        {"forge lists 1.8.9", loader_manifest("1.8.9", "b"), {GameLoader::Forge}, true},
        {"forge lists only wildcards", loader_manifest("${quorvane.gameVersion}", "b"), {GameLoader::Forge}, true},
        {"forge lists other versions", loader_manifest("1.12.2", "b"), {}, false},
        {"forge slot empty", std::nullopt, {}, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(cache_path);
        http->reply(url_of(GameLoader::Vanilla), 200, vanilla_text);
        for (auto loader : LOADERS)
            http->reply(url_of(loader), 200, loader_manifest("1.8.9", "x"));
        if (c.forge_manifest)
            http->reply(url_of(GameLoader::Forge), 200, *c.forge_manifest);
        else
            http->reply(url_of(GameLoader::Forge), 404, "");
        auto service = make_service();
        auto loaders = run(get_loaders_for_version(service, http, "1.8.9"));
        ASSERT_TRUE(loaders);
        EXPECT_EQ(*loaders, c.loaders);
        auto supported = run(loader_supports_version(service, http, GameLoader::Forge, "1.8.9"));
        if (c.supported) {
            ASSERT_TRUE(supported);
            EXPECT_EQ(*supported, *c.supported);
        } else {
            ASSERT_FALSE(supported);
            EXPECT_EQ(supported.error().display(), "failed to fetch metadata");
        }
        // A remembered empty answer outlives fetch_all until a refresh is taken over.
        if (c.loaders.empty()) {
            http->reply(url_of(GameLoader::Forge), 200, loader_manifest("1.8.9", "late"));
            run(fetch_all(service, http));
            EXPECT_TRUE(run(get_loaders_for_version(service, http, "1.8.9"))->empty());
        }
    }
}

TEST_F(ManifestServiceTest, SupportQueryForVanillaAndRefusedPairsNeverTouchesTheService)
{
    auto service = make_service();
    EXPECT_EQ(run(loader_supports_version(service, http, GameLoader::Vanilla, "1.8.9")), true);
    EXPECT_TRUE(run(loader_supports_version(service, http, GameLoader::Forge, "1.8.8")).error().is<MinecraftError::Policy>());
    EXPECT_TRUE(run(loader_supports_version(service, http, GameLoader::Fabric, "1.8.9")).error().is<MinecraftError::Policy>());
    EXPECT_EQ(caches_dir_calls, 0);
    EXPECT_TRUE(http->requests().empty());
}

class ManifestFetchTest : public korvel_testing::RuntimeTest {
protected:
    std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
};

TEST_F(ManifestFetchTest, AddressesUseSlugAndFormatVersion)
{
    EXPECT_EQ(manifest_url("https://m.test", GameLoader::Ornithe), "https://m.test/ornithe/v1/manifest.json");
    EXPECT_EQ(manifest_url("https://m.test", GameLoader::NeoForge), "https://m.test/neo/v0/manifest.json");
    EXPECT_EQ(manifest_url("https://m.test/", GameLoader::Vanilla), "https://m.test//minecraft/v0/manifest.json");
}

TEST_F(ManifestFetchTest, UnparsableBaseFailsLoaderFetchesWhileTheVersionManifestUsesTheFallback)
{
    http->set_api_base("not a url");
    http->reply(FALLBACK, 200, read_fixture("game-metadata/version_manifest_v2.json"));
    auto forge = run(fetch_modded_manifest(*http, GameLoader::Forge));
    ASSERT_FALSE(forge);
    EXPECT_EQ(forge.error().display(), "Invalid URL: relative URL without a base");
    auto vanilla = run(fetch_vanilla_manifest(*http));
    ASSERT_TRUE(vanilla) << vanilla.error().display();
    EXPECT_EQ(http->requests(), std::vector<std::string>{FALLBACK});
}

TEST_F(ManifestFetchTest, UndecodableBodyNamesTheExpectedType)
{
    http->reply(url_of(GameLoader::Quilt), 200, "<html>");
    auto quilt = run(fetch_modded_manifest(*http, GameLoader::Quilt));
    ASSERT_FALSE(quilt);
    auto const* request = quilt.error().as<MinecraftError::Request>();
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->error.display().starts_with(
        "Failed to parse quorvane::api::modded::Manifest from https://meta.test/quilt/v0/manifest.json (HTTP 200): "))
        << request->error.display();
    EXPECT_TRUE(request->error.display().ends_with("; body starts: <html>"));
}

TEST_F(ManifestFetchTest, FetchAllIntoKeepsSlotsOfFailedFetchesSilently)
{
    http->reply(url_of(GameLoader::Vanilla), 200, read_fixture("game-metadata/version_manifest_v2.json"));
    for (auto loader : LOADERS)
        http->reply(url_of(loader), 200, loader_manifest("1.8.9", "new"));
    http->reply(url_of(GameLoader::Quilt), 500, "");
    quorvane::api::modded::MetadataInner bundle;
    bundle.quilt = *quorvane::api::modded::decode_manifest(loader_manifest("1.8.9", "old"));
    korvel_testing::LogCapture logs("warn");
    run(fetch_all_into(bundle, *http));
    EXPECT_EQ(bundle.filled_count(), 6u);
    EXPECT_EQ(bundle.quilt->gameVersions[0].loaders[0].id, "old");
    EXPECT_EQ(bundle.forge->gameVersions[0].loaders[0].id, "new");
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(ManifestFetchTest, RefetchErroredLogsLoaderFailuresWithDisplayNames)
{
    for (auto loader : LOADERS)
        http->reply(url_of(loader), 200, loader_manifest("1.8.9", "x"));
    http->reply(url_of(GameLoader::Ornithe), 404, "gone");
    quorvane::api::modded::MetadataInner bundle;
    bundle.minecraft = *quorvane::api::minecraft::decode_version_manifest(read_fixture("game-metadata/version_manifest_v2.json"));
    korvel_testing::LogCapture logs("error");
    EXPECT_EQ(run(refetch_errored(bundle, *http)), 4u);
    EXPECT_EQ(http->requests(), (std::vector<std::string>{url_of(GameLoader::Forge), url_of(GameLoader::NeoForge),
                                                           url_of(GameLoader::Fabric), url_of(GameLoader::Quilt),
                                                           url_of(GameLoader::Ornithe)}));
    EXPECT_TRUE(logs.contains("failed to fetch manifest for Fabric: HTTP 404 from "
                              "https://meta.test/ornithe/v1/manifest.json: gone"));
}
