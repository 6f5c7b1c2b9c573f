#pragma once

// Native libraries: which natives jar of a library applies to the Java runtime
// in use, unpacking it into the version's natives folder with a marker that
// records the finished unpacking, and the health check that tells whether the
// natives the game will find are loadable here.

#include "korvel_mc/install/plan.hpp"

#include <quorvane/api/minecraft/library.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_mc::install {

using quorvane::api::minecraft::LibraryDownload;

// The natives jar of a library for this platform: the natives map's entry for
// the platform key (current_os), "${arch}" replaced by "64", looked up in the
// download classifiers. None when any step finds nothing.
LibraryDownload const* natives_artifact(Library const& library, std::string_view java_arch,
                                        Platform platform = HOST_PLATFORM);
// The size of that jar, 0 when there is none.
std::uint64_t natives_jar_size(Library const& library, std::string_view java_arch, Platform platform = HOST_PLATFORM);

// <natives folder>/.extracted/<coordinate with ":" as "_", made safe>.
Path natives_marker_path(Path const& natives_folder, Library const& library);
// Writes `sha1` as the whole marker file, creating its folder first.
Task<vellaio::Result<void>> write_natives_marker(Path natives_folder, Library library, std::string sha1);

// True when the library has no natives jar here, or its marker can be read
// and, trimmed, equals the jar's SHA-1 byte for byte (any readable marker when
// that SHA-1 is empty). Blocking, never fails.
bool natives_extracted(Path const& natives_folder, Library const& library, std::string_view java_arch,
                       Platform platform = HOST_PLATFORM);

// "artifact version" of a coordinate with three or more parts, else the whole name.
std::string library_label(std::string_view name);

// The natives step of one planned library: nothing when `fetch_natives` is
// off or there is no jar here; otherwise the jar is fetched into memory with
// its SHA-1 checked, unpacked into `natives_folder` without its META-INF
// entries (every path kept inside the folder), then the marker is written last.
Task<McResult<void>> extract_library_natives(PlannedLibrary const& planned, std::string java_arch, Path natives_folder,
                                             InstallContext const& context);

// --- Health check ---

enum class NativesVerdict : std::uint8_t { Loadable = 0, NothingForPlatform = 1, MissingOrUnreadable = 2 };

// Group keys in the order the groups were first met.
struct NativesCheck {
    std::vector<std::string> missing_or_unreadable;
    std::vector<std::string> unsupported;
    std::vector<std::string> reextract;
};

// "group:artifact", or the whole coordinate with fewer than two parts.
std::string library_group_key(std::string_view coordinate);
// The architecture folder a split natives jar must have: arm32, x86, arm64 or x64.
std::string_view natives_folder_name(std::string_view java_arch);
// The fourth coordinate part when it begins with "natives-" (at least 8 bytes).
std::optional<std::string_view> coordinate_natives_classifier(std::string_view coordinate);
// "windows-<arch>" or "linux-<arch>": the platform text of NoNativesForPlatform.
std::string natives_platform_text(std::string_view java_arch, Platform platform = HOST_PLATFORM);

// The libraries that carry natives for this platform, in document order; a
// version that has natives but none for this platform is NoNativesForPlatform.
McResult<std::vector<Library const*>> native_libraries(VersionInfo const& version, std::string_view java_arch,
                                                       bool minecraft_updated, Platform platform = HOST_PLATFORM);

// A verdict per native library, summed up per group. Only reads.
Task<McResult<NativesCheck>> check_natives(GameFolders const& folders, VersionInfo const& version,
                                           std::string java_arch, bool minecraft_updated,
                                           Platform platform = HOST_PLATFORM);

} // namespace korvel_mc::install
