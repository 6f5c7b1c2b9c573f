#pragma once

// Library coordinates and their files below the libraries folder.

#include "korvel_mc/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace korvel_mc::install {

// group/artifact/version/artifact-version[-classifier].extension, with the
// group's dots as folders. Fails with a message naming the coordinate. A
// coordinate whose pieces would leave the libraries folder (an empty piece,
// "." or "..", a backslash) is refused: coordinates come from downloaded documents.
std::expected<std::string, std::string> library_path(std::string_view coordinate);

enum class AllowMissing : bool { No, Yes };

// The library's file as absolute canonical text; a missing file is
// MissingLibrary, or with AllowMissing::Yes the joined path unchanged.
McResult<std::string> resolve_library_file(std::filesystem::path const& libraries_dir, std::string_view coordinate,
                                           AllowMissing allow_missing);

} // namespace korvel_mc::install
