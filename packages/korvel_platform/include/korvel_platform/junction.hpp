#pragma once

// Folder links. On Windows a folder link is a directory junction: a new folder
// carrying a mount-point reparse point to an absolute target. On Linux it is a
// symbolic link to the absolute target. The target need not exist.

#include <filesystem>
#include <system_error>

namespace korvel_platform {

// The error category of failures of the junction facility itself (not of the
// operating system); its only value is TARGET_TOO_LONG.
std::error_category const& junction_category();

// The target's two names do not fit one reparse buffer. Its message is
// "`target` is too long".
inline constexpr int TARGET_TOO_LONG = 1;

// Makes `link` a folder link to `target`, made absolute against the current
// directory first. `link`'s parent must exist and nothing may stand at `link`.
// On Windows a failure after the folder was created leaves that empty folder.
std::error_code create_junction(std::filesystem::path const& target, std::filesystem::path const& link);

} // namespace korvel_platform
