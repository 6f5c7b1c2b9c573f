#include "quorvane/api/modded/manifest.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quorvane;
using namespace quorvane::api::modded;
using quorvane::api::minecraft::VersionType;
using quorvane::testing::read_fixture;

TEST(PartialVersionInfoDocument, RealForgeDocumentRoundTripsWithUnlistedKeysKept)
{
    auto forge = decode_partial_version_info(read_fixture("game-metadata/1.8.9-forge1.8.9-11.15.1.1902-1.8.9.json"));
    ASSERT_TRUE(forge) << forge.error().to_string();
    EXPECT_EQ(forge->inheritsFrom, "1.8.9");
    EXPECT_EQ(forge->libraries.size(), 19u);
    EXPECT_EQ(forge->libraries[0].url, "http://files.minecraftforge.net/maven/");
    EXPECT_FALSE(forge->libraries[1].url);
    EXPECT_EQ(forge->mainClass, "net.minecraft.launchwrapper.Launch");
    EXPECT_EQ(format_utc(forge->time), "2016-05-11T15:25:13Z");
    EXPECT_EQ(format_utc(forge->releaseTime), "1960-01-01T07:00:00Z");
    EXPECT_FALSE(forge->data);
    EXPECT_FALSE(forge->processors);
    // Keys of the installer's format that the loader document does not list.
    for (auto key : {"jar", "assets", "downloads", "minimumLauncherVersion"})
        EXPECT_TRUE(forge->extra.contains(key)) << key;

    auto encoded = encode_partial_version_info(*forge);
    EXPECT_NE(encoded.find(R"("jar":"1.8.9")"), std::string::npos);
    auto again = decode_partial_version_info(encoded);
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(*again, *forge);
}

TEST(PartialVersionInfoDocument, ReadingRulesOfLoaderDocuments)
{
    std::string const base_head = R"({"id":"x","inheritsFrom":"1.8.9","releaseTime":"2016-03-01T12:00:00+0100","time":"2016-03-01T12:00:00Z","type":"release")";
    struct Case {
        char const* name;
        std::string text;
        char const* refusal;
    };
    Case const cases[] = {
        {"libraries empty accepted", base_head + R"(,"libraries":[]})", ""},
        {"libraries missing refused", base_head + "}", "missing field `libraries`"},
        {"main class null reads as absent", base_head + R"(,"libraries":[],"mainClass":null})", ""},
        {"main class twice refused even after null", base_head + R"(,"libraries":[],"mainClass":null,"mainClass":"a"})", "duplicate field `mainClass`"},
        {"both dates missing names releaseTime", R"({"id":"x","inheritsFrom":"1.8.9","libraries":[],"type":"release"})", "missing field `releaseTime`"},
        {"processor without classpath", base_head + R"(,"libraries":[],"processors":[{"jar":"a:b:1","args":[]}]})", "missing field `classpath`"},
        {"data entry with only client", base_head + R"(,"libraries":[],"data":{"K":{"client":"c"}}})", "missing field `server`"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = decode_partial_version_info(c.text);
        if (std::string_view(c.refusal).empty()) {
            ASSERT_TRUE(result) << result.error().to_string();
            EXPECT_FALSE(result->mainClass);
            EXPECT_FALSE(result->data);
            EXPECT_FALSE(result->processors);
        } else {
            ASSERT_FALSE(result);
            EXPECT_NE(result.error().message.find(c.refusal), std::string::npos) << result.error().message;
        }
    }
}

TEST(ProcessorRecords, SidesAndOutputsRoundTripAsRead)
{
    auto info = decode_partial_version_info(
        R"({"id":"x","inheritsFrom":"1.8.9","releaseTime":"2016-03-01T12:00:00Z","time":"2016-03-01T12:00:00Z","type":"release","libraries":[],)"
        R"("data":{"K":{"client":"c","server":"s"},"K":{"client":"later","server":"s"}},)"
        R"("processors":[{"jar":"a:b:1","classpath":[],"args":["{K}"]},{"jar":"a:b:1","classpath":["c:d:2"],"args":[],"sides":[],"outputs":{"o":"1"}}]})");
    ASSERT_TRUE(info) << info.error().to_string();
    EXPECT_EQ(info->data->at("K").client, "later");
    auto const& processors = *info->processors;
    EXPECT_FALSE(processors[0].sides);
    ASSERT_TRUE(processors[1].sides);
    EXPECT_TRUE(processors[1].sides->empty());
    EXPECT_EQ(json::dump(to_json(processors[0])), R"({"jar":"a:b:1","classpath":[],"args":["{K}"]})");
    EXPECT_EQ(json::dump(to_json(processors[1])), R"({"jar":"a:b:1","classpath":["c:d:2"],"args":[],"outputs":{"o":"1"},"sides":[]})");
}

TEST(LoaderManifestDocument, ReadingRulesOfManifests)
{
    struct Case {
        char const* name;
        char const* text;
        char const* refusal;
    };
    Case const cases[] = {
        {"empty game versions", R"({"gameVersions":[]})", ""},
        {"no game versions", R"({})", "missing field `gameVersions`"},
        {"entry without stable", R"({"gameVersions":[{"id":"1.8.9","loaders":[]}]})", "missing field `stable`"},
        {"stable as string", R"({"gameVersions":[{"id":"1.8.9","stable":"true","loaders":[]}]})", "expected a boolean"},
        {"loader without url", R"({"gameVersions":[{"id":"1.8.9","stable":true,"loaders":[{"id":"1","stable":true}]}]})", "missing field `url`"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = decode_manifest(c.text);
        if (std::string_view(c.refusal).empty()) {
            ASSERT_TRUE(result) << result.error().to_string();
        } else {
            ASSERT_FALSE(result);
            EXPECT_NE(result.error().message.find(c.refusal), std::string::npos) << result.error().message;
        }
    }
}

TEST(MetadataBundle, EmptyObjectReadsAsSixEmptySlotsAndWritesSixNulls)
{
    auto bundle = decode_metadata("{}");
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(bundle->all_empty());
    EXPECT_EQ(encode_metadata(*bundle), R"({"minecraft":null,"forge":null,"neo":null,"fabric":null,"quilt":null,"ornithe":null})");

    auto twice = decode_metadata(R"({"forge":null,"forge":null})");
    ASSERT_FALSE(twice);
    EXPECT_NE(twice.error().message.find("duplicate field `forge`"), std::string::npos);
}

TEST(MetadataBundle, MergeReplacesFilledSlotsAndNeverEmptiesOne)
{
    auto manifest_with = [](std::string id) {
        Manifest manifest;
        manifest.gameVersions.emplace_back().id = std::move(id);
        return manifest;
    };
    auto old_forge = manifest_with("old");
    auto new_forge = manifest_with("new");
    MetadataInner target;
    target.forge = old_forge;
    target.quilt = old_forge;
    MetadataInner incoming;
    incoming.forge = new_forge;
    target.merge(incoming);
    EXPECT_EQ(target.forge, new_forge);
    EXPECT_EQ(target.quilt, old_forge);
    EXPECT_FALSE(target.minecraft);
}

TEST(GameLoaderNames, ParsingSpellingsAndDisplay)
{
    struct Case {
        char const* text;
        std::optional<GameLoader> loader;
    };
    Case const cases[] = {
        {"Minecraft", GameLoader::Vanilla},  {"VANILLA", GameLoader::Vanilla},     {"vanilla", GameLoader::Vanilla},
        {"Neo_Forge", GameLoader::NeoForge}, {"neo forge", GameLoader::NeoForge},  {"NEOFORGE", GameLoader::NeoForge},
        {"quilt.loader", GameLoader::Quilt}, {"Fabric Loader", GameLoader::Fabric}, {"ornithe", GameLoader::Ornithe},
        {"fabric-loader", std::nullopt},     {"forge\t", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = game_loader_from_str(c.text);
        if (c.loader) {
            ASSERT_TRUE(parsed);
            EXPECT_EQ(*parsed, *c.loader);
        } else {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error(), fmt::format("'{}' is not a valid game loader", c.text));
        }
    }
    EXPECT_EQ(display_name(GameLoader::Ornithe), "Fabric");
    EXPECT_EQ(metadata_key(GameLoader::Ornithe), "ornithe");
    EXPECT_EQ(metadata_key(GameLoader::NeoForge), "neo");
    EXPECT_EQ(metadata_key(GameLoader::Vanilla), "minecraft");
    EXPECT_EQ(encode_game_loader(GameLoader::Vanilla), R"("minecraft")");
    EXPECT_EQ(encode_game_loader(GameLoader::Ornithe), R"("Ornithe")");
    EXPECT_FALSE(game_loader_from_number(6));
}

TEST(GameLoaderNames, JsonSpellingsAreExact)
{
    for (auto text : {R"("Vanilla")", R"("forge")", R"("neoforge")"})
        EXPECT_FALSE(decode_game_loader(text)) << text;
    EXPECT_EQ(decode_game_loader(R"("minecraft")"), GameLoader::Vanilla);
    EXPECT_EQ(decode_game_loader(R"({"Forge":null})"), GameLoader::Forge);
    auto list = decode_game_loader_list(R"(["Forge","minecraft","Forge"])");
    ASSERT_TRUE(list);
    EXPECT_EQ(encode_game_loader_list(*list), R"(["Forge","minecraft","Forge"])");
}

TEST(MergePartialVersion, ForgeOverVanillaPutsLoaderLibrariesFirstAndTakesLoaderLaunchSettings)
{
    auto game = api::minecraft::decode_version_info(read_fixture("game-metadata/1.8.9.json"));
    auto forge = decode_partial_version_info(read_fixture("game-metadata/1.8.9-forge1.8.9-11.15.1.1902-1.8.9.json"));
    ASSERT_TRUE(game && forge);
    auto game_library_count = game->libraries.size();
    auto merged = merge_partial_version(*forge, *game);
    EXPECT_EQ(merged.id, "1.8.9-forge1.8.9-11.15.1.1902-1.8.9");
    EXPECT_EQ(merged.mainClass, "net.minecraft.launchwrapper.Launch");
    EXPECT_NE(merged.minecraftArguments->find("FMLTweaker"), std::string::npos);
    EXPECT_EQ(merged.assetIndex, game->assetIndex);
    EXPECT_EQ(merged.type, VersionType::Release);
    EXPECT_FALSE(merged.javaVersion); // the loader's, which is empty; the install restores the game's
    // jopt-simple 4.6 replaces the game's jopt-simple 4.6 (same group and artifact).
    EXPECT_EQ(merged.libraries.size(), game_library_count - 1 + forge->libraries.size());
    EXPECT_EQ(merged.libraries.front().name, "net.minecraftforge:forge:1.8.9-11.15.1.1902-1.8.9");
    EXPECT_EQ(merged.libraries[forge->libraries.size()].name, "com.mojang:netty:1.8.8");
    EXPECT_EQ(std::ranges::count_if(merged.libraries, [](auto const& l) { return l.name.starts_with("net.sf.jopt-simple:"); }), 1);
}

TEST(MergePartialVersion, PlaceholderInLibraryNamesBecomesTheGameVersion)
{
    auto game = api::minecraft::decode_version_info(read_fixture("game-metadata/1.8.9.json"));
    ASSERT_TRUE(game);
    PartialVersionInfo partial;
    partial.id = "forge-${quorvane.gameVersion}";
    partial.libraries.emplace_back().name = "a:b:${quorvane.gameVersion}-${quorvane.gameVersion}";
    partial.libraries.emplace_back().name = "c:d:${brellmote.gameVersion}";
    auto merged = merge_partial_version(partial, *game);
    EXPECT_EQ(merged.id, "forge-1.8.9");
    EXPECT_EQ(merged.libraries[0].name, "a:b:1.8.9-1.8.9");
    EXPECT_EQ(merged.libraries[1].name, "c:d:${brellmote.gameVersion}");
}
