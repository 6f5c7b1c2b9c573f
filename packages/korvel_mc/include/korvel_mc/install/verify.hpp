#pragma once

// The thorough check of an installed version: every asset object, applicable
// library and the client jar with a known SHA-1 is hashed; a file whose hash
// differs, or that cannot be hashed, is deleted so that the next game download
// fetches it again. The natives health check is folded into the report.

#include "korvel_mc/install/natives.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvel_mc::install {

struct GameFilesReport {
    std::uint64_t checked = 0;
    std::uint64_t corrupt = 0;
    std::uint64_t missing = 0;
    std::uint64_t unverifiable = 0;
    std::uint64_t natives_reextract = 0;
    // Present files without a digest, in list order.
    std::vector<Path> unverified_files;
};

struct HashedFile {
    Path path;
    // As the document gives it; compared trimmed and lower-cased.
    std::string expected;
};

struct VerifyLists {
    std::vector<Path> plain;
    std::vector<HashedFile> hashed;
};

// Blocking hashing jobs that run side by side on the blocking pool.
inline constexpr std::size_t VERIFY_JOBS = 8;
// Progress is reported every this many hashed entries.
inline constexpr std::uint64_t VERIFY_PROGRESS_EVERY = 64;

// The file lists of a version; entries whose path would leave their base
// folder are left out of both. Fails only with Paths.
McResult<VerifyLists> verification_lists(GameFolders const& folders, VersionInfo const& version,
                                         AssetsIndex const& assets_index, std::string_view java_arch,
                                         bool minecraft_updated, Platform platform = HOST_PLATFORM);

// Checks the lists: presence of the plain files, hashes of the others, with
// up to VERIFY_JOBS blocking jobs at once. Entries naming one path are handled
// in list order by one job (the first deletes a bad file, the next finds it
// missing). Every file problem is a count; only a failed job is an error.
Task<McResult<GameFilesReport>> verify_file_lists(VerifyLists lists,
                                                  std::shared_ptr<korvel_events::progress::ProgressHandle> progress);

Task<McResult<GameFilesReport>> verify_game_files(InstallContext const& context, VersionInfo const& version,
                                                  AssetsIndex assets_index, std::string java_arch,
                                                  bool minecraft_updated);

} // namespace korvel_mc::install
