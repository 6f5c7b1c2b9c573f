#pragma once

// What every game-install operation reaches: the game folders, the file
// fetcher, the outside addresses of game files, the install's progress task
// and the event bus for the incomplete-install question.

#include "korvel_mc/install/file_download.hpp"
#include "korvel_mc/install/folders.hpp"
#include "korvel_mc/install/platform.hpp"

#include <korvel_events/bus.hpp>

#include <memory>
#include <optional>
#include <string>

namespace korvel_mc::install {

// The game's file hosts; configuration values so tests point them at fakes.
struct InstallEndpoints {
    // Asset objects live at <base><first two of hash>/<hash>.
    std::string asset_objects_base = "https://resources.download.minecraft.net/";
    // Libraries without a download entry or base URL of their own live at <base><library path>.
    std::string libraries_base = "https://libraries.minecraft.net/";
};

struct InstallContext {
    GameFolders folders;
    std::shared_ptr<download::GameFileFetcher> fetcher;
    InstallEndpoints endpoints;
    // The install's progress task: categories are announced on it and every
    // file opens its item under it. Absent: nothing is reported.
    download::ProgressTaskRef progress;
    // Where the incomplete-install question goes; absent counts as a closed bus.
    std::optional<korvel_events::EventBus> bus;
    Platform platform = HOST_PLATFORM;
};

} // namespace korvel_mc::install
