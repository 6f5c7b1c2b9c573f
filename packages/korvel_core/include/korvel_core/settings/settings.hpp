#pragma once

// LauncherSettings: the user's launcher settings, one record kept in memory by
// the core state and stored as settings.json in the launcher's home folder.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel_core::settings {

// What the launcher window does once a game is running.
enum class LaunchBehaviour : std::uint8_t { KeepVisible = 0, HideWhilePlaying = 1, CloseLauncher = 2 };

enum class ViewLayout : std::uint8_t { Grid = 0, List = 1 };

// The remembered layout, sort order and filters of one list view of the GUI.
struct ViewState {
    ViewLayout layout = ViewLayout::Grid;
    std::optional<std::string> sort;
    // Written in key order.
    std::map<std::string, std::string> filters;

    bool operator==(ViewState const&) const = default;
};

enum class PackageUpdateMode : std::uint8_t { Automatic = 0, Skip = 1, Prompt = 2 };

struct Resolution {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(Resolution const&) const = default;
};

// Platform extras of a profile: `gpu`, and every other member kept as found,
// in the order read.
struct SettingsOsExtra {
    std::optional<std::string> gpu;
    nlohmann::ordered_json others = nlohmann::ordered_json::object();

    bool operator==(SettingsOsExtra const&) const = default;
};

// A named set of game settings; an unset field falls back to the global settings.
struct GameSettingsProfile {
    std::string name;
    std::optional<std::string> java_path;
    std::optional<Resolution> resolution;
    std::optional<bool> force_fullscreen;
    // Megabytes.
    std::optional<std::uint32_t> mem_max;
    std::optional<std::string> launch_args;
    std::optional<std::string> game_args;
    std::optional<std::string> launch_env;
    std::optional<std::string> hook_pre;
    std::optional<std::string> hook_wrapper;
    std::optional<std::string> hook_post;
    std::optional<SettingsOsExtra> os_extra;
    std::optional<PackageUpdateMode> browser_update_mode;
    std::optional<bool> copy_mod_files;

    // The global profile: "Global", the recommended memory, no fullscreen, no
    // copied mod files, update mode "prompt", empty extras, the rest unset.
    static GameSettingsProfile global_default();
    static GameSettingsProfile global_default(std::uint32_t mem_max);

    bool operator==(GameSettingsProfile const&) const = default;
};

// The recommended maximum game memory for a machine with `total_mb` of memory:
// 2048 below 7168 MB, 3072 below 11264 MB, 4096 from there on.
std::uint32_t recommended_max_memory_mb(std::uint64_t total_mb);
// The same for this machine, measured once per process.
std::uint32_t default_max_memory_mb();

struct LauncherSettings {
    std::uint32_t settings_version = 2;
    bool log_debug = false;
    bool auto_update = true;
    bool crash_reporting = true;
    bool enable_gamemode = false;
    bool discord_enabled = true;
    std::uint64_t max_concurrent_requests = 25;
    GameSettingsProfile global_game_settings;
    bool allow_parallel_running_clusters = true;
    LaunchBehaviour launch_behaviour = LaunchBehaviour::KeepVisible;
    bool open_game_log_on_launch = true;
    bool run_in_background = false;
    bool show_tray_icon = true;
    bool dynamic_background_enabled = true;
    bool start_maximized = false;
    bool animations_enabled = true;
    std::string theme = "dark";
    std::optional<std::string> accent_color;
    std::optional<std::string> language;
    // Written in key order.
    std::map<std::string, ViewState> view_states;
    bool seen_onboarding = false;
    bool skip_microsoft_java = false;
    bool microsoft_java_migrated = false;
    std::uint32_t accepted_tos_version = 0;
    std::uint32_t accepted_privacy_version = 0;
    bool declined_tos = false;
    std::vector<std::string> seen_versions;
    std::optional<std::string> seen_changelog_version;
    std::vector<std::string> acknowledged_disable_warnings;
    std::vector<std::string> pending_release_migrations;
    std::optional<std::string> modrinth_api_key;
    std::optional<std::string> curseforge_api_key;
    std::optional<std::string> custom_api_endpoint;
    std::optional<std::string> custom_meta_url_base;
    std::optional<std::string> custom_gild_endpoint;
    std::optional<std::filesystem::path> data_dir;
    std::optional<std::filesystem::path> previous_data_dir;

    // Every default, with the global profile's memory from this machine.
    static LauncherSettings defaults();
    // Every default, with the global profile's memory for a machine of `total_mb`.
    static LauncherSettings defaults_for_machine_memory(std::uint64_t total_mb);

    bool operator==(LauncherSettings const&) const = default;
};

} // namespace korvel_core::settings
