#include "korvel_core/settings/settings.hpp"

#if defined(__linux__)
#include <sys/sysinfo.h>
#endif

namespace korvel_core::settings {

std::uint32_t recommended_max_memory_mb(std::uint64_t total_mb)
{
    if (total_mb < 7168)
        return 2048;
    if (total_mb < 11264)
        return 3072;
    return 4096;
}

std::uint32_t default_max_memory_mb()
{
    static std::uint32_t const value = [] {
#if defined(__linux__)
        struct sysinfo info {};
        if (sysinfo(&info) == 0) {
            auto const total = static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
            return recommended_max_memory_mb(total / (1024 * 1024));
        }
#endif
        // Unknown memory: the smallest recommendation is the safe one.
        return recommended_max_memory_mb(0);
    }();
    return value;
}

GameSettingsProfile GameSettingsProfile::global_default() { return global_default(default_max_memory_mb()); }

GameSettingsProfile GameSettingsProfile::global_default(std::uint32_t mem_max)
{
    GameSettingsProfile profile;
    profile.name = "Global";
    profile.force_fullscreen = false;
    profile.mem_max = mem_max;
    profile.os_extra = SettingsOsExtra{};
    profile.browser_update_mode = PackageUpdateMode::Prompt;
    profile.copy_mod_files = false;
    return profile;
}

LauncherSettings LauncherSettings::defaults()
{
    LauncherSettings settings;
    settings.global_game_settings = GameSettingsProfile::global_default();
    return settings;
}

LauncherSettings LauncherSettings::defaults_for_machine_memory(std::uint64_t total_mb)
{
    LauncherSettings settings;
    settings.global_game_settings = GameSettingsProfile::global_default(recommended_max_memory_mb(total_mb));
    return settings;
}

} // namespace korvel_core::settings
