#pragma once

// The network configuration: API keys and the base addresses of the makers'
// services. The settings store builds it and installs it with
// HttpService::set_config after every change of the settings.

#include <optional>
#include <string>

namespace korvel_net::service {

// The settings that feed NetConfig, as the settings store hands them over.
struct NetSettings {
    std::optional<std::string> curseforge_api_key;
    std::optional<std::string> modrinth_api_key;
    std::optional<std::string> custom_api_endpoint;
    std::optional<std::string> custom_meta_url_base;
    std::optional<std::string> custom_gild_endpoint;
};

struct NetConfig {
    std::string curseforge_api_key;
    std::string api_endpoint;
    // Never ends with "/".
    std::string meta_url_base;
    // Never ends with "/".
    std::string gild_endpoint;
    std::optional<std::string> modrinth_api_key;

    // The built-in configuration: the CurseForge key the build was given and
    // the built-in addresses of the makers' services.
    static NetConfig built_in();
    // The built-in configuration with every set, non-blank setting (trimmed)
    // in place of its default; trailing "/" removed from the metadata and
    // cosmetics addresses (not from the API address).
    static NetConfig from_settings(NetSettings const& settings);

    bool operator==(NetConfig const&) const = default;
};

} // namespace korvel_net::service
