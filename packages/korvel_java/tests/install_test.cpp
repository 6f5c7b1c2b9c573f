#include "korvel_java/install/installer.hpp"

#include "korvel_java/service/records.hpp"
#include "korvel_java/service/vendor_install.hpp"
#include "korvel_java/vendors/mojang.hpp"
#include "support/vendor_world.hpp"

#include <korvel_common/paths.hpp>
#include <korvel_testing/runtime.hpp>

#include <sys/stat.h>

namespace korvel_java {
namespace {

using namespace korvel_java::testing;

class InstallTest : public korvel_testing::RuntimeTest {
protected:
    Path java_dir() const { return dir / "metadata" / "java"; }

    service::JavaServiceContext context()
    {
        vendors::VendorContext vendor_context{make_http(), gui.bus(), java_dir(), world.endpoints(),
                                              VendorPlatform::linux_x64()};
        service::GpuPreferenceRemover no_preferences = [](Path const&) {
            return std::expected<bool, std::error_code>(false);
        };
        return service::JavaServiceContext{store, std::move(vendor_context), locate::SearchRoots{}, {},
                                           [] { return vendors::all_catalogs(); }, std::move(no_preferences)};
    }

    std::vector<std::string> java_dir_entries() const
    {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(java_dir()))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }

    korvel_testing::TempDir dir;
    VendorWorld world;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    PromptAnswerer gui{runtime, std::nullopt};
};

bool is_executable(Path const& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
}

TEST_F(InstallTest, EachVendorsCatalogueShapeInstallsARecordedRuntime)
{
    world.adoptium(17, "OpenJDK17U-jdk_x64_linux_hotspot_17.0.9_9.zip",
                   make_zip(fake_jdk_members("jdk-17.0.9+9", "17.0.9", "Eclipse Adoptium")));
    world.zulu(17, "zulu17.46.19-ca-jdk17.0.9-linux_x64.tar.gz",
               make_tar_gz(fake_jdk_members("zulu17-linux_x64", "17.0.9", "Azul Systems, Inc.")));
    world.corretto(17, make_tar_gz(fake_jdk_members("amazon-corretto-17.0.9.8.1-linux-x64", "17.0.9", "Amazon.com Inc.")));
    world.liberica(17, "bellsoft-jdk17.0.9+11-linux-amd64.tar.gz",
                   make_tar_gz(fake_jdk_members("jdk-17.0.9", "17.0.9", "BellSoft")));
    world.microsoft(17, make_tar_gz(fake_jdk_members("jdk-17.0.9+8", "17.0.9", "Microsoft")));
    world.mojang(17, {{"bin/java", {probe_script_text(ProbeScript{good_probe_output("17.0.8", "Oracle Corporation")}), true}}},
                 {"bin"}, {});

    struct Case {
        char const* name;
        JavaVendor vendor;
        std::string executable;
    };
    Case const cases[] = {
        {"adoptium zip", JavaVendor::Kind::Adoptium, "OpenJDK17U-jdk_x64_linux_hotspot_17.0.9_9/jdk-17.0.9+9/bin/java"},
        {"zulu tar.gz", JavaVendor::Kind::Zulu, "zulu17.46.19-ca-jdk17.0.9-linux_x64/zulu17-linux_x64/bin/java"},
        {"corretto index", JavaVendor::Kind::Corretto,
         "amazon-corretto-17-x64-linux-jdk/amazon-corretto-17.0.9.8.1-linux-x64/bin/java"},
        {"liberica releases", JavaVendor::Kind::Liberica, "bellsoft-jdk17.0.9+11-linux-amd64/jdk-17.0.9/bin/java"},
        {"microsoft checksum listing", JavaVendor::Kind::Microsoft, "microsoft-jdk-17.0.9-linux-x64/jdk-17.0.9+8/bin/java"},
        // Mojang's runtime reports Oracle, but it lies in a "mojang-" folder.
        {"mojang manifest", JavaVendor::Kind::Mojang, "mojang-java-runtime-gamma-17.0.8/bin/java"},
    };
    auto const ctx = context();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto runtime = run(service::install_vendor_runtime(ctx, c.vendor, 17, nullptr));
        ASSERT_TRUE(runtime.has_value()) << runtime.error().display();
        EXPECT_EQ(runtime->absolute_path, (java_dir() / c.executable).string());
        EXPECT_EQ(runtime->major, 17u);
        EXPECT_EQ(runtime->vendor, c.vendor);
        EXPECT_EQ(runtime->probe_version, 1u);
        EXPECT_TRUE(is_executable(runtime->absolute_path));
    }
    // Only the install folders remain: no staging folder, no archive.
    EXPECT_EQ(java_dir_entries(),
              (std::vector<std::string>{"OpenJDK17U-jdk_x64_linux_hotspot_17.0.9_9", "amazon-corretto-17-x64-linux-jdk",
                                        "bellsoft-jdk17.0.9+11-linux-amd64", "microsoft-jdk-17.0.9-linux-x64",
                                        "mojang-java-runtime-gamma-17.0.8", "zulu17.46.19-ca-jdk17.0.9-linux_x64"}));
    EXPECT_EQ(store->snapshot().size(), 6u);
    EXPECT_EQ(gui.task_titles(), std::vector<std::string>(6, "Installing Java 17"));
}

TEST_F(InstallTest, MojangManifestMakesFoldersFilesAndLinksInside)
{
    world.mojang(17,
                 {{"bin/java", {probe_script_text(ProbeScript{good_probe_output("17.0.8")}), true}},
                  {"lib/modules", {"modules", false}}},
                 {"bin", "lib", "lib/server", "legal"}, {{"lib/server/modules-link", "../modules"}});
    auto runtime = run(service::install_vendor_runtime(context(), JavaVendor::Kind::Mojang, 17, nullptr));
    ASSERT_TRUE(runtime.has_value()) << runtime.error().display();
    auto const home = java_dir() / "mojang-java-runtime-gamma-17.0.8";
    EXPECT_TRUE(std::filesystem::is_directory(home / "legal"));
    EXPECT_TRUE(is_executable(home / "bin" / "java"));
    EXPECT_FALSE(is_executable(home / "lib" / "modules"));
    EXPECT_TRUE(std::filesystem::equivalent(home / "lib" / "server" / "modules-link", home / "lib" / "modules"));
    EXPECT_EQ(std::filesystem::hard_link_count(home / "lib" / "modules"), 2u);
}

TEST_F(InstallTest, MojangManifestThatLeavesItsFolderOrFailsItsDigestLeavesNothing)
{
    struct Case {
        char const* name;
        std::map<std::string, VendorWorld::ManifestFile> files;
        std::map<std::string, std::string> links;
        bool wrong_digest;
    };
    Case const cases[] = {
        {"file path climbing out", {{"../escape", {"x", false}}}, {}, false},
        {"absolute file path", {{"/etc/escape", {"x", false}}}, {}, false},
        {"link target climbing out", {{"a", {"x", false}}}, {{"link", "../../outside"}}, false},
        {"manifest digest differs", {{"bin/java", {"x", true}}}, {}, true},
    };
    auto const ctx = context();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        world.mojang(17, c.files, {}, c.links,
                     c.wrong_digest ? std::optional<std::string>(std::string(40, 'a')) : std::nullopt);
        auto runtime = run(service::install_vendor_runtime(ctx, JavaVendor::Kind::Mojang, 17, nullptr));
        ASSERT_FALSE(runtime.has_value());
        EXPECT_EQ(runtime.error().display(), "failed to extract archive 'mojang-java-runtime-gamma-17.0.8'");
        EXPECT_FALSE(std::filesystem::exists(java_dir() / "mojang-java-runtime-gamma-17.0.8"));
        EXPECT_FALSE(std::filesystem::exists(dir / "escape"));
    }
}

TEST_F(InstallTest, ReinstallClearsAStaleStagingFolderAndReplacesTheInstall)
{
    auto const name = std::string("OpenJDK17U-jdk_x64_linux_hotspot_17.0.9_9.tar.gz");
    world.adoptium(17, name, make_tar_gz(fake_jdk_members("jdk-17.0.9+9", "17.0.9")));
    auto const stem = java_dir() / "OpenJDK17U-jdk_x64_linux_hotspot_17.0.9_9";
    korvel_testing::write_text(java_dir() / "OpenJDK17U-jdk_x64_linux_hotspot_17.0.9_9.extracting" / "crashed.txt", "x");

    auto const ctx = context();
    ASSERT_TRUE(run(service::install_vendor_runtime(ctx, JavaVendor::Kind::Adoptium, 17, nullptr)).has_value());
    EXPECT_FALSE(std::filesystem::exists(stem / "crashed.txt"));
    korvel_testing::write_text(stem / "left-over.txt", "from the first install");

    ASSERT_TRUE(run(service::install_vendor_runtime(ctx, JavaVendor::Kind::Adoptium, 17, nullptr)).has_value());
    EXPECT_FALSE(std::filesystem::exists(stem / "left-over.txt"));
    EXPECT_TRUE(std::filesystem::exists(stem / "jdk-17.0.9+9" / "bin" / "java"));
    EXPECT_EQ(java_dir_entries(), std::vector<std::string>{"OpenJDK17U-jdk_x64_linux_hotspot_17.0.9_9"});
}

TEST_F(InstallTest, AnArchiveThatFailsItsChecksumLeavesNothingBehind)
{
    auto const archive = make_tar_gz(fake_jdk_members("jdk", "17.0.9"));
    world.adoptium(17, "jdk17.tar.gz", archive, sha256_hex("some other bytes"));
    auto runtime = run(service::install_vendor_runtime(context(), JavaVendor::Kind::Adoptium, 17, nullptr));
    ASSERT_FALSE(runtime.has_value());
    auto const* request = runtime.error().as<JavaError::Request>();
    ASSERT_NE(request, nullptr) << runtime.error().debug();
    EXPECT_TRUE(request->error.is<korvel_net::NetError::HashMismatch>()) << request->error.debug();
    EXPECT_TRUE(java_dir_entries().empty());
    EXPECT_TRUE(store->snapshot().empty());
}

TEST_F(InstallTest, APackageWithoutAUsableChecksumIsNeverDownloaded)
{
    world.adoptium(17, "jdk17.tar.gz", make_tar_gz(fake_jdk_members("jdk", "17.0.9")), "not a digest");
    auto runtime = run(service::install_vendor_runtime(context(), JavaVendor::Kind::Adoptium, 17, nullptr));
    ASSERT_FALSE(runtime.has_value());
    EXPECT_EQ(runtime.error().display(),
              "refusing to install 'jdk17.tar.gz': the vendor published no usable checksum");
    EXPECT_EQ(world.server.count("/archives/jdk17.tar.gz"), 0u);
}

TEST_F(InstallTest, ManagedInstallRootIsTheFolderDirectlyBelowTheRuntimeRoot)
{
    auto const executable = java_dir() / "jdk-17" / "top" / "bin" / "java";
    korvel_testing::write_text(executable, "");
    korvel_testing::TempDir elsewhere;
    korvel_testing::write_text(elsewhere / "bin" / "java", "");
    auto const root = std::filesystem::canonical(java_dir());

    struct Case {
        char const* name;
        std::optional<Path> java_dir;
        Path executable;
        std::optional<Path> expected;
    };
    Case const cases[] = {
        {"inside an install", java_dir(), executable, root / "jdk-17"},
        {"the runtime root itself", java_dir(), java_dir(), std::nullopt},
        {"elsewhere", java_dir(), elsewhere / "bin" / "java", std::nullopt},
        {"missing file", java_dir(), java_dir() / "gone" / "bin" / "java", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = install::managed_install_root(c.java_dir, c.executable);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, c.expected);
        EXPECT_EQ(install::is_launcher_managed(c.java_dir, c.executable), c.expected.has_value());
    }
    auto without_data = install::managed_install_root(std::nullopt, executable);
    ASSERT_FALSE(without_data.has_value());
    EXPECT_EQ(without_data.error().display(), "Could not resolve launcher data directory");
}

TEST(ArchiveStem, StripsOneExtensionAndATarBeforeIt)
{
    struct Case {
        char const* name;
        char const* stem;
    };
    Case const cases[] = {{"x.tar.gz", "x"}, {"x.zip", "x"}, {"x.tgz", "x"}, {".zip", ".zip"},
                          {"runtime-21.tar.gz", "runtime-21"}, {"a.b.c", "a.b"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(install::archive_stem(c.name), c.stem);
    }
    EXPECT_FALSE(korvel_common::paths::is_plain_name(install::archive_stem("..")));
    EXPECT_FALSE(korvel_common::paths::is_plain_name(install::archive_stem("")));
}

} // namespace
} // namespace korvel_java
