#include "korvel_mc/install/missing.hpp"

#include "korvel_mc/install/library_path.hpp"
#include "korvel_mc/install/rules.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/result.hpp>
#include <korvel_common/paths.hpp>

#include <quorvane/api/minecraft/version_info.hpp>

#include <sys/stat.h>

namespace korvel_mc::install {

namespace {

constexpr std::string_view TARGET = "korvel_mc::install";

using quorvane::api::minecraft::DownloadType;

bool will_repair(std::string_view message, std::string_view field, std::string value)
{
    KORVEL_WARN(TARGET, message, {std::string(field), std::move(value)});
    return true;
}

std::string shown(Path const& path)
{
    return korvel_common::paths::display(path);
}

} // namespace

McResult<bool> game_files_missing(GameFolders const& folders, VersionInfo const& version, std::string_view java_arch,
                                  bool minecraft_updated, Platform platform)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "game_files_missing", {"java_arch", std::string(java_arch)},
                {"minecraft_updated", minecraft_updated ? "true" : "false"});
    TRY_ASSIGN(indexes_dir, folders.asset_indexes_dir());
    auto const index = indexes_dir / (version.assetIndex.id + ".json");
    bool const legacy = uses_legacy_layout(version.assets);
    TRY_ASSIGN(asset_dir, legacy ? folders.resources_dir() : folders.asset_objects_dir());
    if (!present_without_link(index, false))
        return will_repair("assets index is missing; will repair", "path", shown(index));
    if (!present_without_link(asset_dir, true))
        return will_repair("assets directory is missing; will repair", "path", shown(asset_dir));
    if (auto client = version.downloads.find(DownloadType::Client); client != version.downloads.end()) {
        TRY_ASSIGN(versions_dir, folders.versions_dir());
        auto jar = client_jar_path(versions_dir, version.id);
        if (!jar || !file_present_with_size(*jar, client->second.size)) {
            return will_repair("client jar is missing or truncated; will repair", "path",
                               jar ? shown(*jar) : version.id);
        }
    }
    return libraries_missing(folders, version, java_arch, minecraft_updated, platform);
}

McResult<bool> libraries_missing(GameFolders const& folders, VersionInfo const& version, std::string_view java_arch,
                                 bool minecraft_updated, Platform platform)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "libraries_missing", {"java_arch", std::string(java_arch)},
                {"minecraft_updated", minecraft_updated ? "true" : "false"});
    TRY_ASSIGN(libraries_dir, folders.libraries_dir());
    for (auto const& library : version.libraries) {
        if (library.rules && !rules_apply(*library.rules, java_arch, minecraft_updated, platform))
            continue;
        if (!library.include_in_classpath)
            continue;
        auto jar = library_jar(library);
        if (!jar)
            continue;
        if (!file_present_with_size(libraries_dir / jar->relative, jar->size))
            return will_repair("missing or truncated classpath library; will repair", "library", library.name);
    }
    return natives_missing(folders, version, java_arch, minecraft_updated, platform);
}

McResult<bool> natives_missing(GameFolders const& folders, VersionInfo const& version, std::string_view java_arch,
                               bool minecraft_updated, Platform platform)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "natives_missing", {"java_arch", std::string(java_arch)},
                {"minecraft_updated", minecraft_updated ? "true" : "false"});
    TRY_ASSIGN(libraries, native_libraries(version, java_arch, minecraft_updated, platform));
    TRY_ASSIGN(natives_root, folders.natives_dir());
    auto const natives_folder = natives_root / version.id;
    if (!present_without_link(natives_folder, true))
        return will_repair("natives directory is missing; will repair", "path", shown(natives_folder));
    TRY_ASSIGN(libraries_dir, folders.libraries_dir());
    for (auto const* library : libraries) {
        if (natives_artifact(*library, java_arch, platform)) {
            if (!natives_extracted(natives_folder, *library, java_arch, platform))
                return will_repair("natives were never extracted; will repair", "library", library->name);
            continue;
        }
        if (!library->include_in_classpath) {
            KORVEL_ERROR(TARGET, "a natives jar was dropped from the classpath; the game will not find it",
                         {"library", library->name});
        }
        auto jar = library_jar(*library);
        if (!jar)
            continue;
        if (!file_present_with_size(libraries_dir / jar->relative, jar->size))
            return will_repair("missing or truncated natives jar; will repair", "library", library->name);
    }
    return false;
}

} // namespace korvel_mc::install
