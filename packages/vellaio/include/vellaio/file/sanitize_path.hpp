#pragma once

// Entry names inside archives come from outside the launcher: they must never
// decide where a file lands outside the folder being filled.

#include <expected> // before error.hpp, which uses std::expected without including it

#include "vellaio/error.hpp"

#include <string_view>

namespace vellaio::file {

// A relative path made only of plain, cleaned components, so that joining it
// under a folder never leaves that folder. Backslashes count as separators;
// each piece loses the characters not allowed in file names and control
// characters, an all-dot piece and a Windows device name ("aux", "com1.txt")
// become empty, trailing dots and spaces go, and a piece is cut to 255 bytes
// at a character boundary. Never fails.
Path sanitize_path(std::string_view name);
Path sanitize_path(Path const& path);

// The cleaning of one piece (no separators expected in `piece`).
std::string sanitize_component(std::string_view piece);

} // namespace vellaio::file
