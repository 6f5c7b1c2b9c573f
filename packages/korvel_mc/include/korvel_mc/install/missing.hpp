#pragma once

// The quick question before every launch: is anything of the installed version
// plainly missing? File metadata and natives markers only; nothing is hashed,
// no jar is opened and the asset objects are never listed. The first finding
// is logged at warn level ("...; will repair") and answers true.
//
// Blocking: the launch pipeline calls it as blocking work.

#include "korvel_mc/install/natives.hpp"

namespace korvel_mc::install {

// Asset index, asset folder and client jar, then libraries_missing.
McResult<bool> game_files_missing(GameFolders const& folders, VersionInfo const& version, std::string_view java_arch,
                                  bool minecraft_updated, Platform platform = HOST_PLATFORM);
// Class-path library jars, then natives_missing.
McResult<bool> libraries_missing(GameFolders const& folders, VersionInfo const& version, std::string_view java_arch,
                                 bool minecraft_updated, Platform platform = HOST_PLATFORM);
// The version's natives folder, markers and natives jars on the class path.
McResult<bool> natives_missing(GameFolders const& folders, VersionInfo const& version, std::string_view java_arch,
                               bool minecraft_updated, Platform platform = HOST_PLATFORM);

} // namespace korvel_mc::install
