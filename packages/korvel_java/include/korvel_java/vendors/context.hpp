#pragma once

// What the vendor catalogues and the installers need from the launcher: the
// HTTP service, the event bus, the runtime root ({data}/metadata/java) and the
// addresses and platform words of the vendors' services.

#include "korvel_java/host.hpp"

#include <korvel_events/bus.hpp>
#include <korvel_events/progress.hpp>
#include <korvel_net/service/http_service.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace korvel_java::vendors {

// The vendors' service origins, without a trailing "/". Configuration values:
// tests point them at local fakes.
struct VendorEndpoints {
    std::string mojang = "https://piston-meta.mojang.com";
    std::string adoptium = "https://api.adoptium.net";
    std::string zulu = "https://api.azul.com";
    std::string corretto_index = "https://corretto.github.io";
    std::string corretto_downloads = "https://corretto.aws";
    std::string liberica = "https://api.bell-sw.com";
    std::string microsoft = "https://aka.ms";
};

struct VendorContext {
    korvel_net::service::HttpService http;
    korvel_events::EventBus bus;
    // The runtime root; none when the launcher has no data folder.
    std::optional<std::filesystem::path> java_dir;
    VendorEndpoints endpoints;
    VendorPlatform platform = VendorPlatform::current();
};

// A caller's progress task, under which an install opens its item.
using ProgressTaskRef = std::shared_ptr<korvel_events::progress::ProgressTask>;

// The kind of every Java runtime install's progress item.
inline constexpr std::uint8_t JAVA_INSTALL_PROGRESS_KIND = 5;

} // namespace korvel_java::vendors
