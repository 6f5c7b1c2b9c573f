#pragma once

// The per-user folders the launcher's home folder is built on.
//
// Windows: the known folders FOLDERID_LocalAppData and FOLDERID_RoamingAppData.
// Linux has no roaming profile: both are ${XDG_DATA_HOME:-~/.local/share}
// (XDG_DATA_HOME only when it is an absolute path).

#include <filesystem>
#include <optional>
#include <system_error>

namespace korvel_platform::known_folders {

// Read afresh on every call; none when the system cannot say.
std::optional<std::filesystem::path> local_app_data();
std::optional<std::filesystem::path> roaming_app_data();

// Makes the folder enterable by its owner only (0700 on Linux). Windows folders
// under the user profile already carry the user's own access list: nothing to do.
std::error_code restrict_to_owner(std::filesystem::path const& folder);

} // namespace korvel_platform::known_folders
