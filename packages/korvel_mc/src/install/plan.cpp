#include "korvel_mc/install/plan.hpp"

#include "korvel_mc/install/library_path.hpp"
#include "korvel_mc/install/natives.hpp"
#include "korvel_mc/install/rules.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/result.hpp>

#include <sys/stat.h>

namespace korvel_mc::install {

namespace {

constexpr std::string_view TARGET = "korvel_mc::install";

using quorvane::api::minecraft::DownloadType;

} // namespace

std::string_view natives_mode_debug_name(NativesMode mode)
{
    return mode == NativesMode::Extract ? "Extract" : "LeaveInPlace";
}

bool file_present_with_size(Path const& path, std::uint64_t expected_size)
{
    // One stat, links followed: the cheapest question that catches a missing
    // or truncated file.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    return expected_size == 0 || static_cast<std::uint64_t>(info.st_size) == expected_size;
}

bool present_without_link(Path const& path, bool directory)
{
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0 || S_ISLNK(own.st_mode))
        return false;
    return directory ? S_ISDIR(own.st_mode) : S_ISREG(own.st_mode);
}

std::optional<LibraryJar> library_jar(Library const& library)
{
    if (library.downloads && !library.downloads->artifact)
        return std::nullopt;
    auto relative = library_path(library.name);
    if (!relative)
        return std::nullopt;
    return LibraryJar{std::move(*relative), library.downloads ? library.downloads->artifact->size : 0};
}

bool library_applies(Library const& library, std::string_view java_arch, bool minecraft_updated, Platform platform)
{
    if (library.rules && !rules_apply(*library.rules, java_arch, minecraft_updated, platform))
        return false;
    return library.downloadable;
}

McResult<DownloadPlan> plan_downloads_blocking(InstallContext const& context, VersionInfo const& version,
                                               AssetsIndex const& assets_index, std::string_view java_arch, bool force,
                                               bool minecraft_updated, NativesMode natives_mode)
{
    TRY_VOID(ensure_supported_version_id(version.id));
    bool const legacy = uses_legacy_layout(version.assets);
    TRY_ASSIGN(asset_base, legacy ? context.folders.resources_dir() : context.folders.asset_objects_dir());
    TRY_ASSIGN(libraries_dir, context.folders.libraries_dir());
    TRY_ASSIGN(natives_root, context.folders.natives_dir());
    auto const natives_folder = natives_root / version.id;

    DownloadPlan plan;
    for (auto const& [name, asset] : assets_index.objects) {
        auto path = asset_object_path(asset_base, name, asset.hash, legacy);
        if (!path) {
            KORVEL_WARN(TARGET, "asset index entry has no safe location; skipped", {"name", name},
                        {"hash", asset.hash});
            continue;
        }
        if (!force && file_present_with_size(*path, asset.size))
            continue;
        plan.assets.push_back(PlannedAsset{name, asset.hash, asset.size});
        plan.asset_bytes += asset.size;
    }

    for (auto const& library : version.libraries) {
        if (!library_applies(library, java_arch, minecraft_updated, context.platform))
            continue;
        auto relative = library_path(library.name);
        if (!relative) {
            // The library step reports it as LibraryPath.
            plan.libraries.push_back(PlannedLibrary{library, true, true});
            continue;
        }
        bool fetch_artifact = false;
        std::uint64_t artifact_size = 0;
        if (!(library.downloads && !library.downloads->artifact)) {
            if (library.downloads)
                artifact_size = library.downloads->artifact->size;
            fetch_artifact = force || !file_present_with_size(libraries_dir / *relative, artifact_size);
        }
        bool fetch_natives = false;
        if (natives_mode == NativesMode::Extract)
            fetch_natives = force || !natives_extracted(natives_folder, library, java_arch, context.platform);
        if (!fetch_artifact && !fetch_natives)
            continue;
        if (fetch_artifact)
            plan.library_bytes += artifact_size;
        if (fetch_natives)
            plan.library_bytes += natives_jar_size(library, java_arch, context.platform);
        plan.libraries.push_back(PlannedLibrary{library, fetch_artifact, fetch_natives});
    }

    if (auto client = version.downloads.find(DownloadType::Client); client != version.downloads.end()) {
        auto versions_dir = context.folders.versions_dir();
        std::optional<Path> jar;
        if (versions_dir)
            jar = client_jar_path(*versions_dir, version.id);
        plan.client_needed = force || !jar || !file_present_with_size(*jar, client->second.size);
        if (plan.client_needed)
            plan.client_bytes = client->second.size;
    }
    return plan;
}

Task<McResult<DownloadPlan>> plan_downloads(InstallContext const& context, VersionInfo const& version,
                                            AssetsIndex assets_index, std::string java_arch, bool force,
                                            bool minecraft_updated, NativesMode natives_mode)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "plan_downloads");
    auto job = [&context, &version, index = std::move(assets_index), arch = std::move(java_arch), force,
                minecraft_updated, natives_mode] {
        return plan_downloads_blocking(context, version, index, arch, force, minecraft_updated, natives_mode);
    };
    auto planned = co_await korvel_common::run_blocking(std::move(job));
    if (!planned)
        co_return std::unexpected(MinecraftError(std::move(planned).error()));
    co_return std::move(*planned);
}

} // namespace korvel_mc::install
