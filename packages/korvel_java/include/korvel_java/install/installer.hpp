#pragma once

// The archive installer: one vendor package becomes a runtime folder below the
// runtime root. Download (verified against the package's checksum), unpack
// into "{stem}.extracting", flush, replace "{stem}" by a rename, find the
// executable, delete the archive. One install runs at a time in the process.
//
// Also the two path questions about installed runtimes: which managed folder
// holds an executable, and whether the launcher installed it at all.

#include "korvel_java/data/package.hpp"
#include "korvel_java/error.hpp"
#include "korvel_java/vendors/context.hpp"

#include <korvel_common/runtime.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_java::install {

using korvel_common::Task;
using Path = std::filesystem::path;

// Installs the package and returns the path of its Java executable. A package
// without a checksum is refused (UnverifiedPackage) before anything is
// downloaded; a checksum mismatch is Request (the downloader's error).
Task<JavaResult<Path>> install_package(data::JavaPackage package, vendors::VendorContext context,
                                       vendors::ProgressTaskRef progress);

// The install folder's name: the package name's file stem, once more when
// that ends in ".tar" ("x.tar.gz" → "x"). Taken from the published name.
std::string archive_stem(std::string_view name);

// The direct sub-folders of a folder that are real folders, not links; none
// when it cannot be listed. Blocking.
std::vector<Path> real_subfolders(Path const& folder);

// The executable below an install folder: inside the archive's single
// top-level folder when there is exactly one, else directly below; falls back
// to extract_root/bin/<java> whether or not it exists. Blocking.
Path resolve_installed_executable(Path const& extract_root, data::JavaPackage const& package);

// The folder directly below the runtime root that holds `executable`
// (canonical), none when it lies elsewhere or cannot be resolved; Paths when
// there is no runtime root.
JavaResult<std::optional<Path>> managed_install_root(std::optional<Path> const& java_dir, Path const& executable);

bool is_launcher_managed(std::optional<Path> const& java_dir, Path const& executable);

// Deletes the runtime's whole install folder when the launcher installed it;
// true when it deleted something, false for a runtime elsewhere.
Task<JavaResult<bool>> remove_installed_package(std::optional<Path> java_dir, Path executable);

// Flushes every file below `root` to the disk (links are not followed);
// errors are ignored. Blocking.
void sync_extracted_files(Path const& root);

// Gives the files of a ZIP archive unpacked under `dest` the Unix permission
// bits the archive records for them (execute bits included; set-id, sticky and
// world-write bits never). Entries without Unix attributes keep their mode.
// Blocking; errors are ignored.
void apply_zip_modes(Path const& archive, Path const& dest);

} // namespace korvel_java::install
