#pragma once

// The version document of a game version, or of a loader build merged over
// it, fetched once and then served from its cache file under the versions
// folder. A cached loader document read while online is refreshed once per
// file and process in the background; the refresh replaces the file only while
// the loader's install processors stay the same.

#include "korvel_mc/http.hpp"
#include "korvel_mc/install/file_download.hpp"
#include "korvel_mc/install/folders.hpp"

#include <quorvane/api/minecraft/version_info.hpp>
#include <quorvane/api/modded/manifest.hpp>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace korvel_mc::install {

using korvel_common::Task;
using quorvane::api::minecraft::Library;
using quorvane::api::minecraft::VersionInfo;
using quorvane::api::modded::LoaderVersion;
using ManifestVersion = quorvane::api::minecraft::Version;

// "<stem>.json", or "<stem>.v<revision>.json" for a revision above 0.
std::string version_file_name(std::string_view stem, unsigned revision);

// Whether a document's libraries belong to the loader, by group prefixes:
// net.neoforged (NeoForge), org.quiltmc (Quilt), net.ornithemc (Ornithe).
bool libraries_match_loader(std::span<Library const> libraries, GameLoader loader);

// [processors, data, the libraries the processors refer to] as one JSON value,
// compared with member order ignored; none when it cannot be built.
std::optional<nlohmann::json> processor_fingerprint(VersionInfo const& document);

// The cache paths whose loader document was downloaded or had its refresh
// started in this process; only ever grows.
class RefreshedPaths {
public:
    // True when the path was not in the set yet.
    bool insert(Path const& path);

private:
    std::mutex m_mutex;
    std::set<Path> m_paths;
};

struct VersionInfoSource {
    std::shared_ptr<http::HttpClient> http;
    GameFolders folders;
    // The connectivity status: whether the launcher currently counts as online.
    std::function<bool()> is_online;
    // One per process (the core state keeps it).
    std::shared_ptr<RefreshedPaths> refreshed = std::make_shared<RefreshedPaths>();
};

// The finished document: from its cache file unless `force`, else fetched,
// merged, stored and returned with its id set to the version id
// ("<game id>" or "<game id>-<loader id>").
Task<McResult<VersionInfo>> download_version_info(VersionInfoSource const& source, ManifestVersion version,
                                                  GameLoader game_loader, std::optional<LoaderVersion> loader,
                                                  bool force, download::ProgressTaskRef progress = nullptr);

// The cached document, or nothing (a missing file silently; an unusable one
// with a warning).
Task<std::optional<VersionInfo>> read_cached_version_info(Path path);

// Fetches the game document (and the loader's partial document, merged over
// it); writes nothing.
Task<McResult<VersionInfo>> fetch_version_info(http::HttpClient& http, ManifestVersion const& version,
                                               std::optional<LoaderVersion> const& loader, std::string version_id,
                                               download::ProgressTaskRef progress);

// The background refresh of one cached loader document.
Task<void> refresh_version_info(std::shared_ptr<http::HttpClient> http, ManifestVersion version,
                                LoaderVersion loader, std::string version_id, Path cache_path,
                                std::optional<nlohmann::json> cached_fingerprint);

} // namespace korvel_mc::install
