#pragma once

// The settings the process entry reads before the window exists. The
// settings store owns settings.json; until it exists this reads the fields
// leniently and never writes: a missing or unreadable file gives the defaults.

#include <filesystem>
#include <optional>
#include <string>

namespace korvel_app {

struct StartupSettings {
    bool declined_tos = false;
    std::optional<std::filesystem::path> data_dir;
    bool log_debug = false;
    bool show_tray_icon = true;
    bool start_maximized = false;
    std::string theme = "dark";
    std::optional<std::string> accent_color;
    std::optional<std::string> language;
    bool auto_update = true;
};

StartupSettings read_startup_settings(std::filesystem::path const& settings_file);

} // namespace korvel_app
