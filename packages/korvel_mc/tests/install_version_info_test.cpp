#include "korvel_mc/install/version_info.hpp"

#include "install_support.hpp"

#include <korvel_testing/log_capture.hpp>

#include <thread>

namespace korvel_mc::testing {
namespace {

using install::RefreshedPaths;
using quorvane::api::minecraft::Library;

std::string fixture(std::string_view name)
{
    return read_text(std::filesystem::path(KORVEL_FIXTURES_DIR) / "game-metadata" / name);
}

class VersionInfoTest : public korvel_testing::RuntimeTest {
protected:
    VersionInfoTest()
    {
        http->reply(GAME_URL, 200, fixture("1.8.9.json"));
        http->reply(FORGE_URL, 200, fixture("1.8.9-forge1.8.9-11.15.1.1902-1.8.9.json"));
        game.id = "1.8.9";
        game.url = GAME_URL;
        forge.id = "11.15.1.1902";
        forge.url = FORGE_URL;
    }

    McResult<quorvane::api::minecraft::VersionInfo> fetch(GameLoader loader, bool with_loader, bool force = false)
    {
        std::optional<quorvane::api::modded::LoaderVersion> chosen;
        if (with_loader)
            chosen = forge;
        return run(install::download_version_info(source, game, loader, chosen, force));
    }

    // How often the loader document was asked for, once background refreshes had time to run.
    std::size_t loader_requests_after_settling()
    {
        // A detached refresh has no handle to wait on; give it a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto requests = http->requests();
        return static_cast<std::size_t>(std::count(requests.begin(), requests.end(), FORGE_URL));
    }

    static constexpr char const* GAME_URL = "https://meta.test/v1/1.8.9.json";
    static constexpr char const* FORGE_URL = "https://meta.test/forge/1.8.9-11.15.1.1902.json";
    korvel_testing::TempDir temp;
    std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
    bool online = true;
    install::VersionInfoSource source{http, install::GameFolders::at(temp.path() / "metadata"),
                                      [this] { return online; }};
    quorvane::api::minecraft::Version game;
    quorvane::api::modded::LoaderVersion forge;
};

TEST_F(VersionInfoTest, VanillaIsFetchedOnceThenServedFromItsCacheFile)
{
    auto first = fetch(GameLoader::Vanilla, false);
    ASSERT_TRUE(first.has_value()) << first.error().display();
    EXPECT_EQ(first->id, "1.8.9");
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "metadata/versions/1.8.9/1.8.9.json"));
    http->clear_requests();
    auto second = fetch(GameLoader::Vanilla, false);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(loader_requests_after_settling(), 0u);
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(VersionInfoTest, ForgeIsMergedStoredUnderItsLoaderNameAndRefreshedOncePerProcess)
{
    auto first = fetch(GameLoader::Forge, true);
    ASSERT_TRUE(first.has_value()) << first.error().display();
    EXPECT_EQ(first->id, "1.8.9-11.15.1.1902");
    EXPECT_EQ(first->mainClass, "net.minecraft.launchwrapper.Launch");
    EXPECT_NE(first->minecraftArguments->find("FMLTweaker"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "metadata/versions/1.8.9-11.15.1.1902/1.8.9-11.15.1.1902.forge.json"));

    // Downloaded in this process: no refresh later.
    http->clear_requests();
    ASSERT_TRUE(fetch(GameLoader::Forge, true).has_value());
    EXPECT_EQ(loader_requests_after_settling(), 0u);

    // A new process (a fresh set): ten concurrent reads start one refresh.
    source.refreshed = std::make_shared<RefreshedPaths>();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(fetch(GameLoader::Forge, true).has_value());
    EXPECT_EQ(loader_requests_after_settling(), 1u);
}

TEST_F(VersionInfoTest, OfflineReadsStartNoRefreshUntilOnlineAgain)
{
    ASSERT_TRUE(fetch(GameLoader::Forge, true).has_value());
    source.refreshed = std::make_shared<RefreshedPaths>();
    http->clear_requests();
    online = false;
    ASSERT_TRUE(fetch(GameLoader::Forge, true).has_value());
    EXPECT_EQ(loader_requests_after_settling(), 0u);
    online = true;
    ASSERT_TRUE(fetch(GameLoader::Forge, true).has_value());
    EXPECT_EQ(loader_requests_after_settling(), 1u);
}

TEST_F(VersionInfoTest, UnusableOrForeignCacheFilesAreDownloadedAgain)
{
    auto folder = temp.path() / "metadata/versions/1.8.9-11.15.1.1902";
    // An older-named file of another loader is ignored.
    write_text(folder / "1.8.9-11.15.1.1902.json",
               R"({"id":"x","libraries":[{"name":"net.neoforged:neoforge:1"}]})");
    korvel_testing::LogCapture log("warn");
    write_text(folder / "1.8.9-11.15.1.1902.forge.json", "{not json");
    auto result = fetch(GameLoader::Forge, true);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(log.contains("cached version metadata is unusable, redownloading: "));
    auto requests = http->requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), FORGE_URL), 1);
}

TEST_F(VersionInfoTest, UnsupportedRequestsAreRefusedBeforeAnyRead)
{
    auto fabric = fetch(GameLoader::Fabric, true);
    ASSERT_FALSE(fabric.has_value());
    EXPECT_EQ(fabric.error().display(), "Brindlecourt supports Minecraft 1.8.9 only (requested 1.8.9, loader Fabric). "
                                        "Import a compatible vanilla or Forge 1.8.9 instance instead.");
    game.id = "1.12.2";
    EXPECT_TRUE(fetch(GameLoader::Vanilla, false).error().is<MinecraftError::Policy>());
    EXPECT_TRUE(http->requests().empty());
}

TEST(VersionFileNames, RevisionAndLoaderOwnership)
{
    EXPECT_EQ(install::version_file_name("1.8.9-L.forge", 0), "1.8.9-L.forge.json");
    EXPECT_EQ(install::version_file_name("G-O.ornithe", 1), "G-O.ornithe.v1.json");
    auto libs = [](std::vector<std::string> names) {
        std::vector<Library> libraries;
        for (auto& name : names) {
            Library library;
            library.name = std::move(name);
            libraries.push_back(std::move(library));
        }
        return libraries;
    };
    struct Case {
        char const* name;
        std::vector<std::string> libraries;
        GameLoader loader;
        bool matches;
    };
    Case const cases[] = {
        {"forge with a neoforged library", {"net.neoforged:x:1"}, GameLoader::Forge, false},
        {"forge with an empty list", {}, GameLoader::Forge, true},
        {"neoforge needs one", {"net.neoforged:x:1"}, GameLoader::NeoForge, true},
        {"fabric with a quilt library", {"org.quiltmc:x:1"}, GameLoader::Fabric, false},
        {"quilt without ornithe", {"org.quiltmc:x:1"}, GameLoader::Quilt, true},
        {"a name shorter than the prefix", {"net.neo"}, GameLoader::NeoForge, false},
        {"vanilla always", {"net.neoforged:x:1"}, GameLoader::Vanilla, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(install::libraries_match_loader(libs(c.libraries), c.loader), c.matches);
    }
}

TEST(ProcessorFingerprint, ChangesOnlyWithWhatTheProcessorsUse)
{
    quorvane::api::minecraft::VersionInfo base;
    EXPECT_EQ(install::processor_fingerprint(base), nlohmann::json::parse("[null,null,[]]"));

    quorvane::api::modded::Processor processor;
    processor.jar = "a:tool:1";
    processor.args = {"[a:input:1]", "--plain", "[]"};
    base.processors = std::vector{processor};
    Library used;
    used.name = "a:input:1";
    Library unrelated;
    unrelated.name = "b:other:1";
    base.libraries = {used, unrelated};
    auto fingerprint = install::processor_fingerprint(base);
    ASSERT_TRUE(fingerprint.has_value());
    EXPECT_EQ((*fingerprint)[2].size(), 1u);

    auto other_library = base;
    other_library.libraries[1].url = "https://elsewhere.invalid/";
    EXPECT_EQ(install::processor_fingerprint(other_library), fingerprint);
    auto used_changed = base;
    used_changed.libraries[0].url = "https://elsewhere.invalid/";
    EXPECT_NE(install::processor_fingerprint(used_changed), fingerprint);
}

} // namespace
} // namespace korvel_mc::testing
