#pragma once

// The 40 pages of the window, in the order of the site map.

#include <cstdint>
#include <string_view>

namespace korvel_app::routes {

enum class RouteKind : std::uint8_t {
    Startup,
    Relocating,
    OnboardingWelcome,
    OnboardingLocation,
    OnboardingTerms,
    OnboardingMigration,
    OnboardingLanguage,
    OnboardingAccount,
    OnboardingPreferences,
    OnboardingBundles,
    OnboardingSummary,
    Home,
    Clusters,
    ClusterOverview,
    ClusterLogs,
    ProcessLogs,
    ClusterScreenshots,
    ClusterMods,
    ClusterShaders,
    ClusterTextures,
    ClusterWorlds,
    ClusterDataPacks,
    ClusterSettings,
    Browser,
    BrowserPackage,
    Wardrobe,
    Stats,
    Debug,
    SettingsAppearance,
    SettingsThemeEditor,
    SettingsMinecraft,
    SettingsAccounts,
    SettingsLauncher,
    SettingsJava,
    SettingsStorage,
    SettingsApis,
    SettingsLanguage,
    SettingsDeveloper,
    SettingsChangelog,
    NotFound,
};

inline constexpr std::size_t route_kind_count = 40;

// The variant's name ("ClusterDataPacks").
std::string_view route_kind_name(RouteKind kind);
// The path pattern ("/app/clusters/:cluster_id/datapacks").
std::string_view route_kind_pattern(RouteKind kind);

} // namespace korvel_app::routes
