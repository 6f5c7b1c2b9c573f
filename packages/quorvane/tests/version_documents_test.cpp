#include "quorvane/api/minecraft/version_info.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace quorvane;
using namespace quorvane::api::minecraft;
using quorvane::testing::read_fixture;

namespace {

Version const& find_version(VersionManifest const& manifest, std::string_view id)
{
    auto it = std::ranges::find_if(manifest.versions, [&](Version const& v) { return v.id == id; });
    EXPECT_NE(it, manifest.versions.end());
    return *it;
}

} // namespace

TEST(VersionManifestDocument, RealManifestRoundTripsWithEveryVersionKept)
{
    auto text = read_fixture("game-metadata/version_manifest_v2.json");
    auto manifest = decode_version_manifest(text);
    ASSERT_TRUE(manifest) << manifest.error().to_string();
    EXPECT_EQ(manifest->latest.release, "26.2");

    auto const& v189 = find_version(*manifest, "1.8.9");
    EXPECT_EQ(v189.type, VersionType::Release);
    EXPECT_EQ(v189.sha1, "d546f1707a3f2b7d034eece5ea2e311eda875787");
    EXPECT_EQ(format_utc(v189.releaseTime), "2015-12-03T09:24:39Z");

    auto encoded = encode_version_manifest(*manifest);
    auto again = decode_version_manifest(encoded);
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(*again, *manifest);
    EXPECT_EQ(again->versions.size(), manifest->versions.size());
    // Compact, normalised to "Z", and the compliance level carried through.
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_NE(encoded.find(R"("id":"1.8.9","type":"release")"), std::string::npos);
    EXPECT_NE(encoded.find(R"("releaseTime":"2015-12-03T09:24:39Z","sha1":"d546f1707a3f2b7d034eece5ea2e311eda875787","complianceLevel":0})"),
              std::string::npos);
}

TEST(VersionManifestDocument, OlderManifestFormIsRefusedNamingTheFirstMissingKey)
{
    // The older manifest form lacks "sha1" and "complianceLevel"; only the newer form can be read.
    auto manifest = decode_version_manifest(read_fixture("game-metadata/version_manifest.json"));
    ASSERT_FALSE(manifest);
    EXPECT_NE(manifest.error().message.find("missing field `sha1` at versions[0]"), std::string::npos)
        << manifest.error().message;
}

TEST(VersionInfoDocument, Real189RoundTripsWithUnlistedKeysPassedThrough)
{
    auto info = decode_version_info(read_fixture("game-metadata/1.8.9.json"));
    ASSERT_TRUE(info) << info.error().to_string();
    EXPECT_EQ(info->id, "1.8.9");
    EXPECT_EQ(info->assetIndex.size, 78494u);
    EXPECT_EQ(info->assetIndex.totalSize, 114885064u);
    ASSERT_TRUE(info->javaVersion);
    EXPECT_EQ(info->javaVersion->majorVersion, 8u);
    ASSERT_TRUE(info->logging);
    EXPECT_TRUE(info->downloads.contains(DownloadType::WindowsServer));
    // "complianceLevel" is not a key of the version document; it is carried for re-encoding.
    ASSERT_TRUE(info->extra.is_object());
    EXPECT_EQ(info->extra["complianceLevel"], 0);

    auto encoded = encode_version_info(*info);
    EXPECT_NE(encoded.find(R"("complianceLevel":0)"), std::string::npos);
    EXPECT_NE(encoded.find(R"("type":"log4j2-xml","argument":)"), std::string::npos);
    auto again = decode_version_info(encoded);
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(*again, *info);
}

TEST(VersionInfoDocument, Legacy2016CopyRoundTripsWithJavaVersionWrittenAsNull)
{
    auto info = decode_version_info(read_fixture("game-metadata/1.8.9-legacy-launcher-2016.json"));
    ASSERT_TRUE(info) << info.error().to_string();
    EXPECT_FALSE(info->javaVersion);
    EXPECT_EQ(format_utc(info->releaseTime), "2015-12-03T09:24:39Z"); // read as +09:00
    EXPECT_EQ(format_utc(info->time), "2016-05-10T14:45:26Z");

    auto encoded = encode_version_info(*info);
    EXPECT_NE(encoded.find(R"("javaVersion":null)"), std::string::npos);
    EXPECT_EQ(encoded.find("\"logging\""), std::string::npos);
    EXPECT_EQ(encoded.find("\"arguments\""), std::string::npos);
    auto again = decode_version_info(encoded);
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(*again, *info);
}

namespace {

// A minimal valid version document with one key replaced by `override_json`
// (a complete `"key":value` text) or added when the key is new.
std::string version_info_with(std::string_view key, std::string_view value)
{
    std::vector<std::pair<std::string, std::string>> fields = {
        {"assetIndex", R"({"id":"1.8","sha1":"a","size":1,"totalSize":2,"url":"u"})"},
        {"assets", R"("1.8")"},
        {"downloads", R"({})"},
        {"id", R"("1.8.9")"},
        {"libraries", R"([])"},
        {"mainClass", R"("net.minecraft.client.main.Main")"},
        {"minimumLauncherVersion", "14"},
        {"releaseTime", R"("2015-12-03T09:24:39+00:00")"},
        {"time", R"("2015-12-03T09:24:39+00:00")"},
        {"type", R"("release")"},
    };
    bool replaced = false;
    for (auto& [k, v] : fields) {
        if (k == key) {
            v = value;
            replaced = true;
        }
    }
    if (!replaced && !key.empty())
        fields.emplace_back(key, value);
    std::string text = "{";
    for (auto const& [k, v] : fields) {
        if (v == "<absent>")
            continue;
        if (text.size() > 1)
            text += ',';
        text += "\"" + k + "\":" + v;
    }
    return text + "}";
}

} // namespace

TEST(VersionInfoDocument, ReadingRulesAcceptAndRefuseAsListed)
{
    struct Case {
        char const* name;
        std::string text;
        char const* refusal; // empty: accepted
    };
    Case const cases[] = {
        // Sizes are unsigned 32-bit integers without fraction or exponent.
        {"size 0", version_info_with("assetIndex", R"({"id":"i","sha1":"a","size":0,"totalSize":0,"url":"u"})"), ""},
        {"size max", version_info_with("assetIndex", R"({"id":"i","sha1":"a","size":4294967295,"totalSize":0,"url":"u"})"), ""},
        {"size too large", version_info_with("assetIndex", R"({"id":"i","sha1":"a","size":4294967296,"totalSize":0,"url":"u"})"), "expected u32"},
        {"size negative", version_info_with("assetIndex", R"({"id":"i","sha1":"a","size":-1,"totalSize":0,"url":"u"})"), "expected u32"},
        {"size fraction", version_info_with("assetIndex", R"({"id":"i","sha1":"a","size":1.0,"totalSize":0,"url":"u"})"), "expected u32"},
        {"size exponent", version_info_with("assetIndex", R"({"id":"i","sha1":"a","size":1e3,"totalSize":0,"url":"u"})"), "expected u32"},
        // Keys, duplicates and enumerations.
        {"unlisted key skipped", version_info_with("comment", R"({"deep":[1,{"x":null}]})"), ""},
        {"record key twice", version_info_with("id", R"("a","id":"b")"), "duplicate field `id`"},
        {"download kind twice keeps later", version_info_with("downloads", R"({"client":{"sha1":"a","size":1,"url":"u"},"client":{"sha1":"b","size":2,"url":"v"}})"), ""},
        {"download kind with hyphen", version_info_with("downloads", R"({"windows-server":{"sha1":"a","size":1,"url":"u"}})"), "unknown variant `windows-server`"},
        {"unknown version type", version_info_with("type", R"("beta")"), "unknown variant `beta`"},
        {"type as object with null", version_info_with("type", R"({"snapshot":null})"), ""},
        {"unknown argument kind", version_info_with("arguments", R"({"client":[]})"), "unknown variant `client`"},
        {"unknown logging side", version_info_with("logging", R"({"server":{}})"), "unknown variant `server`"},
        {"required key missing", version_info_with("mainClass", "<absent>"), "missing field `mainClass`"},
        {"required key null", version_info_with("mainClass", "null"), "invalid type: null"},
        // Logging configurations are tagged by "type", which may stand anywhere.
        {"logging type last", version_info_with("logging", R"({"client":{"argument":"a","file":{"id":"f","sha1":"s","size":1,"url":"u"},"type":"log4j2-xml"}})"), ""},
        {"logging without type", version_info_with("logging", R"({"client":{"argument":"a","file":{"id":"f","sha1":"s","size":1,"url":"u"}}})"), "missing field `type`"},
        {"logging type twice", version_info_with("logging", R"({"client":{"type":"log4j2-xml","type":"log4j2-xml","argument":"a","file":{"id":"f","sha1":"s","size":1,"url":"u"}}})"), "duplicate field `type`"},
        {"logging other tag", version_info_with("logging", R"({"client":{"type":"logback","argument":"a","file":{"id":"f","sha1":"s","size":1,"url":"u"}}})"), "unknown variant `logback`"},
        // Arguments: a string, or a ruled argument whose value is a string or a list of strings.
        {"argument number", version_info_with("arguments", R"({"game":[5]})"), "did not match any variant of Argument"},
        {"argument without value", version_info_with("arguments", R"({"game":[{"rules":[]}]})"), "missing field `value`"},
        {"argument rules null", version_info_with("arguments", R"({"game":[{"rules":null,"value":"x"}]})"), "invalid type: null"},
        // Records in array form need exactly one element per field.
        {"asset index as array", version_info_with("assetIndex", R"(["i","a",1,2,"u"])"), ""},
        {"asset index array short", version_info_with("assetIndex", R"(["i","a",1,2])"), "invalid length 4"},
        {"asset index array long", version_info_with("assetIndex", R"(["i","a",1,2,"u","x"])"), "invalid length 6"},
        // Dates need an offset.
        {"date without offset", version_info_with("time", R"("2015-12-03T09:24:39")"), "invalid date"},
        // Only white space may follow the document.
        {"trailing white space", version_info_with("", "") + " \n\t", ""},
        {"trailing character", version_info_with("", "") + " x", "improper structure"},
        {"byte-order mark", "\xEF\xBB\xBF" + version_info_with("", ""), "improper structure"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = decode_version_info(c.text);
        if (std::string_view(c.refusal).empty()) {
            EXPECT_TRUE(result) << result.error().to_string();
        } else {
            ASSERT_FALSE(result);
            EXPECT_NE(result.error().message.find(c.refusal), std::string::npos) << result.error().message;
        }
    }
}

TEST(VersionInfoDocument, WrittenFormsMatchTheWritingRules)
{
    auto info = decode_version_info(version_info_with(
        "arguments", R"({"game":["--demo",{"value":"--width"},{"rules":[{"action":"allow"}],"value":["a"]}]})"));
    ASSERT_TRUE(info) << info.error().to_string();
    auto encoded = encode_version_info(*info);
    // A ruled argument always carries "rules"; a one-element value list stays a list.
    EXPECT_NE(encoded.find(R"("arguments":{"game":["--demo",{"rules":[],"value":"--width"},{"rules":[{"action":"allow"}],"value":["a"]}]})"),
              std::string::npos)
        << encoded;
    EXPECT_NE(encoded.find(R"("javaVersion":null)"), std::string::npos);
    for (auto key : {"\"logging\"", "\"minecraftArguments\"", "\"data\"", "\"processors\""})
        EXPECT_EQ(encoded.find(key), std::string::npos) << key;
    auto again = decode_version_info(encoded);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *info);
}

TEST(VersionInfoDocument, ValuesNestedDeeperThan127AreRefused)
{
    auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
    };
    // The document's own object is level 1; a library's checksums list sits at level 4.
    auto read_depth = [&](int depth) {
        return json::decode<int>(nested(depth), [](json::Value const& root) {
            std::function<int(json::Value const&)> walk = [&](json::Value const& value) {
                int deepest = value.depth();
                for (auto const& element : value.elements())
                    deepest = std::max(deepest, walk(element));
                return deepest;
            };
            return walk(root);
        });
    };
    auto ok = read_depth(127);
    ASSERT_TRUE(ok) << ok.error().to_string();
    EXPECT_EQ(*ok, 127);
    auto refused = read_depth(128);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("recursion limit exceeded"), std::string::npos);
}

TEST(VersionInfoDocument, MalformedJsonNamesLineAndColumn)
{
    auto result = decode_version_info("{\n  \"id\": tru\n}");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().line, 2u);
    EXPECT_GT(result.error().column, 0u);
}

TEST(AssetsIndexDocument, Real18IndexReadsEveryObject)
{
    auto index = decode_assets_index(read_fixture("game-metadata/assets-index-1.8-legacy-launcher-2016.json"));
    ASSERT_TRUE(index) << index.error().to_string();
    EXPECT_EQ(index->objects.size(), 734u);
    auto repeated = decode_assets_index(R"({"objects":{"a":{"hash":"1","size":1},"a":{"hash":"2","size":2}},"map_to_resources":true})");
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->objects.at("a").hash, "2");
    EXPECT_FALSE(decode_assets_index(R"({"objects":{},"objects":{}})"));
}
