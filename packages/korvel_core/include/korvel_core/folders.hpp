#pragma once

// The launcher's two folders, handed in by the program entry: the home folder
// (settings, accounts, logs, themes) and the data root (database, game files,
// caches, clusters). The data root is the home folder unless the user moved
// the game data elsewhere.

#include <filesystem>
#include <string_view>

namespace korvel_core {

struct CoreFolders {
    std::filesystem::path home;
    std::filesystem::path root;

    std::filesystem::path database_path() const { return root / "user_data.db"; }
    std::filesystem::path metadata_dir() const { return root / "metadata"; }
    std::filesystem::path assets_dir() const { return metadata_dir() / "assets"; }
    std::filesystem::path asset_objects_dir() const { return assets_dir() / "objects"; }
    std::filesystem::path caches_dir() const { return metadata_dir() / "caches"; }
    std::filesystem::path libraries_dir() const { return metadata_dir() / "libraries"; }
    std::filesystem::path java_dir() const { return metadata_dir() / "java"; }
    std::filesystem::path clusters_dir() const { return root / "clusters"; }
    std::filesystem::path cluster_dir(std::string_view folder_name) const { return clusters_dir() / folder_name; }
    std::filesystem::path trash_dir() const { return root / ".trash"; }
    std::filesystem::path import_dir() const { return root / ".import"; }
};

} // namespace korvel_core
