#pragma once

// Shared pieces of the data-folder tests: a core state over temporary home
// and data folders, a real migrated database, and small file helpers.

#include "korvel_core/data_dir/neighbours.hpp"
#include "korvel_core/settings/store.hpp"
#include "korvel_core/state/state.hpp"

#include <korvel_db/pool.hpp>
#include <korvel_events/bus.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace korvel_core::data_dir_testing {

namespace fs = std::filesystem;
using korvel_testing::read_text;
using korvel_testing::write_text;

inline void write_bytes(fs::path const& path, std::size_t size, char fill = 'x')
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::string const block(64 * 1024, fill);
    for (std::size_t left = size; left > 0;) {
        auto const n = std::min(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

// Every regular file under `root` (links not followed), relative path to content.
inline std::map<std::string, std::string> tree_contents(fs::path const& root)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(root))
        return files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_symlink() || !it->is_regular_file())
            continue;
        files[fs::relative(it->path(), root).string()] = read_text(it->path());
    }
    return files;
}

inline settings::LauncherSettings default_settings() { return settings::LauncherSettings::defaults_for_machine_memory(8192); }

struct StateParts {
    std::optional<korvel_db::Pool> pool;
    std::optional<storage::DataDirNeighbours> neighbours;
    settings::LauncherSettings settings = default_settings();
};

// A core state over `home` and `root` (the folders are created).
inline std::shared_ptr<state::State> make_state(fs::path const& home, fs::path const& root, korvel_events::EventBus bus,
                                                StateParts parts = {})
{
    fs::create_directories(home);
    fs::create_directories(root);
    state::ServiceRegistry services;
    if (parts.pool)
        services.put(std::make_shared<korvel_db::Pool>(*parts.pool));
    if (parts.neighbours)
        services.put(std::make_shared<storage::DataDirNeighbours>(*parts.neighbours));
    auto config = settings::api_config_from_settings(parts.settings);
    auto store = std::make_unique<settings::SettingsStore>(home, parts.settings);
    return std::make_shared<state::State>(CoreFolders{home, root}, std::move(bus), std::move(store), std::move(services),
                                          std::vector<state::ApiConfigSink>{}, std::move(config));
}

// Neighbours with a fixed cluster list and process table.
inline storage::DataDirNeighbours fixed_neighbours(std::vector<storage::ClusterInfo> clusters, std::size_t open_games = 0,
                                                   bool syncing = false)
{
    storage::DataDirNeighbours neighbours;
    neighbours.any_sync_running = [syncing] { return syncing; };
    neighbours.active_cluster_ids = [open_games] {
        std::vector<std::int64_t> ids;
        for (std::size_t i = 0; i < open_games; ++i)
            ids.push_back(static_cast<std::int64_t>(i + 1));
        return ids;
    };
    neighbours.list_clusters = [clusters]() -> korvel_common::Task<CoreResult<std::vector<storage::ClusterInfo>>> {
        co_return clusters;
    };
    return neighbours;
}

inline storage::ClusterInfo cluster(std::string name, std::string folder, bool dedicated = false)
{
    storage::ClusterInfo info;
    info.name = std::move(name);
    info.folder_name = std::move(folder);
    info.mc_version = "1.8.9";
    info.dedicated = dedicated;
    return info;
}

inline mode_t mode_of(fs::path const& path)
{
    struct stat info{};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

} // namespace korvel_core::data_dir_testing
