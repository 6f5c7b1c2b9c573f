#pragma once

// The download plan: which asset objects, libraries (with their natives) and
// whether the client jar must be fetched, worked out from file metadata alone.

#include "korvel_mc/install/context.hpp"

#include <quorvane/api/minecraft/version_info.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_mc::install {

using korvel_common::Task;
using quorvane::api::minecraft::AssetsIndex;
using quorvane::api::minecraft::Library;
using quorvane::api::minecraft::VersionInfo;

// Whether natives are planned: LeaveInPlace when a running game holds the
// version's natives folder and it cannot be rewritten.
enum class NativesMode : std::uint8_t { Extract = 0, LeaveInPlace = 1 };
std::string_view natives_mode_debug_name(NativesMode mode);

struct PlannedAsset {
    std::string name;
    std::string hash;
    std::uint32_t size = 0;
    bool operator==(PlannedAsset const&) const = default;
};

// Never both flags false: such a library is not planned.
struct PlannedLibrary {
    Library library;
    bool fetch_artifact = false;
    bool fetch_natives = false;
};

struct DownloadPlan {
    std::vector<PlannedAsset> assets;
    std::vector<PlannedLibrary> libraries;
    std::uint64_t asset_bytes = 0;
    std::uint64_t library_bytes = 0;
    std::uint64_t client_bytes = 0;
    bool client_needed = false;
};

// The metadata of the path can be read (links followed) and its length equals
// `expected_size`, or `expected_size` is 0 (unknown).
bool file_present_with_size(Path const& path, std::uint64_t expected_size);

// The path is itself no link (its target's kind is not looked at through it)
// and is a folder (`directory`) or a regular file. Anything else counts as absent.
bool present_without_link(Path const& path, bool directory);

// The jar a library keeps below the libraries folder: its relative path and
// published size (0 when unknown). None for a natives-only library (downloads
// without an artifact: it has no jar of its own) and for a name with no path.
struct LibraryJar {
    std::string relative;
    std::uint64_t size = 0;
};
std::optional<LibraryJar> library_jar(Library const& library);

// Whether a library applies here: no rules or rules that allow it, and downloadable.
bool library_applies(Library const& library, std::string_view java_arch, bool minecraft_updated, Platform platform);

// The plan, built on the blocking pool: one metadata call per asset object,
// library and client jar, one marker read per natives library.
Task<McResult<DownloadPlan>> plan_downloads(InstallContext const& context, VersionInfo const& version,
                                            AssetsIndex assets_index, std::string java_arch, bool force,
                                            bool minecraft_updated, NativesMode natives_mode);

// The same scan on the calling thread, for code already on the blocking pool.
McResult<DownloadPlan> plan_downloads_blocking(InstallContext const& context, VersionInfo const& version,
                                               AssetsIndex const& assets_index, std::string_view java_arch, bool force,
                                               bool minecraft_updated, NativesMode natives_mode);

} // namespace korvel_mc::install
