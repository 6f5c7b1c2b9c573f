#pragma once

// The effective API configuration: the built-in keys and addresses of this
// build, with the user's overrides from the settings applied. It is replaced
// whole in one atomic step; readers keep the configuration they took for as
// long as they use it.

#include "korvel_core/settings/settings.hpp"

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvel_core::settings {

// Shown when CurseForge is used with neither a built-in nor a personal key.
inline constexpr std::string_view NO_CURSEFORGE_KEY =
    "No CurseForge API key is configured. Enter your own CurseForge API key in the settings to use CurseForge.";

struct ApiConfig {
    // Empty when this build has no built-in key and the user gave none.
    std::string curseforge_api_key;
    std::string backend_endpoint;
    std::string data_host_url;
    std::string gild_endpoint;
    std::optional<std::string> modrinth_token;

    // The built-in configuration of this build.
    static ApiConfig defaults();

    // Each override replaces its value only when it is set and not blank; the
    // trimmed text is used. An unset or blank Modrinth token removes the token.
    // Trailing "/" are removed from the data host and Gildmark addresses.
    ApiConfig with_overrides(std::optional<std::string> const& curseforge_api_key,
                             std::optional<std::string> const& modrinth_api_key,
                             std::optional<std::string> const& custom_api_endpoint,
                             std::optional<std::string> const& custom_meta_url_base,
                             std::optional<std::string> const& custom_gild_endpoint) const;

    // The key CurseForge requests carry, or NO_CURSEFORGE_KEY.
    std::expected<std::string, std::string> curseforge_key() const;

    bool operator==(ApiConfig const&) const = default;
};

ApiConfig api_config_from_settings(LauncherSettings const& settings);

// Text without white space (any Unicode white space) at either end.
std::string trim_unicode(std::string_view text);

class ApiConfigCell {
public:
    explicit ApiConfigCell(ApiConfig initial = ApiConfig::defaults())
        : m_current(std::make_shared<ApiConfig const>(std::move(initial)))
    {}

    std::shared_ptr<ApiConfig const> current() const { return m_current.load(); }
    void publish(ApiConfig config) { m_current.store(std::make_shared<ApiConfig const>(std::move(config))); }

private:
    std::atomic<std::shared_ptr<ApiConfig const>> m_current;
};

} // namespace korvel_core::settings
