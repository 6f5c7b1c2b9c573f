#pragma once

// The six vendors' services on one local fake server, each offering one fake
// runtime of a major version: catalogue documents in each vendor's shape,
// archives (or a Mojang manifest with its files) whose bin/java is a probe
// script reporting that major.

#include "java_fixtures.hpp"

#include "korvel_java/vendors/context.hpp"
#include "korvel_java/vendors/mojang.hpp"

#include <nlohmann/json.hpp>

namespace korvel_java::testing {

inline std::vector<Member> fake_jdk_members(std::string const& top, std::string const& version,
                                            std::string const& vendor = "Fake Vendor")
{
    std::string const prefix = top.empty() ? std::string() : top + "/";
    return {
        {prefix + "bin/java", probe_script_text(ProbeScript{good_probe_output(version, vendor)}), 0755},
        {prefix + "lib/modules", "modules", 0644},
        {prefix + "release", fmt::format("JAVA_VERSION=\"{}\"\n", version), 0644},
    };
}

struct VendorWorld {
    korvel_fake_world::FakeServer server;

    vendors::VendorEndpoints endpoints() const
    {
        vendors::VendorEndpoints e;
        auto const base = server.url("");
        e.mojang = e.adoptium = e.zulu = e.corretto_index = e.corretto_downloads = e.liberica = e.microsoft = base;
        return e;
    }

    // Adoptium: one release of `major` with one binary at /archives/{name}.
    void adoptium(std::uint32_t major, std::string const& name, std::string const& archive,
                  std::optional<std::string> checksum = std::nullopt)
    {
        server.serve("/archives/" + name, archive);
        nlohmann::json release = {
            {"version_data", {{"semver", fmt::format("{}.0.9+9", major)}, {"major", major}}},
            {"binaries", {{{"package", {{"name", name}, {"link", server.url("/archives/" + name)},
                                        {"checksum", checksum.value_or(sha256_hex(archive))},
                                        {"size", archive.size()}}}}}},
        };
        server.get(fmt::format("/v3/assets/version/%5B{}%2C{}%5D", major, major + 1),
                   korvel_fake_world::respond_json(200, nlohmann::json::array({release}).dump()));
    }

    void zulu(std::uint32_t major, std::string const& name, std::string const& archive)
    {
        server.serve("/archives/" + name, archive);
        nlohmann::json entry = {{"download_url", server.url("/archives/" + name)},
                                {"name", name},
                                {"java_version", {major, 0, 9}},
                                {"sha256_hash", sha256_hex(archive)},
                                {"size", archive.size()}};
        server.get("/metadata/v1/zulu/packages/", korvel_fake_world::respond_json(200, nlohmann::json::array({entry}).dump()));
    }

    void corretto(std::uint32_t major, std::string const& archive)
    {
        server.serve("/downloads/resources/corretto.tar.gz", archive);
        nlohmann::ordered_json index = {
            {"linux",
             {{"x64",
               {{"jdk",
                 {{std::to_string(major),
                   {{"tar.gz", {{"resource", "/downloads/resources/corretto.tar.gz"}, {"checksum_sha256", sha256_hex(archive)}}}}}}}}}}}};
        server.get("/corretto-downloads/latest_links/indexmap_with_checksum.json",
                   korvel_fake_world::respond_json(200, index.dump()));
    }

    void liberica(std::uint32_t major, std::string const& name, std::string const& archive)
    {
        server.serve("/archives/" + name, archive);
        nlohmann::json entry = {{"downloadUrl", server.url("/archives/" + name)},
                                {"filename", name},
                                {"featureVersion", major},
                                {"updateVersion", 9},
                                {"buildVersion", 11},
                                {"version", fmt::format("{}.0.9+11", major)},
                                {"sha1", sha1_hex(archive)},
                                {"size", archive.size()}};
        server.get("/v1/liberica/releases", korvel_fake_world::respond_json(200, nlohmann::json::array({entry}).dump()));
    }

    void microsoft(std::uint32_t major, std::string const& archive)
    {
        auto const file_name = fmt::format("microsoft-jdk-{}.0.9-linux-x64.tar.gz", major);
        server.serve("/download-jdk/" + file_name, archive);
        server.get(fmt::format("/download-jdk/microsoft-jdk-{}-linux-x64.tar.gz.sha256sum.txt", major),
                   korvel_fake_world::respond(200, sha256_hex(archive) + "  " + file_name + "\n"));
    }

    // Mojang: the index names one component of `major` whose manifest lists
    // the given files (path → text, executable), folders and links.
    struct ManifestFile {
        std::string text;
        bool executable = false;
    };
    std::string mojang(std::uint32_t major, std::map<std::string, ManifestFile> const& files,
                       std::vector<std::string> const& folders, std::map<std::string, std::string> const& links,
                       std::optional<std::string> manifest_sha1 = std::nullopt)
    {
        nlohmann::json manifest_files = nlohmann::json::object();
        for (auto const& folder : folders)
            manifest_files[folder] = {{"type", "directory"}};
        int index = 0;
        for (auto const& [path, file] : files) {
            auto const route = fmt::format("/objects/{}", index++);
            server.serve(route, file.text);
            manifest_files[path] = {{"type", "file"},
                                    {"executable", file.executable},
                                    {"downloads",
                                     {{"raw", {{"sha1", sha1_hex(file.text)}, {"size", file.text.size()},
                                               {"url", server.url(route)}}}}}};
        }
        for (auto const& [path, target] : links)
            manifest_files[path] = {{"type", "link"}, {"target", target}};
        std::string const manifest = nlohmann::json{{"files", manifest_files}}.dump();
        server.serve("/manifest.json", manifest, "application/json");
        nlohmann::json index_document = {
            {"linux",
             {{"java-runtime-gamma",
               {{{"manifest", {{"sha1", manifest_sha1.value_or(sha1_hex(manifest))}, {"url", server.url("/manifest.json")}}},
                 {"version", {{"name", fmt::format("{}.0.8", major)}}}}}}}}};
        server.get(std::string(vendors::mojang::RUNTIME_INDEX_PATH),
                   korvel_fake_world::respond_json(200, index_document.dump()));
        return manifest;
    }
};

} // namespace korvel_java::testing
