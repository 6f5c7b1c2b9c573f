#pragma once

// What the data-folder code asks of the packages above the core: the process
// table of the game launcher, the cluster manager, the package store and the
// version metadata. They implement it and put it into the core state's service
// registry at start-up (State::services), so the core never depends on them.
// A member left empty falls back to the plain answer noted beside it.

#include "korvel_core/error.hpp"

#include <korvel_common/runtime.hpp>
#include <korvel_common/supported_game.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel_core::state {
class State;
}

namespace korvel_core::storage {

using korvel_common::Task;

// The fields of a cluster record the data-folder code reads.
struct ClusterInfo {
    std::int64_t id = 0;
    std::string name;
    std::string folder_name;
    std::string mc_version;
    korvel_common::GameLoader loader = korvel_common::GameLoader::Vanilla;
    // The loader version the cluster asks for, if any.
    std::optional<std::string> loader_version;
    // Flagged as having its own game folder (the marker file counts too).
    bool dedicated = false;
};

struct UnreferencedFile {
    std::filesystem::path path;
    std::uint64_t size = 0;
};

struct DataDirNeighbours {
    // Whether a cluster is syncing from the shared folder. Empty: never.
    std::function<bool()> any_sync_running;
    // The clusters whose game is launching or running. Empty: none.
    std::function<std::vector<std::int64_t>()> active_cluster_ids;
    // Every cluster, played ones first (most recent first), then by name.
    // Empty: the `clusters` rows of the state's database, none flagged dedicated.
    std::function<Task<CoreResult<std::vector<ClusterInfo>>>()> list_clusters;
    // The game folders of the sharing groups. Empty: the folders (not links)
    // with a plain name directly under <root>/shared, in name order.
    std::function<Task<CoreResult<std::vector<std::filesystem::path>>>()> list_shared_groups;
    // Package-store files no artifact names, older than an hour. Empty: none.
    std::function<Task<CoreResult<std::vector<UnreferencedFile>>>()> list_unreferenced_files;
    // For each cluster, in order, the id of the loader version its natives
    // folder is named after, resolved from the loader manifests held in memory
    // (under their lock for the whole list); none where it cannot be resolved.
    // Empty: none for every cluster.
    std::function<Task<std::vector<std::optional<std::string>>>(std::vector<ClusterInfo>)> loader_version_ids;
    // Removes the logs and crash-reports links a launch placed in a shared game
    // folder. Empty: nothing is removed.
    std::function<Task<void>(std::filesystem::path)> unlink_cluster_logs;
};

// The neighbours registered in the state, every empty member replaced by its fallback.
DataDirNeighbours neighbours_of(state::State const& state);

} // namespace korvel_core::storage
