#include "korvel_mc/error.hpp"

#include <gtest/gtest.h>

using namespace korvel_mc;

TEST(MinecraftError, DisplayTextsAreFixedAndWrappedErrorsShowTheirOwn)
{
    struct Case {
        char const* name;
        MinecraftError error;
        std::string display;
    };
    Case const cases[] = {
        {"missing library",
         MinecraftError::MissingLibrary{"org.sample:patcher:1.0", R"(C:\data\metadata\libraries\org\sample\patcher\1.0\patcher-1.0.jar)"},
         R"(library org.sample:patcher:1.0 is missing from the install; the game cannot start without it (expected at C:\data\metadata\libraries\org\sample\patcher\1.0\patcher-1.0.jar))"},
        {"no matching version", MinecraftError::NoMatchingVersion{GameLoader::Forge, "1.8.9"}, "Forge has no build for Minecraft 1.8.9"},
        {"not modded", MinecraftError::NotModdedManifest{GameLoader::Vanilla}, "loader Vanilla does not use a modded manifest"},
        {"ornithe shows as fabric", MinecraftError::NotVanillaManifest{GameLoader::Ornithe}, "loader Fabric does not use a vanilla manifest"},
        {"status", MinecraftError::MinecraftStatus{503, "Service Unavailable"}, "minecraft returned HTTP 503: Service Unavailable"},
        {"cancelled three", MinecraftError::IncompleteInstallCancelled{3}, "cancelled: 3 file(s) could not be downloaded"},
        {"cancelled one", MinecraftError::IncompleteInstallCancelled{1}, "cancelled: 1 file(s) could not be downloaded"},
        {"requested loader", MinecraftError::RequestedLoaderVersionNotFound{"2.0.1"}, "requested loader version '2.0.1' was not found"},
        {"fetch", MinecraftError::FetchError{}, "failed to fetch metadata"},
        {"no natives", MinecraftError::NoNativesForPlatform{"1.8.9", "linux-aarch64"},
         "1.8.9 ships no native libraries for linux-aarch64; this platform is not supported by this version"},
        {"no client", MinecraftError::NoClientDownload{"1.8.9"}, "no client download exists for version 1.8.9"},
        {"library path", MinecraftError::LibraryPath{"a:b"}, "failed to resolve library artifact path for a:b"},
        {"invalid version", MinecraftError::InvalidVersion{"9.9"}, "invalid game version 9.9"},
        {"no loader", MinecraftError::NoMatchingLoader{}, "no matching loader found"},
        {"minecraft", MinecraftError::Minecraft{"no textures in player profile"}, "minecraft: no textures in player profile"},
        {"url", MinecraftError::Url{"empty host"}, "Invalid URL: empty host"},
        {"paths", DataDirUnavailable{}, "Could not resolve launcher data directory"},
        {"std io", korvel_common::IoError::from_os(ENOENT), "No such file or directory (os error 2)"},
        {"request", RequestError(RequestError::HttpStatus{404, "https://m.test/x", "<empty body>"}), "HTTP 404 from https://m.test/x: <empty body>"},
        {"policy", PolicyError("1.12.2", korvel_common::GameLoader::Fabric), PolicyError("1.12.2", korvel_common::GameLoader::Fabric).display()},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(fmt::format("{}", c.error), c.display);
    }
    EXPECT_EQ(MinecraftError(PolicyError("1.8.8", korvel_common::GameLoader::Forge)).debug(),
              fmt::format("Policy({})", PolicyError("1.8.8", korvel_common::GameLoader::Forge).debug()));
    EXPECT_EQ(MinecraftError(MinecraftError::NoMatchingVersion{GameLoader::Ornithe, "1.8.9"}).debug(),
              R"(NoMatchingVersion { loader: Ornithe, version: "1.8.9" })");
}

TEST(MinecraftError, BodyExcerptIsShortText)
{
    EXPECT_EQ(body_excerpt(""), "<empty body>");
    EXPECT_EQ(body_excerpt(" \n\t "), "<non-text body>");
    EXPECT_EQ(body_excerpt("a \n b\tc"), "a b c");
    auto long_text = std::string(239, 'x') + "\xC3\xA9" + "tail";
    EXPECT_EQ(body_excerpt(long_text), std::string(239, 'x') + "...");
}
