#include "korvel_java/vendors/adoptium.hpp"
#include "korvel_java/vendors/liberica.hpp"
#include "korvel_java/vendors/mojang.hpp"
#include "korvel_java/vendors/zulu.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/temp_dir.hpp>

namespace korvel_java::vendors {
namespace {

using data::ArchiveKind;
using data::Checksum;
using data::ChecksumAlgorithm;
using korvel_net::json::decode;
using Numbers = std::vector<std::uint32_t>;

// The reader's Display text, or "decoded" when the body decoded.
template<typename T>
std::string outcome(std::string_view body)
{
    auto decoded = decode<T>(body);
    return decoded ? std::string("decoded") : decoded.error().display();
}

std::string const SHA1_UPPER = "ABCDEF0123456789ABCDEF0123456789ABCDEF01";
std::string const SHA1_LOWER = "abcdef0123456789abcdef0123456789abcdef01";

TEST(VendorDocuments, AFailureAnywhereFailsTheWholeDocumentWithTheReadersText)
{
    struct Case {
        char const* name;
        std::function<std::string()> decode;
        char const* expected;
    };
    Case const cases[] = {
        // required fields
        {"zulu package without java_version",
         [] { return outcome<std::vector<zulu::ZuluPackage>>(R"([{"download_url":"u","name":"n"}])"); },
         "missing field `java_version`"},
        {"one bad release fails the list",
         [] {
             return outcome<std::vector<liberica::LibericaRelease>>(
                 R"([{"downloadUrl":"u","filename":"a.zip","featureVersion":21,"version":"21"},
                     {"downloadUrl":"u","filename":"b.zip","featureVersion":21}])");
         },
         "missing field `version`"},
        {"raw download without size",
         [] {
             return outcome<mojang::RuntimeManifest>(
                 R"({"files":{"bin/java":{"type":"file","downloads":{"raw":{"sha1":"x","url":"u"}}}}})");
         },
         "missing field `size`"},
        // unsigned numbers
        {"featureVersion -1",
         [] {
             return outcome<std::vector<liberica::LibericaRelease>>(
                 R"([{"downloadUrl":"u","filename":"a.zip","featureVersion":-1,"version":"21"}])");
         },
         "invalid value: integer `-1`, expected u32"},
        {"featureVersion 21.0",
         [] {
             return outcome<std::vector<liberica::LibericaRelease>>(
                 R"([{"downloadUrl":"u","filename":"a.zip","featureVersion":21.0,"version":"21"}])");
         },
         "invalid type: floating point `21.0`, expected u32"},
        {"featureVersion with an exponent",
         [] {
             return outcome<std::vector<liberica::LibericaRelease>>(
                 R"([{"downloadUrl":"u","filename":"a.zip","featureVersion":2E1,"version":"21"}])");
         },
         "invalid type: floating point `20.0`, expected u32"},
        {"featureVersion beyond 32 bits",
         [] {
             return outcome<std::vector<liberica::LibericaRelease>>(
                 R"([{"downloadUrl":"u","filename":"a.zip","featureVersion":4294967296,"version":"21"}])");
         },
         "invalid value: integer `4294967296`, expected u32"},
        {"negative zulu size",
         [] {
             return outcome<std::vector<zulu::ZuluPackage>>(
                 R"([{"download_url":"u","name":"n","java_version":[17],"size":-5}])");
         },
         "invalid value: integer `-5`, expected u64"},
        {"available release with a fraction",
         [] { return outcome<adoptium::AdoptiumAvailableReleases>(R"({"available_releases":[17,21.5]})"); },
         "invalid type: floating point `21.5`, expected u32"},
        // strings
        {"null for a required string",
         [] {
             return outcome<std::vector<liberica::LibericaRelease>>(
                 R"([{"downloadUrl":"u","filename":"a.zip","featureVersion":21,"version":null}])");
         },
         "invalid type: null, expected a string"},
        {"number for an optional string",
         [] {
             return outcome<std::vector<liberica::LibericaRelease>>(
                 R"([{"downloadUrl":"u","filename":"a.zip","featureVersion":21,"version":"21","sha1":5}])");
         },
         "invalid type: integer `5`, expected a string"},
        // keys given twice
        {"listed key given twice",
         [] {
             return outcome<std::vector<liberica::LibericaRelease>>(
                 R"([{"downloadUrl":"u","filename":"a.zip","featureVersion":21,"version":"21","sha1":null,"sha1":null}])");
         },
         "duplicate field `sha1`"},
        {"index entry with its version twice",
         [] {
             return outcome<mojang::RuntimeIndex>(
                 R"({"linux":{"jre-legacy":[{"manifest":{"sha1":"s","url":"u"},"version":{"name":"8"},"version":{"name":"8"}}]}})");
         },
         "duplicate field `version`"},
        // a record as an array of its values
        {"release array ending before a required value",
         [] { return outcome<std::vector<liberica::LibericaRelease>>(R"([["u","a.zip",21]])"); },
         "invalid length 3, expected struct LibericaRelease with 8 elements"},
        {"release array longer than the record",
         [] {
             return outcome<std::vector<liberica::LibericaRelease>>(
                 R"([["u","a.zip",21,0,0,"21",null,null,1]])");
         },
         "invalid length 9, expected fewer elements in array"},
        // the document as a whole
        {"object where a list belongs",
         [] { return outcome<std::vector<zulu::ZuluPackage>>(R"({"download_url":"u"})"); },
         "invalid type: map, expected a sequence"},
        {"text after the document", [] { return outcome<std::vector<zulu::ZuluPackage>>("[] x"); },
         "parse error at line 1, column 4: syntax error while parsing value - invalid literal; last read: "
         "'[] x'; expected end of input"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.decode(), c.expected);
    }
}

TEST(VendorDocuments, AnEmptyArrayIsAnEmptyListButAnEmptyBodyFailsEveryDocument)
{
    auto const zulu_empty = decode<std::vector<zulu::ZuluPackage>>(" [ ]\n");
    ASSERT_TRUE(zulu_empty.has_value());
    EXPECT_TRUE(zulu_empty->empty());
    auto const liberica_empty = decode<std::vector<liberica::LibericaRelease>>("[]");
    ASSERT_TRUE(liberica_empty.has_value());
    EXPECT_TRUE(liberica_empty->empty());
    auto const adoptium_empty = decode<std::vector<adoptium::AdoptiumRelease>>("[]");
    ASSERT_TRUE(adoptium_empty.has_value());
    EXPECT_TRUE(adoptium_empty->empty());
    auto const available = decode<adoptium::AdoptiumAvailableReleases>(R"({"available_releases":[]})");
    ASSERT_TRUE(available.has_value());
    EXPECT_TRUE(available->available_releases.empty());

    std::string const empty_body =
        "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal";
    struct Case {
        char const* name;
        std::string failure;
    };
    Case const cases[] = {
        {"zulu packages", outcome<std::vector<zulu::ZuluPackage>>("")},
        {"liberica releases", outcome<std::vector<liberica::LibericaRelease>>("")},
        {"adoptium releases", outcome<std::vector<adoptium::AdoptiumRelease>>("")},
        {"adoptium available releases", outcome<adoptium::AdoptiumAvailableReleases>("")},
        {"runtime index", outcome<mojang::RuntimeIndex>("")},
        {"runtime manifest", outcome<mojang::RuntimeManifest>("  \n")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.failure.ends_with(empty_body)) << c.failure;
    }
}

TEST(ZuluPackages, OptionalFieldsMayBeAbsentOrNullAndUnlistedKeysAreIgnored)
{
    auto const packages = decode<std::vector<zulu::ZuluPackage>>(R"([
        {"download_url":"https://z/a.zip","name":"a.zip","java_version":[21,0,5],"distro_version":[21,38]},
        {"download_url":"https://z/b.zip","name":"b.zip","java_version":[],"sha256_hash":null,"size":null},
        ["https://z/c.zip","c.zip",[17],"ABC",12]])");
    ASSERT_TRUE(packages.has_value()) << packages.error().display();
    ASSERT_EQ(packages->size(), 3u);
    auto const& first = (*packages)[0];
    EXPECT_EQ(first.download_url, "https://z/a.zip");
    EXPECT_EQ(first.name, "a.zip");
    EXPECT_EQ(first.java_version, (Numbers{21, 0, 5}));
    EXPECT_EQ(first.sha256_hash, std::nullopt);
    EXPECT_EQ(first.size, std::nullopt);
    EXPECT_TRUE((*packages)[1].java_version.empty());
    EXPECT_EQ((*packages)[1].sha256_hash, std::nullopt);
    EXPECT_EQ((*packages)[2].sha256_hash, "ABC");
    EXPECT_EQ((*packages)[2].size, 12u);
}

TEST(AdoptiumReleases, DecodeNestedRecordsInDocumentOrder)
{
    auto const releases = decode<std::vector<adoptium::AdoptiumRelease>>(R"([
        {"version_data":{"semver":"21.0.5+11.0.LTS","major":21,"minor":0},"release_name":"jdk-21.0.5+11",
         "binaries":[{"os":"windows","package":{"name":"a.zip","link":"https://a/a.zip","checksum":"c","size":9}},
                     {"package":{"name":"b.zip","link":"https://a/b.zip"}}]},
        {"version_data":{"semver":"17.0.13+11","major":17},"binaries":[]}])");
    ASSERT_TRUE(releases.has_value()) << releases.error().display();
    ASSERT_EQ(releases->size(), 2u);
    auto const& first = (*releases)[0];
    EXPECT_EQ(first.version_data.semver, "21.0.5+11.0.LTS");
    EXPECT_EQ(first.version_data.major, 21u);
    ASSERT_EQ(first.binaries.size(), 2u);
    EXPECT_EQ(first.binaries[0].package.checksum, "c");
    EXPECT_EQ(first.binaries[0].package.size, 9u);
    EXPECT_EQ(first.binaries[1].package.link, "https://a/b.zip");
    EXPECT_EQ(first.binaries[1].package.checksum, std::nullopt);
    EXPECT_TRUE((*releases)[1].binaries.empty());
}

TEST(LibericaReleases, TheMinimalReleaseDecodesWithDefaultsAndBecomesAZipWithoutChecksum)
{
    // Once as an object with only the required keys, once as an array that
    // ends after the last required value.
    char const* const bodies[] = {
        R"([{"downloadUrl":"https://b/x.zip","filename":"x.zip","featureVersion":21,"version":"21.0.2+14"}])",
        R"([["https://b/x.zip","x.zip",21,0,0,"21.0.2+14"]])",
    };
    for (auto const* body : bodies) {
        SCOPED_TRACE(body);
        korvel_testing::LogCapture log("warn");
        auto const releases = decode<std::vector<liberica::LibericaRelease>>(body);
        ASSERT_TRUE(releases.has_value()) << releases.error().display();
        ASSERT_EQ(releases->size(), 1u);
        auto const& release = releases->front();
        EXPECT_EQ(release.updateVersion, 0u);
        EXPECT_EQ(release.buildVersion, 0u);
        EXPECT_EQ(release.sha1, std::nullopt);
        EXPECT_EQ(release.size, std::nullopt);

        auto const package = liberica::release_to_package(release);
        EXPECT_EQ(package.download_url, "https://b/x.zip");
        EXPECT_EQ(package.name, "x.zip");
        EXPECT_EQ(package.java_version, (Numbers{21, 0, 2, 14}));
        EXPECT_EQ(package.vendor, JavaVendor(JavaVendor::Kind::Liberica));
        EXPECT_EQ(package.archive, ArchiveKind::Zip);
        EXPECT_EQ(package.checksum, std::nullopt);
        EXPECT_EQ(package.size, std::nullopt);
        EXPECT_TRUE(log.lines().empty());
    }
}

liberica::LibericaRelease release_of(std::string filename, std::uint32_t feature, std::string version)
{
    liberica::LibericaRelease release;
    release.downloadUrl = "https://b/" + filename;
    release.filename = std::move(filename);
    release.featureVersion = feature;
    release.version = std::move(version);
    return release;
}

TEST(LibericaPackage, ArchiveKindFollowsTheExactFileNameEnding)
{
    struct Case {
        char const* filename;
        ArchiveKind expected;
    };
    Case const cases[] = {
        {"bellsoft-jdk21.0.2+14-windows-amd64.zip", ArchiveKind::Zip},
        {"bellsoft-jdk21.0.2+14-linux-amd64.tar.gz", ArchiveKind::TarGz},
        {"bellsoft-jdk21.0.2+14-linux-amd64.tgz", ArchiveKind::TarGz},
        {"bellsoft-jdk21.0.2+14-linux-amd64.TGZ", ArchiveKind::Zip},
        {"bellsoft-jdk21.0.2+14-linux-amd64.TAR.GZ", ArchiveKind::Zip},
        {"bellsoft-jdk21.0.2+14-linux-amd64.gz", ArchiveKind::Zip},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.filename);
        EXPECT_EQ(liberica::release_to_package(release_of(c.filename, 21, "21.0.2+14")).archive, c.expected);
    }
}

TEST(LibericaPackage, VersionNumbersAreTheAsciiNumericPiecesLedByTheFeatureVersion)
{
    struct Case {
        char const* name;
        std::uint32_t feature;
        char const* version;
        Numbers expected;
    };
    Case const cases[] = {
        {"plain", 17, "17.0.9+11", {17, 0, 9, 11}},
        {"legacy text", 8, "1.8.0_402", {8, 1, 8, 0, 402}},
        {"letter first", 8, "b11", {8, 11}},
        {"no digits at all", 21, "ea", {21}},
        {"empty", 21, "", {21}},
        {"leading zeros", 17, "017.00", {17, 0}},
        {"piece beyond 32 bits is dropped", 21, "21.0.4294967296+7", {21, 0, 7}},
        // "٣" (ARABIC-INDIC DIGIT THREE) is numeric but not ASCII: its piece is dropped.
        {"non-ascii digit piece is dropped", 21, "21.\u0663.1", {21, 1}},
        // "½" is numeric (No): it joins the run, which is then not ASCII.
        {"vulgar fraction joins the run", 21, "21.1\u00BD.2", {21, 2}},
        {"feature differs from the first number", 11, "17.0.1", {11, 17, 0, 1}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(liberica::release_to_package(release_of("x.zip", c.feature, c.version)).java_version,
                  c.expected);
    }
}

TEST(LibericaPackage, TheSha1IsTrimmedAndLoweredAndKeptOnlyWhenWellFormed)
{
    struct Case {
        char const* name;
        std::optional<std::string> sha1;
        std::optional<std::string> expected;
        std::size_t warnings;
    };
    Case const cases[] = {
        {"upper case with a trailing newline", SHA1_UPPER + "\n", SHA1_LOWER, 0},
        {"blanks in the Unicode sense", "\u00A0\u2003" + SHA1_UPPER + " \u3000", SHA1_LOWER, 0},
        {"39 digits", SHA1_LOWER.substr(1), std::nullopt, 1},
        {"a letter beyond f", SHA1_LOWER.substr(1) + "g", std::nullopt, 1},
        {"empty", std::string(), std::nullopt, 1},
        {"a SHA-256 digest", std::string(64, 'a'), std::nullopt, 1},
        {"absent", std::nullopt, std::nullopt, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_testing::LogCapture log("warn");
        auto release = release_of("x.zip", 21, "21");
        release.sha1 = c.sha1;
        release.size = 1234;
        auto const package = liberica::release_to_package(release);
        std::optional<std::string> const hex =
            package.checksum ? std::optional(package.checksum->hex) : std::nullopt;
        EXPECT_EQ(hex, c.expected);
        if (package.checksum) {
            EXPECT_EQ(package.checksum->algorithm, ChecksumAlgorithm::Sha1);
        }
        EXPECT_EQ(package.size, 1234u);
        EXPECT_EQ(log.lines().size(), c.warnings);
        if (c.warnings != 0) {
            EXPECT_TRUE(log.contains("vendor published a malformed checksum"));
        }
    }
}

TEST(MojangVersionName, TheMajorIsTheLeadingAsciiDigits)
{
    struct Case {
        char const* name;
        std::string digits;
        std::optional<std::uint32_t> major;
    };
    Case const cases[] = {
        {"17.0.8", "17", 17},
        {"8u51", "8", 8},
        {"1.8.0_51", "1", 1},
        {"8u51-cacert462b08", "8", 8},
        {"21", "21", 21},
        {"017.1", "017", 17},
        {"4294967295", "4294967295", 4294967295u},
        {"4294967296", "4294967296", std::nullopt},
        {"99999999999999999999.1", "99999999999999999999", std::nullopt},
        {"x17", "", std::nullopt},
        {"", "", std::nullopt},
        {"-17", "", std::nullopt},
        // Digits outside ASCII end the prefix like any other character.
        {"\u0661\u0667", "", std::nullopt},
        {"17\u0663.1", "17", 17},
        {"\uFF11\uFF17", "", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mojang::leading_digits(c.name), c.digits);
        EXPECT_EQ(mojang::runtime_major(c.name), c.major);
    }
}

std::string index_entry(std::string const& sha1, std::string const& version, std::string const& url = "https://m/x")
{
    return R"({"manifest":{"sha1":")" + sha1 + R"(","size":1,"url":")" + url + R"("},"version":{"name":")" +
           version + R"(","released":"2023-01-01"},"availability":{"group":1}})";
}

TEST(MojangRuntimeIndex, ARepeatedComponentKeepsTheLastListAndComponentsComeInByteOrder)
{
    std::string const sha1(40, 'a');
    // "java-runtime-b" is given twice: its second list is the one kept.
    std::string const body = R"({"windows-x64":{)"
                             R"("java-runtime-b":[)" + index_entry(sha1, "17.0.1", "https://m/first") + "],"
                             R"("java-runtime-\u00e9":[)" + index_entry(sha1, "21.0.1") + "],"
                             R"("java-runtime-Z":[)" + index_entry(sha1, "21.0.2") + "],"
                             R"("java-runtime-a":[)" + index_entry(sha1, "17.0.2") + "],"
                             R"("java-runtime-b":[)" + index_entry(sha1, "17.0.8", "https://m/last") + "]}}";
    auto const index = decode<mojang::RuntimeIndex>(body);
    ASSERT_TRUE(index.has_value()) << index.error().display();
    auto const& section = index->at("windows-x64");
    std::vector<std::string> names;
    for (auto const& [name, entries] : section)
        names.push_back(name);
    // "Z" (0x5A) sorts before "a" (0x61), and "é" (0xC3 0xA9) after both.
    EXPECT_EQ(names, (std::vector<std::string>{"java-runtime-Z", "java-runtime-a", "java-runtime-b",
                                               "java-runtime-\u00e9"}));
    ASSERT_EQ(section.at("java-runtime-b").size(), 1u);
    EXPECT_EQ(section.at("java-runtime-b").front().manifest.url, "https://m/last");
    EXPECT_EQ(section.at("java-runtime-b").front().version.name, "17.0.8");

    auto const packages = mojang::packages_from_index(*index, std::nullopt, VendorPlatform::windows_x64());
    std::vector<std::string> listed;
    for (auto const& package : packages)
        listed.push_back(package.name);
    EXPECT_EQ(listed,
              (std::vector<std::string>{"mojang-java-runtime-Z-21.0.2", "mojang-java-runtime-\u00e9-21.0.1",
                                        "mojang-java-runtime-a-17.0.2", "mojang-java-runtime-b-17.0.8"}));
}

TEST(MojangRuntimeIndex, TheRealWindowsSectionListsOnePackagePerRuntimeComponent)
{
    auto const text = korvel_testing::read_text(std::filesystem::path(KORVEL_FIXTURES_DIR) / "game-metadata" /
                                                "java-runtime-all.json");
    auto const index = decode<mojang::RuntimeIndex>(text);
    ASSERT_TRUE(index.has_value()) << index.error().display();
    auto const packages = mojang::packages_from_index(*index, std::nullopt, VendorPlatform::windows_x64());
    std::vector<std::string> names;
    for (auto const& package : packages) {
        names.push_back(package.name);
        EXPECT_EQ(package.java_version.size(), 1u);
        EXPECT_EQ(package.vendor, JavaVendor(JavaVendor::Kind::Mojang));
        EXPECT_TRUE(package.checksum.has_value());
        EXPECT_TRUE(package.download_url.starts_with("https://piston-meta.mojang.com/"));
    }
    // The snapshot and the launcher executable are no runtimes; the legacy
    // runtime's "8u51-cacert462b08" reads as major 8.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "mojang-java-runtime-epsilon-25.0.1", "mojang-java-runtime-delta-21.0.7",
                         "mojang-java-runtime-beta-17.0.15", "mojang-java-runtime-gamma-17.0.15",
                         "mojang-java-runtime-alpha-16.0.1.9.1", "mojang-jre-legacy-8u51-cacert462b08"}));
    EXPECT_EQ(packages.back().java_version, (Numbers{8}));
}

TEST(MojangRuntimeIndex, TheManifestSha1IsLoweredButNotTrimmed)
{
    struct Case {
        char const* name;
        std::string sha1;
        std::optional<std::string> expected;
        std::size_t warnings;
    };
    Case const cases[] = {
        {"upper case", SHA1_UPPER, SHA1_LOWER, 0},
        {"39 digits", SHA1_LOWER.substr(1), std::nullopt, 1},
        {"a blank after it", SHA1_LOWER + " ", std::nullopt, 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_testing::LogCapture log("warn");
        mojang::RuntimeIndex index;
        index["windows-x64"]["java-runtime-x"] = {mojang::IndexEntry{{c.sha1, "https://m/x"}, {"17.0.8"}}};
        auto const packages = mojang::packages_from_index(index, std::nullopt, VendorPlatform::windows_x64());
        ASSERT_EQ(packages.size(), 1u);
        std::optional<std::string> const hex =
            packages[0].checksum ? std::optional(packages[0].checksum->hex) : std::nullopt;
        EXPECT_EQ(hex, c.expected);
        EXPECT_EQ(log.lines().size(), c.warnings);
    }
}

TEST(MojangRuntimeManifest, RawDownloadsDecodeFromTheTaggedEntriesIgnoringUnlistedKeys)
{
    auto const manifest = decode<mojang::RuntimeManifest>(R"({"files":{
        "bin":{"type":"directory"},
        "bin/java":{"type":"file","executable":true,"downloads":{
            "lzma":{"sha1":"l","size":1,"url":"https://m/l"},
            "raw":{"sha1":"r","size":18446744073709551615,"url":"https://m/r","mirror":"x"}}},
        "lib/libjava.so":{"type":"link","target":"../bin/java"}}})");
    ASSERT_TRUE(manifest.has_value()) << manifest.error().display();
    ASSERT_EQ(manifest->files.size(), 3u);
    auto const& file = manifest->files.at("bin/java");
    EXPECT_EQ(file.type, mojang::ManifestEntry::Type::File);
    EXPECT_TRUE(file.executable);
    ASSERT_TRUE(file.downloads.has_value());
    EXPECT_EQ(file.downloads->raw.sha1, "r");
    EXPECT_EQ(file.downloads->raw.size, 18446744073709551615u);
    EXPECT_EQ(file.downloads->raw.url, "https://m/r");
    EXPECT_EQ(manifest->files.at("lib/libjava.so").target, "../bin/java");
    EXPECT_EQ(manifest->files.at("bin").type, mojang::ManifestEntry::Type::Directory);
}

} // namespace
} // namespace korvel_java::vendors
