#include "korvel_java/vendors/catalog.hpp"

#include "korvel_java/vendors/adoptium.hpp"
#include "korvel_java/vendors/corretto.hpp"
#include "korvel_java/vendors/liberica.hpp"
#include "korvel_java/vendors/microsoft.hpp"
#include "korvel_java/vendors/mojang.hpp"
#include "korvel_java/vendors/zulu.hpp"
#include "support/vendor_world.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>

namespace korvel_java::vendors {
namespace {

using namespace korvel_java::testing;
using data::Checksum;
using data::ChecksumAlgorithm;

std::string path_and_query(JavaResult<boost::urls::url> const& url)
{
    EXPECT_TRUE(url.has_value());
    return url ? std::string(url->encoded_resource()) : std::string();
}

TEST(VendorQueries, AreBuiltWithEachPlatformsWordsInTheirFixedOrder)
{
    auto const windows = VendorPlatform::windows_x64();
    auto const linux = VendorPlatform::linux_x64();
    struct Case {
        char const* name;
        std::string built;
        std::string expected;
    };
    Case const cases[] = {
        {"adoptium windows", path_and_query(adoptium::assets_url("https://api.test", 21, 21, windows)),
         "/v3/assets/version/%5B21%2C22%5D?os=windows&architecture=x64&image_type=jdk&jvm_impl=hotspot&project=jdk&"
         "heap_size=normal&vendor=eclipse&release_type=ga&sort_method=DATE&sort_order=DESC&page=0&page_size=50"},
        {"adoptium linux span", path_and_query(adoptium::assets_url("https://api.test", 8, 25, linux)),
         "/v3/assets/version/%5B8%2C26%5D?os=linux&architecture=x64&image_type=jdk&jvm_impl=hotspot&project=jdk&"
         "heap_size=normal&vendor=eclipse&release_type=ga&sort_method=DATE&sort_order=DESC&page=0&page_size=50"},
        {"zulu windows", path_and_query(zulu::packages_url("https://api.test", 21, windows)),
         "/metadata/v1/zulu/packages/?os=windows&arch=x64&archive_type=zip&java_package_type=jdk&javafx_bundled=false&"
         "release_status=ga&availability_types=CA&certifications=tck&latest=true&include_fields=sha256_hash%2Csize&"
         "page=1&page_size=100&java_version=21"},
        {"zulu linux without major", path_and_query(zulu::packages_url("https://api.test", std::nullopt, linux)),
         "/metadata/v1/zulu/packages/?os=linux_glibc&arch=x64&archive_type=tar.gz&java_package_type=jdk&"
         "javafx_bundled=false&release_status=ga&availability_types=CA&certifications=tck&latest=true&"
         "include_fields=sha256_hash%2Csize&page=1&page_size=100"},
        {"liberica windows", path_and_query(liberica::releases_url("https://api.test", 17, windows)),
         "/v1/liberica/releases?os=windows&arch=x86&bundle-type=jdk&bitness=64&package-type=zip&installation-type=archive"
         "&fields=downloadUrl%2Cfilename%2CfeatureVersion%2CupdateVersion%2CbuildVersion%2Cversion%2Csha1%2Csize&"
         "output=json&version-feature=17"},
        {"liberica linux", path_and_query(liberica::releases_url("https://api.test", std::nullopt, linux)),
         "/v1/liberica/releases?os=linux&arch=x86&bundle-type=jdk&bitness=64&package-type=tar.gz&"
         "installation-type=archive&fields=downloadUrl%2Cfilename%2CfeatureVersion%2CupdateVersion%2CbuildVersion%2C"
         "version%2Csha1%2Csize&output=json"},
        {"microsoft windows", microsoft::checksum_link("https://ms.test", 17, "x64", windows),
         "https://ms.test/download-jdk/microsoft-jdk-17-windows-x64.zip.sha256sum.txt"},
        {"microsoft linux", microsoft::checksum_link("https://ms.test", 17, "x64", linux),
         "https://ms.test/download-jdk/microsoft-jdk-17-linux-x64.tar.gz.sha256sum.txt"},
        {"corretto windows", corretto::latest_link("https://c.test", 17, "zip", windows),
         "https://c.test/downloads/latest/amazon-corretto-17-x64-windows-jdk.zip"},
        {"corretto linux", corretto::latest_link("https://c.test", 17, "tar.gz", linux),
         "https://c.test/downloads/latest/amazon-corretto-17-x64-linux-jdk.tar.gz"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.built, c.expected);
    }
    auto broken = adoptium::assets_url("not a url", 17, 17, linux);
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().display().starts_with("Invalid URL: "));
}

TEST(Checksums, MalformedOnesAreDroppedWithOneWarning)
{
    struct Case {
        char const* name;
        std::optional<Checksum> given;
        bool kept;
        char const* warned_algorithm;
    };
    Case const cases[] = {
        {"sha-1 upper case", Checksum{ChecksumAlgorithm::Sha1, std::string(40, 'A')}, true, nullptr},
        {"sha-1 of 39", Checksum{ChecksumAlgorithm::Sha1, std::string(39, 'a')}, false, "SHA-1"},
        {"sha-1 of 41", Checksum{ChecksumAlgorithm::Sha1, std::string(41, 'a')}, false, "SHA-1"},
        {"sha-1 with a trailing space", Checksum{ChecksumAlgorithm::Sha1, std::string(40, 'a') + " "}, false, "SHA-1"},
        {"sha-1 of 64", Checksum{ChecksumAlgorithm::Sha1, std::string(64, 'a')}, false, "SHA-1"},
        {"sha-256 of 40", Checksum{ChecksumAlgorithm::Sha256, std::string(40, 'a')}, false, "SHA-256"},
        {"sha-256 with a g", Checksum{ChecksumAlgorithm::Sha256, std::string(63, 'a') + "g"}, false, "SHA-256"},
        {"none clears what was held", std::nullopt, false, nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_testing::LogCapture log("warn");
        data::JavaPackage package;
        package.checksum = Checksum{ChecksumAlgorithm::Sha256, std::string(64, 'b')};
        auto const result = data::checksum_for_package(package, c.given);
        EXPECT_EQ(result.checksum, c.kept ? c.given : std::nullopt);
        auto const warnings = log.lines();
        EXPECT_EQ(warnings.size(), c.warned_algorithm ? 1u : 0u);
        if (c.warned_algorithm) {
            EXPECT_TRUE(log.contains(c.warned_algorithm));
        }
    }
}

TEST(MicrosoftListing, ReadsTheFirstLineOnly)
{
    std::string const digest = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789ABCDEF";
    std::string const lower = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    struct Case {
        char const* name;
        std::string text;
        std::uint32_t major;
        std::optional<microsoft::ChecksumListing> expected;
        bool warned;
    };
    Case const cases[] = {
        {"two spaces and a file name", digest + "  microsoft-jdk-17.0.13-windows-x64.zip\nsecond line", 17,
         microsoft::ChecksumListing{"microsoft-jdk-17.0.13-windows-x64.zip", {17, 0, 13},
                                    Checksum{ChecksumAlgorithm::Sha256, lower}},
         false},
        {"crlf and surrounding blanks", " " + digest + " microsoft-jdk-21.0.5-linux-x64.tar.gz \r\n", 21,
         microsoft::ChecksumListing{"microsoft-jdk-21.0.5-linux-x64.tar.gz", {21, 0, 5},
                                    Checksum{ChecksumAlgorithm::Sha256, lower}},
         false},
        {"another major behind the link", digest + "  microsoft-jdk-17.0.13-windows-x64.zip", 21, std::nullopt, true},
        {"63 digits", digest.substr(1) + "  microsoft-jdk-17.0.13-windows-x64.zip", 17, std::nullopt, false},
        {"openjdk prefix", digest + "  openjdk-17.0.13-windows-x64.zip", 17, std::nullopt, false},
        {"binary marker", digest + " *microsoft-jdk-17.0.13-windows-x64.zip", 17, std::nullopt, false},
        {"version not numeric", digest + "  microsoft-jdk-17.0.x-windows-x64.zip", 17, std::nullopt, false},
        {"no dash after the version", digest + "  microsoft-jdk-17.0.13", 17, std::nullopt, false},
        {"empty", "", 17, std::nullopt, false},
        {"only a later line counts not", "\n" + digest + "  microsoft-jdk-17.0.13-windows-x64.zip", 17, std::nullopt,
         false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_testing::LogCapture log("warn");
        EXPECT_EQ(microsoft::parse_checksum_listing(c.text, c.major), c.expected);
        EXPECT_EQ(log.contains("Microsoft's major link resolved to a different major; skipping it"), c.warned);
    }
}

TEST(LatestPackage, TheFirstListedPackageOfTheMajorWins)
{
    auto package = [](std::vector<std::uint32_t> version) {
        data::JavaPackage p;
        p.java_version = std::move(version);
        return p;
    };
    std::vector<data::JavaPackage> const listing{package({17, 0, 9}), package({}), package({21, 0, 5}), package({21, 0, 6})};
    EXPECT_EQ(first_of_major(listing, 21)->java_version, (std::vector<std::uint32_t>{21, 0, 5}));
    EXPECT_FALSE(first_of_major(listing, 8).has_value());
    EXPECT_FALSE(first_of_major({}, 17).has_value());
    EXPECT_EQ(catalog_for(JavaVendor::Kind::Oracle), nullptr);
    EXPECT_EQ(catalog_for(JavaVendor::other("Temurin Fork")), nullptr);
    EXPECT_EQ(catalog_for(JavaVendor::Kind::Liberica)->vendor(), JavaVendor(JavaVendor::Kind::Liberica));
}

TEST(MojangIndex, TheRealIndexListsEachPlatformsRuntimesNewestFirst)
{
    auto const text = read_text(Path(KORVEL_FIXTURES_DIR) / "game-metadata" / "java-runtime-all.json");
    auto index = mojang::decode_runtime_index(text);
    ASSERT_TRUE(index.has_value()) << index.error();
    for (auto const& platform : {VendorPlatform::windows_x64(), VendorPlatform::linux_x64()}) {
        SCOPED_TRACE(platform.mojang_platform);
        auto const packages = mojang::packages_from_index(*index, std::nullopt, platform);
        ASSERT_FALSE(packages.empty());
        EXPECT_TRUE(std::ranges::is_sorted(packages, std::greater<>(), &data::JavaPackage::major));
        for (auto const& package : packages) {
            EXPECT_TRUE(package.name.starts_with("mojang-java-runtime-") || package.name.starts_with("mojang-jre-legacy-"));
            EXPECT_FALSE(package.name.find("-snapshot-") != std::string::npos);
            ASSERT_TRUE(package.checksum.has_value());
            EXPECT_EQ(package.checksum->algorithm, ChecksumAlgorithm::Sha1);
        }
        auto const legacy = first_of_major(packages, 8);
        ASSERT_TRUE(legacy.has_value());
        EXPECT_TRUE(legacy->name.starts_with("mojang-jre-legacy-"));
        auto const only_21 = mojang::packages_from_index(*index, 21, platform);
        EXPECT_TRUE(std::ranges::all_of(only_21, [](auto const& p) { return p.major() == 21; }));
    }
}

TEST(MojangPaths, StayBelowTheInstallFolder)
{
    struct Case {
        char const* base;
        char const* path;
        std::optional<std::string> resolved;
    };
    Case const cases[] = {
        {"", "a/../b", "b"},        {"", "a/./b", "a/b"},         {"", "../x", std::nullopt},
        {"", "/x", std::nullopt},   {"", "\\x", std::nullopt},    {"", "C:\\x", std::nullopt},
        {"", "C:x", std::nullopt},  {"lib/a", "../b/y", "lib/b/y"}, {"lib/a", "../../../y", std::nullopt},
        {"", "..", std::nullopt},   {"", ".", std::nullopt},      {"bin", "java", "bin/java"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.path);
        EXPECT_EQ(mojang::resolve_relative(c.base, c.path), c.resolved);
    }
}

class CatalogServerTest : public korvel_testing::RuntimeTest {
protected:
    VendorContext context()
    {
        auto [bus, receiver] = korvel_events::bus::channel();
        return VendorContext{make_http(), bus, dir / "java", world.endpoints(), VendorPlatform::linux_x64()};
    }
    korvel_testing::TempDir dir;
    VendorWorld world;
};

TEST_F(CatalogServerTest, AdoptiumWithoutAMajorAsksTheReleaseSpanFirst)
{
    world.server.get("/v3/info/available_releases",
                     korvel_fake_world::respond_json(200, R"({"available_releases":[17,8,25,11,21]})"));
    world.server.get("/v3/assets/version/%5B8%2C26%5D",
                     korvel_fake_world::respond_json(200, R"([{"version_data":{"semver":"22.0.1+8","major":22},
        "binaries":[{"package":{"name":"a.tar.gz","link":"l1","checksum":" ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789 "}},
                    {"package":{"name":"b.TGZ","link":"l2","size":null}}]},
       {"version_data":{"semver":"1.8.0_432","major":8},"binaries":[]}])"));
    auto listed = run(adoptium::list_packages(std::nullopt, context()));
    ASSERT_TRUE(listed.has_value()) << listed.error().display();
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].java_version, (std::vector<std::uint32_t>{22, 0, 1, 8}));
    EXPECT_EQ((*listed)[0].archive, data::ArchiveKind::TarGz);
    EXPECT_EQ((*listed)[0].checksum->hex, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
    EXPECT_EQ((*listed)[1].archive, data::ArchiveKind::Zip);
    EXPECT_FALSE((*listed)[1].checksum.has_value());
    EXPECT_TRUE(world.server.unexpected().empty());
}

TEST_F(CatalogServerTest, CorrettoReadsTheIndexInDocumentOrderAndSkipsOddKeys)
{
    std::string const digest(64, 'c');
    world.server.get("/corretto-downloads/latest_links/indexmap_with_checksum.json",
                     korvel_fake_world::respond_json(200, R"({"linux":{"x64":{"jdk":{
        "11":{"tar.gz":{"resource":"/r/11.tar.gz","checksum_sha256":")" + digest + R"("}},
        "17":{"tar.gz":{"checksum_sha256":"short"}},
        "+17":{"tar.gz":{"resource":"/r/plus17.tar.gz"}},
        "-17":{"tar.gz":{}}, "17.0":{"tar.gz":{}}, "4294967296":{"tar.gz":{}},
        "21":{"zip":{"resource":"/r/21.zip"}}}}}})"));
    auto listed = run(corretto::list_packages(std::nullopt, context()));
    ASSERT_TRUE(listed.has_value()) << listed.error().display();
    std::vector<std::string> urls;
    for (auto const& package : *listed)
        urls.push_back(package.download_url);
    auto const base = world.server.url("");
    EXPECT_EQ(urls, (std::vector<std::string>{base + "/downloads/latest/amazon-corretto-17-x64-linux-jdk.tar.gz",
                                              base + "/r/plus17.tar.gz", base + "/r/11.tar.gz"}));
    EXPECT_EQ((*listed)[2].checksum->hex, digest);
    EXPECT_EQ((*listed)[0].name, "amazon-corretto-17-x64-linux-jdk.tar.gz");
}

TEST_F(CatalogServerTest, MicrosoftSkipsUnavailableMajorsAndReadsByteOrderMarks)
{
    std::string const digest(64, 'd');
    world.server.get("/download-jdk/microsoft-jdk-25-linux-x64.tar.gz.sha256sum.txt", korvel_fake_world::respond(404));
    world.server.get("/download-jdk/microsoft-jdk-21-linux-x64.tar.gz.sha256sum.txt",
                     korvel_fake_world::respond(200, "\xEF\xBB\xBF" + digest + "  microsoft-jdk-21.0.5-linux-x64.tar.gz\r\n"));
    world.server.get("/download-jdk/microsoft-jdk-17-linux-x64.tar.gz.sha256sum.txt",
                     korvel_fake_world::respond(200, digest + "  microsoft-jdk-16.0.2-linux-x64.tar.gz"));
    world.server.get("/download-jdk/microsoft-jdk-11-linux-x64.tar.gz.sha256sum.txt",
                     korvel_fake_world::respond(200, digest + "  microsoft-jdk-11.0.25-linux-x64.tar.gz"));
    korvel_testing::LogCapture log("debug");
    auto listed = run(microsoft::list_packages(std::nullopt, context()));
    ASSERT_TRUE(listed.has_value()) << listed.error().display();
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].name, "microsoft-jdk-21.0.5-linux-x64.tar.gz");
    EXPECT_EQ((*listed)[0].download_url, world.server.url("/download-jdk/microsoft-jdk-21.0.5-linux-x64.tar.gz"));
    EXPECT_EQ((*listed)[1].java_version, (std::vector<std::uint32_t>{11, 0, 25}));
    EXPECT_TRUE(log.contains("Microsoft checksum file is unavailable; skipping the major"));
    EXPECT_TRUE(log.contains("Microsoft published no build under this link; skipping the major"));

    auto none = run(microsoft::list_packages(8, context()));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(world.server.requests().size(), 4u);
}

TEST_F(CatalogServerTest, ARequestThatCannotConnectFailsTheWholeListing)
{
    auto ctx = context();
    ctx.endpoints.microsoft = fmt::format("http://127.0.0.1:{}", korvel_fake_world::refused_port());
    auto listed = run(microsoft::list_packages(std::nullopt, ctx));
    ASSERT_FALSE(listed.has_value());
    EXPECT_TRUE(listed.error().is<JavaError::Request>());
}

TEST_F(CatalogServerTest, LibericaSortsByFeatureUpdateAndBuild)
{
    world.server.get("/v1/liberica/releases", korvel_fake_world::respond_json(200, R"([
        {"downloadUrl":"u1","filename":"a.zip","featureVersion":21,"updateVersion":2,"buildVersion":14,"version":"21.0.2+14"},
        {"downloadUrl":"u2","filename":"b.tar.gz","featureVersion":21,"updateVersion":10,"buildVersion":7,"version":"21.0.10+7",
         "sha1":" ABCDEF0123456789ABCDEF0123456789ABCDEF01\n"},
        {"downloadUrl":"u3","filename":"c.TGZ","featureVersion":8,"version":"1.8.0_402"}])"));
    auto listed = run(liberica::list_packages(std::nullopt, context()));
    ASSERT_TRUE(listed.has_value()) << listed.error().display();
    ASSERT_EQ(listed->size(), 3u);
    EXPECT_EQ((*listed)[0].download_url, "u2");
    EXPECT_EQ((*listed)[0].checksum->hex, "abcdef0123456789abcdef0123456789abcdef01");
    EXPECT_EQ((*listed)[0].archive, data::ArchiveKind::TarGz);
    EXPECT_EQ((*listed)[1].download_url, "u1");
    EXPECT_EQ((*listed)[2].java_version, (std::vector<std::uint32_t>{8, 1, 8, 0, 402}));
    EXPECT_EQ((*listed)[2].archive, data::ArchiveKind::Zip);
}

TEST_F(CatalogServerTest, ZuluAnswerThatIsNoListFailsAsARequestError)
{
    world.server.get("/metadata/v1/zulu/packages/", korvel_fake_world::respond_json(200, R"({"download_url":"x"})"));
    auto listed = run(zulu::list_packages(17, context()));
    ASSERT_FALSE(listed.has_value());
    auto const* request = listed.error().as<JavaError::Request>();
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->error.is<korvel_net::NetError::DeserializeError>());
}

} // namespace
} // namespace korvel_java::vendors
