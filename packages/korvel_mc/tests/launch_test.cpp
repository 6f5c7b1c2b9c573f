#include "korvel_mc/arguments/classpath.hpp"
#include "korvel_mc/arguments/launch_arguments.hpp"
#include "korvel_mc/install/library_path.hpp"
#include "korvel_mc/install/rules.hpp"

#include <korvel_testing/temp_dir.hpp>
#include <quorvane/api/modded/manifest.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace korvel_mc;
using namespace korvel_mc::install;
using namespace korvel_mc::arguments;
using quorvane::api::minecraft::VersionInfo;

namespace {

std::string read_fixture(std::string const& relative)
{
    std::ifstream in(std::filesystem::path(KORVEL_FIXTURES_DIR) / relative, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

VersionInfo vanilla_189()
{
    return *quorvane::api::minecraft::decode_version_info(read_fixture("game-metadata/1.8.9.json"));
}

VersionInfo forge_189()
{
    auto forge = quorvane::api::modded::decode_partial_version_info(
        read_fixture("game-metadata/1.8.9-forge1.8.9-11.15.1.1902-1.8.9.json"));
    return quorvane::api::modded::merge_partial_version(*forge, vanilla_189());
}

std::vector<quorvane::api::minecraft::Rule> rules_of(std::string_view library_json)
{
    return *quorvane::api::minecraft::decode_library(library_json)->rules;
}

} // namespace

TEST(RulesApply, RealLibraryRulesOnEachPlatform)
{
    // The rule lists of the real 1.8.9 document.
    auto const allow_but_osx = rules_of(R"({"name":"a:b:1","rules":[{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}]})");
    auto const osx_only = rules_of(R"({"name":"a:b:1","rules":[{"action":"allow","os":{"name":"osx"}}]})");
    auto const allow_but_linux = rules_of(R"({"name":"a:b:1","rules":[{"action":"allow"},{"action":"disallow","os":{"name":"linux"}}]})");
    auto const windows_only = rules_of(R"({"name":"a:b:1","rules":[{"action":"allow","os":{"name":"windows"}}]})");
    auto const linux_arm_only = rules_of(R"({"name":"a:b:1","rules":[{"action":"allow","os":{"name":"linux-arm64"}}]})");
    auto const x86_only = rules_of(R"({"name":"a:b:1","rules":[{"action":"allow","os":{"name":"linux","arch":"x86"}}]})");
    auto const demo_only = rules_of(R"({"name":"a:b:1","rules":[{"action":"allow","features":{"is_demo_user":true}}]})");
    auto const custom_resolution = rules_of(R"({"name":"a:b:1","rules":[{"action":"allow","features":{"has_custom_resolution":true}}]})");
    auto const disallow_feature_absent = rules_of(R"({"name":"a:b:1","rules":[{"action":"disallow","features":{}}]})");
    auto const disallow_only_windows = rules_of(R"({"name":"a:b:1","rules":[{"action":"disallow","os":{"name":"windows"}}]})");

    struct Case {
        char const* name;
        std::vector<quorvane::api::minecraft::Rule> const& rules;
        Platform platform;
        char const* arch;
        bool updated;
        bool applies;
    };
    std::vector<quorvane::api::minecraft::Rule> const none;
    Case const cases[] = {
        {"empty list", none, Platform::Linux, "amd64", false, true},
        // Linux rows.
        {"lwjgl 2.9.4 on linux", allow_but_osx, Platform::Linux, "amd64", false, true},
        {"lwjgl 2.9.2 on linux", osx_only, Platform::Linux, "amd64", false, false},
        {"twitch-platform on linux", allow_but_linux, Platform::Linux, "amd64", false, false},
        {"twitch-external on linux", windows_only, Platform::Linux, "amd64", false, false},
        {"linux-arm64 rule on amd64", linux_arm_only, Platform::Linux, "amd64", false, false},
        {"linux-arm64 rule on aarch64", linux_arm_only, Platform::Linux, "aarch64", false, true},
        {"linux-arm64 rule with updated flag", linux_arm_only, Platform::Linux, "amd64", true, true},
        {"32-bit arch never matches", x86_only, Platform::Linux, "amd64", false, false},
        // Windows rows.
        {"twitch-platform on windows", allow_but_linux, Platform::Windows, "amd64", false, true},
        {"twitch-external on windows", windows_only, Platform::Windows, "amd64", false, true},
        {"windows rule on arm64 without updated flag", windows_only, Platform::Windows, "aarch64", false, false},
        {"windows rule on arm64 with updated flag", windows_only, Platform::Windows, "aarch64", true, true},
        // Features: a matching flag value lets in, a disallow rule that does not match adds an allow.
        {"demo feature", demo_only, Platform::Linux, "amd64", false, false},
        {"custom resolution feature", custom_resolution, Platform::Linux, "amd64", false, true},
        {"disallow with no flags", disallow_feature_absent, Platform::Linux, "amd64", false, true},
        {"disallow windows on linux", disallow_only_windows, Platform::Linux, "amd64", false, true},
        {"disallow windows on windows", disallow_only_windows, Platform::Windows, "amd64", false, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rules_apply(c.rules, c.arch, c.updated, c.platform), c.applies);
    }
}

TEST(LibraryPath, CoordinatesMapToFilesInsideTheLibrariesFolder)
{
    struct Case {
        char const* coordinate;
        char const* path; // or the error text
        bool ok;
    };
    Case const cases[] = {
        {"a.b:c:1.0", "a/b/c/1.0/c-1.0.jar", true},
        {"a.b:c:1.0:natives-windows", "a/b/c/1.0/c-1.0-natives-windows.jar", true},
        {"a.b:c:1.0@zip", "a/b/c/1.0/c-1.0.zip", true},
        {"a.b:c:1.0@zip:natives", "a/b/c/1.0@zip/c-1.0@zip-natives.jar", true},
        {"a.b:c:1.0:data:ignored@txt", "a/b/c/1.0/c-1.0-data.jar", true},
        {"a.b:c:1.0:mappings@txt", "a/b/c/1.0/c-1.0-mappings.txt", true},
        {"a.b:c", "unable to find version for library a.b:c", false},
        {"abc", "unable to find name for library abc", false},
        // Coordinates come from downloaded documents: none may climb out.
        {"a:..:..", "library a:..:.. would leave the libraries folder", false},
        {"..:b:1", "library ..:b:1 would leave the libraries folder", false},
        {"a..b:c:1", "library a..b:c:1 would leave the libraries folder", false},
        {"a:b:1:x\\..\\..", "library a:b:1:x\\..\\.. would leave the libraries folder", false},
        {"a::1", "library a::1 would leave the libraries folder", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.coordinate);
        auto path = library_path(c.coordinate);
        ASSERT_EQ(path.has_value(), c.ok);
        EXPECT_EQ(c.ok ? *path : path.error(), c.path);
    }
}

TEST(LibraryPath, ResolvingNamesTheExpectedFileOrPassesMissingOutputsThrough)
{
    korvel_testing::TempDir dir;
    auto libraries = dir / "libraries";
    korvel_testing::write_text(libraries / "org/sample/patcher/1.0/patcher-1.0.jar", "jar");
    auto canonical = std::filesystem::canonical(libraries).string();

    auto present = resolve_library_file(libraries, "org.sample:patcher:1.0", AllowMissing::No);
    ASSERT_TRUE(present);
    EXPECT_EQ(*present, canonical + "/org/sample/patcher/1.0/patcher-1.0.jar");

    auto missing = resolve_library_file(libraries, "org.sample:other:1.0", AllowMissing::No);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(),
              fmt::format("library org.sample:other:1.0 is missing from the install; the game cannot start without it "
                          "(expected at {}/org/sample/other/1.0/other-1.0.jar)",
                          libraries.string()));
    auto output = resolve_library_file(libraries, "org.sample:other:1.0", AllowMissing::Yes);
    EXPECT_EQ(output, (libraries / "org/sample/other/1.0/other-1.0.jar").string());
    auto climbing = resolve_library_file(libraries, "a:..:..", AllowMissing::Yes);
    ASSERT_FALSE(climbing);
    EXPECT_EQ(climbing.error().display(), "failed to resolve library artifact path for a:..:..");
}

namespace {

// A data folder with every class-path library of the version present as an empty file.
struct LaunchFolders {
    korvel_testing::TempDir dir;
    std::filesystem::path data;
    std::filesystem::path libraries;
    std::filesystem::path client_jar;

    explicit LaunchFolders(VersionInfo const& info)
    {
        data = std::filesystem::canonical(dir.path());
        libraries = data / "metadata/libraries";
        client_jar = data / "metadata/versions/1.8.9/1.8.9.jar";
        korvel_testing::write_text(client_jar, "");
        for (auto const& library : info.libraries) {
            if (belongs_on_classpath(library, "amd64", false, Platform::Linux))
                korvel_testing::write_text(libraries / *library_path(library.name), "");
        }
        for (auto folder : {"metadata/natives/1.8.9", "metadata/assets", "metadata/resources", "clusters/Sample"})
            std::filesystem::create_directories(data / folder);
    }

    // Every mention of the data folder written as "<data>".
    std::vector<std::string> relative(std::vector<std::string> entries) const
    {
        for (auto& entry : entries)
            entry = quorvane::api::modded::replace_all(entry, data.string(), "<data>");
        return entries;
    }
};

std::vector<std::string> const VANILLA_LIBRARIES = {
    "com/mojang/netty/1.8.8/netty-1.8.8.jar",
    "oshi-project/oshi-core/1.1/oshi-core-1.1.jar",
    "net/java/dev/jna/jna/3.4.0/jna-3.4.0.jar",
    "net/java/dev/jna/platform/3.4.0/platform-3.4.0.jar",
    "com/ibm/icu/icu4j-core-mojang/51.2/icu4j-core-mojang-51.2.jar",
    "net/sf/jopt-simple/jopt-simple/4.6/jopt-simple-4.6.jar",
    "com/paulscode/codecjorbis/20101023/codecjorbis-20101023.jar",
    "com/paulscode/codecwav/20101023/codecwav-20101023.jar",
    "com/paulscode/libraryjavasound/20101123/libraryjavasound-20101123.jar",
    "com/paulscode/librarylwjglopenal/20100824/librarylwjglopenal-20100824.jar",
    "com/paulscode/soundsystem/20120107/soundsystem-20120107.jar",
    "io/netty/netty-all/4.0.23.Final/netty-all-4.0.23.Final.jar",
    "com/google/guava/guava/17.0/guava-17.0.jar",
    "org/apache/commons/commons-lang3/3.3.2/commons-lang3-3.3.2.jar",
    "commons-io/commons-io/2.4/commons-io-2.4.jar",
    "commons-codec/commons-codec/1.9/commons-codec-1.9.jar",
    "net/java/jinput/jinput/2.0.5/jinput-2.0.5.jar",
    "net/java/jutils/jutils/1.0.0/jutils-1.0.0.jar",
    "com/google/code/gson/gson/2.2.4/gson-2.2.4.jar",
    "com/mojang/authlib/1.5.21/authlib-1.5.21.jar",
    "com/mojang/realms/1.7.59/realms-1.7.59.jar",
    "org/apache/commons/commons-compress/1.8.1/commons-compress-1.8.1.jar",
    "org/apache/httpcomponents/httpclient/4.3.3/httpclient-4.3.3.jar",
    "commons-logging/commons-logging/1.1.3/commons-logging-1.1.3.jar",
    "org/apache/httpcomponents/httpcore/4.3.2/httpcore-4.3.2.jar",
    "org/apache/logging/log4j/log4j-api/2.0-beta9/log4j-api-2.0-beta9.jar",
    "org/apache/logging/log4j/log4j-core/2.0-beta9/log4j-core-2.0-beta9.jar",
    "org/lwjgl/lwjgl/lwjgl/2.9.4-nightly-20150209/lwjgl-2.9.4-nightly-20150209.jar",
    "org/lwjgl/lwjgl/lwjgl_util/2.9.4-nightly-20150209/lwjgl_util-2.9.4-nightly-20150209.jar",
    "org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/lwjgl-platform-2.9.4-nightly-20150209.jar",
    "tv/twitch/twitch/6.5/twitch-6.5.jar",
};

std::vector<std::string> const FORGE_LIBRARIES = {
    "net/minecraftforge/forge/1.8.9-11.15.1.1902-1.8.9/forge-1.8.9-11.15.1.1902-1.8.9.jar",
    "net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar",
    "org/ow2/asm/asm-all/5.0.3/asm-all-5.0.3.jar",
    "jline/jline/2.13/jline-2.13.jar",
    "com/typesafe/akka/akka-actor_2.11/2.3.3/akka-actor_2.11-2.3.3.jar",
    "com/typesafe/config/1.2.1/config-1.2.1.jar",
    "org/scala-lang/scala-actors-migration_2.11/1.1.0/scala-actors-migration_2.11-1.1.0.jar",
    "org/scala-lang/scala-compiler/2.11.1/scala-compiler-2.11.1.jar",
    "org/scala-lang/plugins/scala-continuations-library_2.11/1.0.2/scala-continuations-library_2.11-1.0.2.jar",
    "org/scala-lang/plugins/scala-continuations-plugin_2.11.1/1.0.2/scala-continuations-plugin_2.11.1-1.0.2.jar",
    "org/scala-lang/scala-library/2.11.1/scala-library-2.11.1.jar",
    "org/scala-lang/scala-parser-combinators_2.11/1.0.1/scala-parser-combinators_2.11-1.0.1.jar",
    "org/scala-lang/scala-reflect/2.11.1/scala-reflect-2.11.1.jar",
    "org/scala-lang/scala-swing_2.11/1.0.1/scala-swing_2.11-1.0.1.jar",
    "org/scala-lang/scala-xml_2.11/1.0.2/scala-xml_2.11-1.0.2.jar",
    "lzma/lzma/0.0.1/lzma-0.0.1.jar",
    "net/sf/jopt-simple/jopt-simple/4.6/jopt-simple-4.6.jar",
    "java3d/vecmath/1.5.2/vecmath-1.5.2.jar",
    "net/sf/trove4j/trove4j/3.0.3/trove4j-3.0.3.jar",
};

std::vector<std::string> with_prefix(std::vector<std::string> const& paths)
{
    std::vector<std::string> result;
    for (auto const& path : paths)
        result.push_back("<data>/metadata/libraries/" + path);
    return result;
}

} // namespace

TEST(Classpath, VanillaOrderIsDocumentOrderWithTheClientJarLast)
{
    auto info = vanilla_189();
    LaunchFolders folders(info);
    auto entries = classpath_entries(folders.libraries, info.libraries, folders.client_jar, "amd64", false, Platform::Linux);
    ASSERT_TRUE(entries) << entries.error().display();
    auto expected = with_prefix(VANILLA_LIBRARIES);
    expected.push_back("<data>/metadata/versions/1.8.9/1.8.9.jar");
    EXPECT_EQ(folders.relative(*entries), expected);
}

TEST(Classpath, ForgeLibrariesComeFirstAndEachGroupAndArtifactOnce)
{
    auto info = forge_189();
    LaunchFolders folders(info);
    auto entries = classpath_entries(folders.libraries, info.libraries, folders.client_jar, "amd64", false, Platform::Linux);
    ASSERT_TRUE(entries) << entries.error().display();
    auto expected = with_prefix(FORGE_LIBRARIES);
    for (auto const& path : with_prefix(VANILLA_LIBRARIES)) {
        if (path.find("jopt-simple") == std::string::npos)
            expected.push_back(path);
    }
    expected.push_back("<data>/metadata/versions/1.8.9/1.8.9.jar");
    EXPECT_EQ(folders.relative(*entries), expected);

    auto text = build_classpath(folders.libraries, info.libraries, folders.client_jar, "amd64", false, Platform::Linux);
    ASSERT_TRUE(text);
    EXPECT_EQ(std::ranges::count(*text, ':'), static_cast<long>(expected.size() - 1));
}

TEST(Classpath, DuplicatesKeepTheFirstAndNativesOnlyLibrariesStayOff)
{
    korvel_testing::TempDir dir;
    auto libraries = dir / "libraries";
    auto jar = dir / "client.jar";
    korvel_testing::write_text(jar, "");
    for (auto path : {"a/b/2.0/b-2.0.jar", "a/b/1.0/b-1.0.jar", "n/plain/1/plain-1.jar"})
        korvel_testing::write_text(libraries / path, "");
    auto document = quorvane::api::minecraft::decode_version_info(
        R"({"assetIndex":{"id":"1.8","sha1":"a","size":1,"totalSize":2,"url":"u"},"assets":"1.8","downloads":{},"id":"x",)"
        R"("libraries":[{"name":"a:b:2.0"},{"name":"a:b:1.0"},{"name":"n:natives:1","downloads":{"classifiers":{}}},)"
        R"({"name":"n:plain:1"},{"name":"n:off:1","include_in_classpath":false}],)"
        R"("mainClass":"M","minimumLauncherVersion":1,"releaseTime":"2015-12-03T09:24:39Z","time":"2015-12-03T09:24:39Z","type":"release"})");
    ASSERT_TRUE(document);
    auto entries = classpath_entries(libraries, document->libraries, jar, "amd64", false, Platform::Linux);
    ASSERT_TRUE(entries) << entries.error().display();
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_TRUE((*entries)[0].ends_with("a/b/2.0/b-2.0.jar"));
    EXPECT_TRUE((*entries)[1].ends_with("n/plain/1/plain-1.jar"));
    EXPECT_TRUE((*entries)[2].ends_with("client.jar"));
}

namespace {

// A sample launch: account, cluster folder, Java 8 on 64-bit Linux with 2 GiB.
struct SampleLaunch {
    VersionInfo info;
    LaunchFolders folders;
    std::vector<std::string> command;

    explicit SampleLaunch(VersionInfo version) : info(std::move(version)), folders(info)
    {
        auto classpath = build_classpath(folders.libraries, info.libraries, folders.client_jar, "amd64", false,
                                         Platform::Linux);
        EXPECT_TRUE(classpath);
        JvmArgumentsInput jvm;
        jvm.natives_dir = folders.data / "metadata/natives/1.8.9";
        jvm.libraries_dir = folders.libraries;
        jvm.classpath = *classpath;
        jvm.version_name = info.id;
        jvm.max_memory_mb = 2048;
        jvm.custom_jvm = R"(-Dfml.ignoreInvalidMinecraftCertificates=true "-Dsample.note=two words")";
        jvm.java_arch = "amd64";
        jvm.java_major = 8;
        jvm.platform = Platform::Linux;
        GameArgumentsInput game;
        game.legacy = info.minecraftArguments;
        game.player_name = "Steve_1889";
        game.access_token = "token.abc";
        game.player_id = "0123456789abcdef0123456789abcdef";
        game.version_name = info.id;
        game.assets_index_name = info.assetIndex.id;
        game.game_dir = folders.data / "clusters/Sample";
        game.assets_dir = folders.data / "metadata/assets";
        game.resources_dir = folders.data / "metadata/resources";
        game.java_arch = "amd64";
        game.platform = Platform::Linux;
        auto jvm_args = jvm_arguments(jvm);
        auto game_args = game_arguments(game);
        EXPECT_TRUE(jvm_args && game_args);
        command = *jvm_args;
        command.push_back(info.mainClass);
        command.insert(command.end(), game_args->begin(), game_args->end());
        auto cp = std::ranges::find(command, *classpath);
        if (cp != command.end())
            *cp = "<classpath>";
        command = folders.relative(std::move(command));
    }
};


} // namespace

TEST(LaunchArguments, Vanilla189CommandMatchesTheGoldenList)
{
    SampleLaunch launch(vanilla_189());
    std::vector<std::string> const golden = {
        "-Djava.library.path=<data>/metadata/natives/1.8.9",
        "-cp", "<classpath>",
        "-Xms512M", "-XX:+UseG1GC", "-XX:+ParallelRefProcEnabled", "-Xmx2048M",
        "-Dfml.ignoreInvalidMinecraftCertificates=true", "-Dsample.note=two words",
        "net.minecraft.client.main.Main",
        "--username", "Steve_1889", "--version", "1.8.9",
        "--gameDir", "<data>/clusters/Sample", "--assetsDir", "<data>/metadata/assets",
        "--assetIndex", "1.8", "--uuid", "0123456789abcdef0123456789abcdef",
        "--accessToken", "token.abc", "--userProperties", "{}", "--userType", "msa",
    };
    EXPECT_EQ(launch.command, golden);
}

TEST(LaunchArguments, Forge189CommandMatchesTheGoldenList)
{
    SampleLaunch launch(forge_189());
    std::vector<std::string> const golden = {
        "-Djava.library.path=<data>/metadata/natives/1.8.9",
        "-cp", "<classpath>",
        "-Xms512M", "-XX:+UseG1GC", "-XX:+ParallelRefProcEnabled", "-Xmx2048M",
        "-Dfml.ignoreInvalidMinecraftCertificates=true", "-Dsample.note=two words",
        "net.minecraft.launchwrapper.Launch",
        "--username", "Steve_1889", "--version", "1.8.9-forge1.8.9-11.15.1.1902-1.8.9",
        "--gameDir", "<data>/clusters/Sample", "--assetsDir", "<data>/metadata/assets",
        "--assetIndex", "1.8", "--uuid", "0123456789abcdef0123456789abcdef",
        "--accessToken", "token.abc", "--userProperties", "{}", "--userType", "msa",
        "--tweakClass", "net.minecraftforge.fml.common.launcher.FMLTweaker",
    };
    EXPECT_EQ(launch.command, golden);
}

TEST(LaunchArguments, TemplatesApplyRulesAndInsertedValuesAreNotRescanned)
{
    korvel_testing::TempDir dir;
    std::filesystem::create_directories(dir / "natives");
    auto arguments = quorvane::api::minecraft::decode_version_info(
        R"({"arguments":{"jvm":["-Dname=${launcher_name}",{"rules":[{"action":"allow","os":{"name":"windows"}}],"value":"-XstartOnFirstThread"},"-cp","${classpath}"],)"
        R"("game":["--width","${resolution_width}",{"rules":[{"action":"allow","features":{"is_demo_user":true}}],"value":"--demo"}]},)"
        R"("assetIndex":{"id":"1.8","sha1":"a","size":1,"totalSize":2,"url":"u"},"assets":"1.8","downloads":{},"id":"x","libraries":[],)"
        R"("mainClass":"M","minimumLauncherVersion":1,"releaseTime":"2015-12-03T09:24:39Z","time":"2015-12-03T09:24:39Z","type":"release"})");
    ASSERT_TRUE(arguments);
    JvmArgumentsInput jvm;
    jvm.templates = arguments->arguments->at(quorvane::api::minecraft::ArgumentType::Jvm);
    jvm.natives_dir = dir / "natives";
    jvm.classpath = "${launcher_version}";
    jvm.java_arch = "amd64";
    jvm.java_major = 25;
    jvm.max_memory_mb = 8192;
    jvm.platform = Platform::Linux;
    auto result = jvm_arguments(jvm);
    ASSERT_TRUE(result);
    auto natives = std::filesystem::canonical(dir / "natives").string();
    EXPECT_EQ(*result, (std::vector<std::string>{"-Dname=Korvel", "-cp", "${launcher_version}",
                                                 "-Djava.library.path=" + natives, "-Xms512M", "-XX:+UseZGC",
                                                 "-XX:+UseCompactObjectHeaders", "--add-modules=jdk.incubator.vector",
                                                 "-Xmx8192M"}));
    EXPECT_EQ(split_words(R"(a "b c" "" d"e f"g)"), (std::vector<std::string>{"a", "b c", "", "de fg"}));
}
