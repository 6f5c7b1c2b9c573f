#pragma once

// Where the launcher keeps its data until the data-folder subsystem owns it:
// $KORVEL_HOME when set, else ${XDG_DATA_HOME:-~/.local/share}/Ostravale/Brindlecourt,
// a folder only its user may enter (0700).

#include <expected>
#include <filesystem>
#include <korvel_common/io_error.hpp>
#include <optional>

namespace korvel_app {

// The default root of the data folder, or nothing when neither KORVEL_HOME,
// XDG_DATA_HOME nor HOME says where it is.
std::optional<std::filesystem::path> default_data_root();

// Creates the folder with its missing parents and makes it 0700.
std::expected<void, korvel_common::IoError> ensure_private_folder(std::filesystem::path const& folder);

// The marker a move of the data folder leaves in its target until it is done.
inline constexpr std::string_view move_marker_name = ".korvel_migrating";
bool move_marker_present(std::filesystem::path const& folder);

// True when the data folder holds none of settings.json, user_data.db and
// settings.json.corrupt. An unresolvable settings path counts as existing,
// the other two as missing; a path exists when its metadata can be read.
bool is_fresh_install(std::optional<std::filesystem::path> const& settings,
                      std::optional<std::filesystem::path> const& database,
                      std::optional<std::filesystem::path> const& settings_corrupt);

// The launcher's own executable: KORVEL_LAUNCHER_EXE when it is absolute
// (unchecked), else the running program's path, canonical when possible.
std::expected<std::filesystem::path, korvel_common::IoError> launcher_exe();

} // namespace korvel_app
