#include "korvel_mc/install/natives.hpp"

#include "install_support.hpp"

namespace korvel_mc::testing {
namespace {

using install::Platform;
using quorvane::api::minecraft::Library;
using quorvane::api::minecraft::LibraryDownload;
using quorvane::api::minecraft::LibraryDownloads;
using quorvane::api::minecraft::Os;

Library natives_library(std::string name, std::map<Os, std::string> natives,
                        std::map<std::string, LibraryDownload> classifiers)
{
    Library library;
    library.name = std::move(name);
    library.natives = std::move(natives);
    LibraryDownloads downloads;
    downloads.classifiers = std::move(classifiers);
    library.downloads = std::move(downloads);
    return library;
}

LibraryDownload jar(std::string sha1, std::string url = "https://example.invalid/n.jar")
{
    LibraryDownload download;
    download.sha1 = std::move(sha1);
    download.size = 10;
    download.url = std::move(url);
    return download;
}

TEST(NativesArtifact, PlatformKeyAndArchTemplateChooseTheJar)
{
    auto library = natives_library("org.example:demo-natives:1.2",
                                   {{Os::Windows, "natives-windows-${arch}"},
                                    {Os::Linux, "natives-linux"},
                                    {Os::LinuxArm64, "natives-${arch}-${arch}"}},
                                   {{"natives-windows-64", jar("w")}, {"natives-linux", jar("l")},
                                    {"natives-64-64", jar("a")}});
    struct Case {
        char const* name;
        char const* java_arch;
        Platform platform;
        char const* sha1; // empty: no jar
    };
    Case const cases[] = {
        {"linux amd64 takes the linux classifier", "amd64", Platform::Linux, "l"},
        {"an empty arch counts as the plain key", "", Platform::Linux, "l"},
        {"aarch64 picks the arm key and replaces every ${arch}", "aarch64", Platform::Linux, "a"},
        {"windows replaces ${arch} by 64 whatever the arch", "x86", Platform::Windows, "w"},
        {"no fallback from windows-arm64 to windows", "aarch64", Platform::Windows, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const* found = install::natives_artifact(library, c.java_arch, c.platform);
        if (std::string_view(c.sha1).empty()) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->sha1, c.sha1);
        }
    }
}

TEST(NativesLabels, LabelGroupKeyAndCoordinateClassifier)
{
    EXPECT_EQ(install::library_label("org.example:demo-natives:1.2"), "demo-natives 1.2");
    EXPECT_EQ(install::library_label("plainname"), "plainname");
    EXPECT_EQ(install::library_group_key("org.lwjgl:lwjgl:3.2:natives-linux"), "org.lwjgl:lwjgl");
    EXPECT_EQ(install::library_group_key("single"), "single");
    EXPECT_EQ(install::coordinate_natives_classifier("a:b:1:natives-linux"), "natives-linux");
    EXPECT_EQ(install::coordinate_natives_classifier("a:b:1:natives-"), "natives-");
    EXPECT_EQ(install::coordinate_natives_classifier("a:b:1:sources"), std::nullopt);
    EXPECT_EQ(install::coordinate_natives_classifier("a:b:1"), std::nullopt);
    EXPECT_EQ(install::natives_folder_name("aarch64"), "arm64");
    EXPECT_EQ(install::natives_folder_name("arm"), "arm32");
    EXPECT_EQ(install::natives_folder_name("x86_64"), "x64");
}

TEST(NativesMarker, ContractIsTrimmedButCaseSensitive)
{
    korvel_testing::TempDir temp;
    auto library = natives_library("org.example:demo-natives:1.2", {{Os::Linux, "natives-linux"}},
                                   {{"natives-linux", jar("abcdef")}});
    auto marker = install::natives_marker_path(temp.path(), library);
    EXPECT_EQ(marker, temp.path() / ".extracted/org.example_demo-natives_1.2");
    struct Case {
        char const* name;
        std::optional<std::string> content;
        bool extracted;
    };
    Case const cases[] = {
        {"missing marker", std::nullopt, false},
        {"exact digest", "abcdef", true},
        {"digest with a line end", "abcdef\r\n", true},
        {"digest in other case", "ABCDEF", false},
        {"another digest", "012345", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(marker);
        if (c.content)
            write_text(marker, *c.content);
        EXPECT_EQ(install::natives_extracted(temp.path(), library, "amd64", Platform::Linux), c.extracted);
    }
    // Without a jar for this platform there is nothing to extract.
    EXPECT_TRUE(install::natives_extracted(temp.path(), library, "aarch64", Platform::Linux));
    // An empty digest accepts any readable marker, an empty one too.
    auto unpinned = natives_library("a:b:1", {{Os::Linux, "natives-linux"}}, {{"natives-linux", jar("")}});
    write_text(install::natives_marker_path(temp.path(), unpinned), "");
    EXPECT_TRUE(install::natives_extracted(temp.path(), unpinned, "amd64", Platform::Linux));
}

class NativesExtractTest : public InstallWorldTest {};

TEST_F(NativesExtractTest, MarkerWriteHoldsExactlyTheDigest)
{
    auto library = natives_library("org.example:demo-natives:1.2", {}, {});
    auto written = run(install::write_natives_marker(temp.path() / "n", library, "0123abcd"));
    ASSERT_TRUE(written.has_value()) << written.error().display();
    EXPECT_EQ(read_text(temp.path() / "n/.extracted/org.example_demo-natives_1.2"), "0123abcd");
}

TEST_F(NativesExtractTest, JarIsUnpackedWithoutMetaInfAndNothingEscapesTheFolder)
{
    auto bytes = korvel_fake_world::stored_zip({{"META-INF/MANIFEST.MF", "m"},
                                                {"META-INFO.txt", "skipped too"},
                                                {"meta-inf/kept.txt", "kept"},
                                                {"a.so", "a"},
                                                {"sub/b.so", "b"},
                                                {"../escape.so", "x"}});
    auto sha1 = korvel_fake_world::sha1_of(bytes);
    server.serve("/n.jar", bytes);
    auto library = natives_library("org.example:demo-natives:1.2", {{Os::Linux, "natives-linux"}},
                                   {{"natives-linux", jar(sha1, server.url("/n.jar"))}});
    auto folder = temp.path() / "natives" / "1.8.9";
    install::PlannedLibrary planned{library, false, true};
    auto result = run(install::extract_library_natives(planned, "amd64", folder, context()));
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(read_text(folder / "a.so"), "a");
    EXPECT_EQ(read_text(folder / "sub/b.so"), "b");
    EXPECT_EQ(read_text(folder / "meta-inf/kept.txt"), "kept");
    EXPECT_FALSE(std::filesystem::exists(folder / "META-INF"));
    EXPECT_FALSE(std::filesystem::exists(folder / "META-INFO.txt"));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "natives" / "escape.so"));
    EXPECT_EQ(read_text(folder / ".extracted/org.example_demo-natives_1.2"), sha1);
}

TEST_F(NativesExtractTest, ADigestMismatchWritesNothing)
{
    server.serve("/n.jar", korvel_fake_world::stored_zip({{"a.so", "a"}}));
    auto library = natives_library("org.example:demo-natives:1.2", {{Os::Linux, "natives-linux"}},
                                   {{"natives-linux", jar(std::string(40, '0'), server.url("/n.jar"))}});
    auto folder = temp.path() / "natives";
    install::PlannedLibrary planned{library, false, true};
    auto result = run(install::extract_library_natives(planned, "amd64", folder, context()));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is<MinecraftError::Request>());
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(NativeLibraries, AVersionWithNativesButNoneForThisPlatformIsRefused)
{
    auto version = parse_version(read_text(std::filesystem::path(KORVEL_FIXTURES_DIR) / "game-metadata/1.8.9.json"));
    auto linux = install::native_libraries(version, "amd64", false, Platform::Linux);
    ASSERT_TRUE(linux.has_value());
    std::vector<std::string> names;
    for (auto const* library : *linux)
        names.push_back(library->name);
    EXPECT_EQ(names, (std::vector<std::string>{"org.lwjgl.lwjgl:lwjgl-platform:2.9.4-nightly-20150209",
                                               "net.java.jinput:jinput-platform:2.0.5"}));
    auto arm = install::native_libraries(version, "aarch64", false, Platform::Linux);
    ASSERT_FALSE(arm.has_value());
    EXPECT_EQ(arm.error().display(),
              "1.8.9 ships no native libraries for linux-aarch64; this platform is not supported by this version");
}

class NativesCheckTest : public korvel_testing::RuntimeTest {};

TEST_F(NativesCheckTest, JarContentsDecideTheVerdictPerGroup)
{
    struct Case {
        char const* name;
        std::vector<std::pair<std::string, std::string>> entries;
        char const* java_arch;
        bool unsupported;
    };
    Case const cases[] = {
        {"the runtime's architecture folder", {{"linux/x64/liblwjgl.so", "x"}, {"linux/x86/liblwjgl.so", "x"}},
         "amd64", false},
        {"split by architecture without this one", {{"linux/x64/liblwjgl.so", "x"}}, "aarch64", true},
        {"not split at all", {{"liblwjgl.so", "x"}}, "aarch64", false},
        {"no native library", {{"readme.txt", "x"}}, "amd64", true},
        {"upper-case extension is not one", {{"LIBLWJGL.SO", "x"}}, "amd64", true},
        {"a folder only containing an arch name", {{"x64-old/liblwjgl.so", "x"}}, "amd64", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_testing::TempDir temp;
        auto version =
            parse_version(read_text(std::filesystem::path(KORVEL_FIXTURES_DIR) / "game-metadata/1.8.9.json"));
        Library library;
        library.name = "org.lwjgl:lwjgl:3.2.2:natives-linux";
        version.libraries = {library};
        write_text(temp.path() / "libraries/org/lwjgl/lwjgl/3.2.2/lwjgl-3.2.2-natives-linux.jar",
                   korvel_fake_world::stored_zip(c.entries));
        auto check = run(install::check_natives(install::GameFolders::at(temp.path()), version, c.java_arch, false,
                                                Platform::Linux));
        ASSERT_TRUE(check.has_value());
        EXPECT_EQ(check->unsupported.empty(), !c.unsupported);
        EXPECT_TRUE(check->missing_or_unreadable.empty());
    }
}

} // namespace
} // namespace korvel_mc::testing
