#pragma once

// The built-in names and addresses of the outside services. They go together:
// the consent gate's exempt hosts are the hosts of the built-in addresses of
// the makers' metadata, data and status services. Every address is only a
// default; tests and settings point the callers elsewhere.

#include <array>
#include <string_view>

namespace korvel_net::endpoints {

// The makers' service domain, under which all their services live.
inline constexpr std::string_view MAKERS_DOMAIN = "vellastra.net";
// The error-reporting service's domain.
inline constexpr std::string_view ERROR_REPORTING_DOMAIN = "sentry.io";
// Hosts under the makers' domain that stay reachable while the terms are
// declined: the metadata service (which also mirrors the game metadata), the
// data service (which serves the terms themselves) and the status document.
inline constexpr std::string_view METADATA_HOST = "meta.vellastra.net";
inline constexpr std::string_view DATA_HOST = "data.vellastra.net";
inline constexpr std::string_view STATUS_HOST = "status.vellastra.net";

inline constexpr std::string_view HOME_PAGE = "https://vellastra.net";
inline constexpr std::string_view USER_AGENT = "Korvel 1.0.0 (https://vellastra.net)";

// Base addresses of NetConfig::built_in(), without a trailing "/".
inline constexpr std::string_view API_ENDPOINT = "https://meta.vellastra.net";
inline constexpr std::string_view META_URL_BASE = "https://meta.vellastra.net";
inline constexpr std::string_view GILD_ENDPOINT = "https://gild.vellastra.net";

// The CurseForge site's domain (its API host is a subdomain) and its file CDN's.
inline constexpr std::array<std::string_view, 2> CURSEFORGE_DOMAINS = {"curseforge.com", "forgecdn.net"};

// Connectivity probes.
inline constexpr std::string_view CONNECTIVITY_PROBE = "https://connectivitycheck.gstatic.com/generate_204";
inline constexpr std::string_view GAME_SERVICES_ROOT = "https://api.minecraftservices.com/";
inline constexpr std::string_view STATUS_DOCUMENT = "https://status.vellastra.net/index.json";

} // namespace korvel_net::endpoints
