#pragma once

// A desktop shortcut that starts one cluster through the launcher's own URL
// scheme. Linux: a desktop entry "<stem>.desktop" whose Exec runs the launcher
// with the launch URL. Windows: a shell link "<stem>.lnk" made through
// IShellLink, whose target is the launcher with the launch URL as argument.
// The file name and URL rules are the same everywhere.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace korvel_platform {

inline constexpr std::string_view LAUNCH_SCHEME = "brindlecourt";
inline constexpr std::size_t SHORTCUT_STEM_LIMIT = 96;
inline constexpr int SHORTCUT_CANDIDATES = 20;

struct ClusterShortcut {
    // The cluster's display name; source of the file name.
    std::string name;
    // The cluster's folder name; last part of the launch URL.
    std::string folder_name;
    // The folder that receives the shortcut.
    std::filesystem::path folder;
    // The cluster's cover image, passed only when the file exists.
    std::optional<std::filesystem::path> cover;
};

struct ShortcutError {
    // "couldn't open {}", "there are already 20 shortcuts named \"{}\" in that folder", "couldn't write {}".
    std::string message;
    std::error_code cause;
};

// The file name stem: characters not allowed in file names become "-", white
// space, trailing dots and spaces go, at most 96 characters, "Brindlecourt"
// when nothing is left, a Windows device name gets "-shortcut".
std::string shortcut_stem(std::string_view name);

// "brindlecourt://launch/<folder name percent-encoded>" (every UTF-8 byte but
// ASCII letters, digits and "-._~").
std::string cluster_launch_url(std::string_view folder_name);

// "desktop" or "lnk".
std::string_view shortcut_extension();

// Writes the shortcut file at `path` (created or replaced): `title` is shown,
// `arguments` follow the launcher executable, `icon` is its picture (the
// executable's own when absent).
std::expected<void, std::error_code> write_shortcut_file(std::filesystem::path const& path, std::string_view title,
                                                         std::filesystem::path const& launcher_exe,
                                                         std::string_view arguments,
                                                         std::optional<std::filesystem::path> const& icon);

// Creates the folder, picks the first free name of "<stem>.<ext>",
// "<stem> (2).<ext>" … "<stem> (20).<ext>", writes the shortcut and returns
// its path. Blocking.
std::expected<std::filesystem::path, ShortcutError> write_cluster_shortcut(ClusterShortcut const& request,
                                                                          std::filesystem::path const& launcher_exe);

} // namespace korvel_platform
