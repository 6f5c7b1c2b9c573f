#include "vellaio/archive/mojang_runtimes.hpp"

#include <korvel_testing/log_capture.hpp>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

namespace vellaio::archive {
namespace {

std::string const SHA = "2fe6fb5dcbc9ff5e5ea8c7f1fbd0b1d2f33f1e9b";

IndexEntry entry(std::string version, std::string sha1 = SHA)
{
    return IndexEntry{std::move(sha1), "https://example.invalid/" + version, std::move(version)};
}

std::vector<std::string> ids(MojangRuntimeSelection const& selection)
{
    std::vector<std::string> out;
    for (auto const& p : selection.packages)
        out.push_back(p.id);
    return out;
}

TEST(MojangRuntimes, OnlyRuntimeComponentsInByteOrderFromTheirFirstEntry)
{
    auto const selection = select_mojang_runtimes({{"other-tool", {entry("1.0")}},
                                                   {"jre-legacy", {entry("8u51")}},
                                                   {"java-runtime-two-snapshot", {entry("21.0.1")}},
                                                   {"java-runtime-one", {entry("17.0.8"), entry("21.0.1")}},
                                                   {"java-runtime-none", {}},
                                                   {"java-runtime-odd", {entry("jdk17")}}});
    EXPECT_EQ(ids(selection), (std::vector<std::string>{"mojang-java-runtime-one-17.0.8", "mojang-jre-legacy-8u51"}));
    EXPECT_EQ(selection.packages[0].major_versions, std::vector<std::uint32_t>{17});
    EXPECT_EQ(selection.packages[1].major_versions, std::vector<std::uint32_t>{8});
    EXPECT_EQ(selection.packages[0].download_url, "https://example.invalid/17.0.8");
}

TEST(MojangRuntimes, RequestedMajorLooksOnlyAtTheFirstEntry)
{
    auto const selection = select_mojang_runtimes({{"java-runtime-one", {entry("17.0.8"), entry("21.0.1")}},
                                                   {"java-runtime-delta", {entry("21.0.3")}},
                                                   {"java-runtime-big", {entry("4294967296")}}},
                                                  21);
    EXPECT_EQ(ids(selection), std::vector<std::string>{"mojang-java-runtime-delta-21.0.3"});
}

TEST(MojangRuntimes, MalformedChecksumIsRefusedNeverInstalledUnverified)
{
    korvel_testing::LogCapture log("warn");
    std::string upper = SHA;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto const selection = select_mojang_runtimes({{"java-runtime-alpha", {entry("16.0.1", upper)}},
                                                   {"java-runtime-beta", {entry("17.0.1", SHA.substr(0, 39))}},
                                                   {"java-runtime-gamma", {entry("17.0.2", "")}}});
    ASSERT_EQ(selection.packages.size(), 1u);
    EXPECT_EQ(selection.packages[0].sha1, SHA);
    ASSERT_EQ(selection.refused.size(), 2u);
    EXPECT_EQ(selection.refused[0].id, "mojang-java-runtime-beta-17.0.1");
    EXPECT_EQ(selection.refused[0].reason,
              "vendor published a malformed checksum for mojang-java-runtime-beta-17.0.1; refusing to install it unverified");
    EXPECT_TRUE(log.contains(selection.refused[1].reason));
}

TEST(MojangRuntimes, RealCatalogueOffersEveryLinuxRuntimeWithItsChecksum)
{
    std::ifstream in(std::string(KORVEL_FIXTURES_DIR) + "/game-metadata/java-runtime-all.json");
    auto const catalogue = nlohmann::json::parse(in);
    std::map<std::string, std::vector<IndexEntry>> components;
    for (auto const& [name, list] : catalogue.at("linux").items()) {
        auto& entries = components[name];
        for (auto const& e : list)
            entries.push_back({e.at("manifest").at("sha1"), e.at("manifest").at("url"), e.at("version").at("name")});
    }
    auto const selection = select_mojang_runtimes(components);
    EXPECT_TRUE(selection.refused.empty());
    ASSERT_FALSE(selection.packages.empty());
    auto const legacy = std::find_if(selection.packages.begin(), selection.packages.end(),
                                     [](auto const& p) { return p.id.starts_with("mojang-jre-legacy-"); });
    ASSERT_NE(legacy, selection.packages.end());
    EXPECT_EQ(legacy->major_versions, std::vector<std::uint32_t>{8});
    EXPECT_EQ(legacy->sha1.size(), 40u);
}

} // namespace
} // namespace vellaio::archive
