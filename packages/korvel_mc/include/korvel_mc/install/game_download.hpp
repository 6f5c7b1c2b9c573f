#pragma once

// The game download: the asset index, the plan, then the asset objects, the
// client jar and the libraries (with their natives) fetched together, and the
// question to the user when some files could still not be fetched.

#include "korvel_mc/install/plan.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel_mc::install {

// At most this many asset objects and libraries are fetched at once.
inline constexpr std::size_t ASSET_STEPS_IN_FLIGHT = 32;
inline constexpr std::size_t LIBRARY_STEPS_IN_FLIGHT = 16;

// Makes one version complete on disk; files present with the right size are
// not fetched again unless `force` is set.
Task<McResult<void>> download_minecraft(InstallContext const& context, VersionInfo const& version,
                                        std::string java_arch, bool force, bool minecraft_updated,
                                        NativesMode natives_mode);

// The cached index when it parses (no check of its bytes), else a download.
Task<McResult<AssetsIndex>> download_assets_index(InstallContext const& context, VersionInfo const& version,
                                                  bool force);

// Returns the number of asset objects that could not be fetched.
Task<McResult<std::uint64_t>> download_assets(InstallContext const& context, std::vector<PlannedAsset> assets,
                                              bool legacy);
// The client jar's path, fetched when missing, of the wrong size, or forced.
// A version without a client download is NoClientDownload.
Task<McResult<Path>> download_client(InstallContext const& context, VersionInfo const& version, bool force);
// Returns the number of libraries that could not be fetched or unpacked.
Task<McResult<std::uint64_t>> download_libraries(InstallContext const& context, std::vector<PlannedLibrary> libraries,
                                                 std::string version_id, std::string java_arch);

// The library's jar when the plan asks for it: from its artifact download
// (checked against the digest, or the size when no digest is given), else from
// its base URL or the game's library host with the library path appended.
Task<McResult<void>> download_library_artifact(InstallContext const& context, PlannedLibrary const& planned,
                                               Path dest, std::string relative_path);

// A plain-HTTP library host is reached over HTTPS instead, except on this
// machine's loopback addresses, where encryption protects nothing.
std::string secure_library_url(std::string url);

struct DownloadAllResult {
    std::uint64_t failed_assets = 0;
    std::optional<Path> client_jar;
    std::uint64_t failed_libraries = 0;
};

// Runs the three kinds together in the calling task; the first failure of a
// kind ends the join at once with that error and stops the other two (no new
// file is started by them afterwards).
Task<McResult<DownloadAllResult>> download_all(Task<McResult<std::uint64_t>> assets,
                                               Task<McResult<std::optional<Path>>> client,
                                               Task<McResult<std::uint64_t>> libraries);

// The body of the question for the given counts (both not 0 together).
std::string incomplete_install_body(std::uint64_t failed_assets, std::uint64_t failed_libraries);

inline constexpr std::string_view INCOMPLETE_INSTALL_TITLE = "Some files could not be downloaded";
inline constexpr std::string_view LAUNCH_ANYWAY_ID = "launch";

// Nothing when both counts are 0; otherwise asks "Launch anyway" / "Cancel".
// Cancel, a dismissed question or a bus that cannot ask give
// IncompleteInstallCancelled with the total.
Task<McResult<void>> confirm_incomplete_install(std::uint64_t failed_assets, std::uint64_t failed_libraries,
                                                std::optional<korvel_events::EventBus> bus);

} // namespace korvel_mc::install
