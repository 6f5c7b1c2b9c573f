#include "korvel_mc/install/plan.hpp"

#include "install_support.hpp"

#include "korvel_mc/install/game_download.hpp"
#include "korvel_mc/install/missing.hpp"

#include <korvel_testing/log_capture.hpp>

namespace korvel_mc::testing {
namespace {

using install::NativesMode;
using install::Platform;

TEST(InstallGates, VersionIdsAndAssetLocations)
{
    struct IdCase {
        char const* id;
        bool accepted;
    };
    IdCase const ids[] = {{"1.8.9", true}, {"1.8.9-11.15.1.1902", true}, {"1.8.9-x", true},
                          {"1.8.9-", false}, {"1.8.10", false}, {"", false}, {"1.8.9 ", false}};
    for (auto const& c : ids) {
        SCOPED_TRACE(c.id);
        auto gate = install::ensure_supported_version_id(c.id);
        EXPECT_EQ(gate.has_value(), c.accepted);
        if (!gate) {
            EXPECT_EQ(gate.error().display(), fmt::format("Brindlecourt supports Minecraft 1.8.9 only (requested {}, "
                                                          "loader Vanilla). Import a compatible vanilla or Forge 1.8.9 "
                                                          "instance instead.",
                                                          c.id));
        }
    }

    std::filesystem::path const base = "/data/metadata/assets/objects";
    auto const hash = std::string("0a1b") + std::string(36, 'c');
    struct PathCase {
        char const* name;
        std::string object;
        std::string hash;
        bool legacy;
        std::optional<std::filesystem::path> path;
    };
    PathCase const paths[] = {
        {"hash layout by prefix", "x", hash, false, base / "0a" / hash},
        {"legacy layout by name", "sound/ambient/cave1.ogg", hash, true, base / "sound/ambient/cave1.ogg"},
        {"short hash has no place", "x", "ab", false, std::nullopt},
        {"a hash that climbs", "x", "../" + std::string(37, 'a'), false, std::nullopt},
        {"legacy name that climbs", "../../etc/passwd", hash, true, std::nullopt},
        {"legacy absolute name", "/etc/passwd", hash, true, std::nullopt},
    };
    for (auto const& c : paths) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(install::asset_object_path(base, c.object, c.hash, c.legacy), c.path);
    }
    EXPECT_TRUE(install::uses_legacy_layout("pre-1.6"));
    EXPECT_FALSE(install::uses_legacy_layout("1.8"));
}

TEST(InstallGates, PlainHttpLibraryHostsAreReachedOverTls)
{
    EXPECT_EQ(install::secure_library_url("http://files.minecraftforge.net/maven/a.jar"),
              "https://files.minecraftforge.net/maven/a.jar");
    EXPECT_EQ(install::secure_library_url("HTTP://Example.org/a.jar"), "https://Example.org/a.jar");
    EXPECT_EQ(install::secure_library_url("http://127.0.0.1:8080/a.jar"), "http://127.0.0.1:8080/a.jar");
    EXPECT_EQ(install::secure_library_url("http://localhost/a.jar"), "http://localhost/a.jar");
    EXPECT_EQ(install::secure_library_url("https://libraries.minecraft.net/a.jar"),
              "https://libraries.minecraft.net/a.jar");
}

TEST(InstallGates, PresenceIsMetadataAndSize)
{
    korvel_testing::TempDir temp;
    write_text(temp.path() / "ten", "0123456789");
    EXPECT_TRUE(install::file_present_with_size(temp.path() / "ten", 10));
    EXPECT_TRUE(install::file_present_with_size(temp.path() / "ten", 0));
    EXPECT_FALSE(install::file_present_with_size(temp.path() / "ten", 11));
    EXPECT_FALSE(install::file_present_with_size(temp.path() / "none", 0));
}

class PlanTest : public InstallWorldTest {
protected:
    McResult<install::DownloadPlan> plan(quorvane::api::minecraft::VersionInfo const& version, bool force,
                                         NativesMode mode)
    {
        auto index = quorvane::api::minecraft::decode_assets_index(world.assets_index_document());
        return run(install::plan_downloads(context(), version, std::move(*index), "amd64", force, false, mode));
    }
};

TEST_F(PlanTest, ACompleteInstallPlansNothingAndForcePlansEverything)
{
    auto version = parse_version(world.vanilla_document());
    ASSERT_TRUE(run(install::download_minecraft(context(), version, "amd64", false, false, NativesMode::Extract))
                    .has_value());
    auto nothing = plan(version, false, NativesMode::Extract);
    ASSERT_TRUE(nothing.has_value());
    EXPECT_TRUE(nothing->assets.empty());
    EXPECT_TRUE(nothing->libraries.empty());
    EXPECT_FALSE(nothing->client_needed);
    EXPECT_EQ(nothing->asset_bytes + nothing->library_bytes + nothing->client_bytes, 0u);

    auto everything = plan(version, true, NativesMode::Extract);
    ASSERT_TRUE(everything.has_value());
    EXPECT_EQ(everything->assets.size(), world.count(korvel_fake_world::GameFileKind::Asset));
    EXPECT_TRUE(everything->client_needed);
    EXPECT_EQ(everything->asset_bytes, world.bytes(korvel_fake_world::GameFileKind::Asset));

    // Natives left in place: a stale marker plans nothing.
    std::filesystem::remove_all(metadata() / "natives/1.8.9/.extracted");
    auto in_place = plan(version, false, NativesMode::LeaveInPlace);
    ASSERT_TRUE(in_place.has_value());
    EXPECT_TRUE(in_place->libraries.empty());
    auto extract = plan(version, false, NativesMode::Extract);
    ASSERT_TRUE(extract.has_value());
    ASSERT_EQ(extract->libraries.size(), 2u);
    EXPECT_FALSE(extract->libraries[0].fetch_artifact);
    EXPECT_TRUE(extract->libraries[0].fetch_natives);
}

TEST_F(PlanTest, AVersionWithoutAClientDownloadPlansAndFetchesNoJar)
{
    auto version = parse_version(world.vanilla_document());
    version.downloads.clear();
    auto planned = plan(version, false, NativesMode::Extract);
    ASSERT_TRUE(planned.has_value());
    EXPECT_FALSE(planned->client_needed);
    ASSERT_TRUE(run(install::download_minecraft(context(), version, "amd64", false, false, NativesMode::Extract))
                    .has_value());
    EXPECT_EQ(world.served(korvel_fake_world::GameFileKind::Client), 0u);
    auto direct = run(install::download_client(context(), version, false));
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(direct.error().display(), "no client download exists for version 1.8.9");
}

TEST_F(PlanTest, NoDataFolderIsPathsEverywhere)
{
    auto version = parse_version(world.vanilla_document());
    auto ctx = context();
    ctx.folders = install::GameFolders([] { return std::optional<std::filesystem::path>(); });
    auto result = run(install::download_minecraft(ctx, version, "amd64", false, false, NativesMode::Extract));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), "Could not resolve launcher data directory");
    EXPECT_EQ(install::game_files_missing(ctx.folders, version, "amd64", false, Platform::Linux).error().display(),
              "Could not resolve launcher data directory");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PlanTest, PreLaunchCheckStopsAtTheFirstFinding)
{
    auto version = parse_version(world.vanilla_document());
    auto folders = install::GameFolders::at(metadata());
    {
        korvel_testing::LogCapture log("warn");
        EXPECT_EQ(install::game_files_missing(folders, version, "amd64", false, Platform::Linux), true);
        EXPECT_TRUE(log.contains("assets index is missing; will repair"));
        EXPECT_FALSE(log.contains("assets directory is missing"));
    }
    ASSERT_TRUE(run(install::download_minecraft(context(), version, "amd64", false, false, NativesMode::Extract))
                    .has_value());
    struct Case {
        char const* name;
        std::function<void()> damage;
        char const* message;
    };
    Case const cases[] = {
        {"a stale natives marker",
         [&] { write_text(metadata() / "natives/1.8.9/.extracted/net.java.jinput_jinput-platform_2.0.5", "old"); },
         "natives were never extracted; will repair"},
        {"a class-path library one byte short",
         [&] { std::filesystem::resize_file(libraries() / "com/google/guava/guava/17.0/guava-17.0.jar", 1); },
         "missing or truncated classpath library; will repair"},
        {"the whole asset folder", [&] { std::filesystem::remove_all(objects()); },
         "assets directory is missing; will repair"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        korvel_testing::LogCapture log("warn");
        EXPECT_EQ(install::game_files_missing(folders, version, "amd64", false, Platform::Linux), true);
        EXPECT_TRUE(log.contains(c.message));
    }
    auto arm = install::natives_missing(folders, version, "aarch64", false, Platform::Linux);
    ASSERT_FALSE(arm.has_value());
    EXPECT_TRUE(arm.error().is<MinecraftError::NoNativesForPlatform>());
}

} // namespace
} // namespace korvel_mc::testing
