#pragma once

// Where everything the launcher keeps on disk lives. Two roots:
//
// - the home folder: per user, fixed for the installation; it always holds
//   settings.json, settings.json.corrupt, auth.json, the logs and the themes;
// - the data root: the game data (database, game files, caches, clusters); the
//   home folder unless the user moved the game data elsewhere.
//
// `Layout` joins the fixed names onto the two roots and is what the rest of
// the core uses. The process-wide cells (`data_dir`, `data_root`,
// `set_data_root`) are read by the program entry to build it; tests build a
// Layout from folders of their own and never touch a real user folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace korvel_core::storage {

using Path = std::filesystem::path;

// The text of DataDirUnavailable, reported when no folder can be resolved.
inline constexpr std::string_view DATA_DIR_UNAVAILABLE = "Could not resolve launcher data directory";

inline constexpr std::string_view ORGANISATION = "Ostravale";
inline constexpr std::string_view APPLICATION = "Brindlecourt";

// The per-user base folders the home folder is built on (see korvel_platform::known_folders).
struct KnownFolders {
    std::optional<Path> local_app_data;
    std::optional<Path> roaming_app_data;

    // Read from the system afresh.
    static KnownFolders system();
};

// <local>/Ostravale/Brindlecourt/data, or none.
std::optional<Path> project_data_dir(KnownFolders const& known);
// <roaming>/Ostravale, or none.
std::optional<Path> org_data_dir(KnownFolders const& known);
// The home folder: the local candidate when it already holds settings.json as
// a regular file (not a folder, not a link), else <roaming>/Ostravale/Brindlecourt.
std::optional<Path> resolve_home(KnownFolders const& known);

// The process-wide home folder: resolved from the system's known folders on the
// first successful call and never changed afterwards. A failed resolution is
// not kept; the next call tries again.
std::optional<Path> data_dir();
// The data folder configured for this run, else the home folder.
std::optional<Path> data_root();
// Stores the data root of this run when none is stored yet; a later call is
// ignored. The folder takes effect for everything that resolves paths afterwards.
void set_data_root(Path folder);

// True when the text is exactly one normal path component: not empty, not "."
// or "..", no root or drive, and neither "/" nor "\".
bool is_plain_name(std::string_view text);

// The names a move never copies out of the home folder, in this order:
// settings.json, settings.json.corrupt, auth.json, logs, themes.
std::vector<std::string> const& home_entry_names();

class Layout {
public:
    Layout(Path home, Path root) : m_home(std::move(home)), m_root(std::move(root)) {}

    // From the process-wide cells; none when the home folder cannot be resolved.
    static std::optional<Layout> current();

    Path const& home() const { return m_home; }
    Path const& root() const { return m_root; }

    // The home folder.
    Path settings_path() const { return m_home / "settings.json"; }
    Path settings_corrupt_path() const { return m_home / "settings.json.corrupt"; }
    Path auth_path() const { return m_home / "auth.json"; }
    Path logs_dir() const { return m_home / "logs"; }
    Path themes_dir() const { return m_home / "themes"; }

    // The data root.
    Path database_path() const { return m_root / "user_data.db"; }
    Path metadata_dir() const { return m_root / "metadata"; }
    Path assets_dir() const { return metadata_dir() / "assets"; }
    Path asset_indexes_dir() const { return assets_dir() / "indexes"; }
    Path asset_objects_dir() const { return assets_dir() / "objects"; }
    Path caches_dir() const { return metadata_dir() / "caches"; }
    Path bundles_cache_dir() const { return caches_dir() / "bundles"; }
    Path images_cache_dir() const { return caches_dir() / "images"; }
    Path local_images_dir() const { return images_cache_dir() / "local"; }
    Path profiles_cache_dir() const { return caches_dir() / "profiles"; }
    Path natives_dir() const { return metadata_dir() / "natives"; }
    Path versions_dir() const { return metadata_dir() / "versions"; }
    Path libraries_dir() const { return metadata_dir() / "libraries"; }
    Path resources_dir() const { return metadata_dir() / "resources"; }
    Path packages_dir() const { return metadata_dir() / "packages"; }
    Path java_dir() const { return metadata_dir() / "java"; }
    Path clusters_dir() const { return m_root / "clusters"; }
    Path legacy_game_dir() const { return m_root / ".minecraft"; }
    Path shared_dir() const { return m_root / "shared"; }
    Path trash_dir() const { return m_root / ".trash"; }
    Path import_dir() const { return m_root / ".import"; }
    Path reset_backups_dir() const { return m_root / ".reset-backups"; }

    // A cluster's own folder, by its folder name.
    Path cluster_dir(std::string_view folder) const { return clusters_dir() / folder; }
    Path cluster_mods_dir(std::string_view folder) const { return cluster_dir(folder) / "mods"; }

    // <root>/.minecraft without a group, <root>/shared/<group> with one.
    Path shared_game_dir(std::optional<std::string> const& group) const;
    Path shared_mods_dir(std::optional<std::string> const& group) const { return shared_game_dir(group) / "mods"; }
    // The shared game folder of each group, in the order given.
    std::vector<Path> shared_game_dirs(std::vector<std::string> const& groups) const;
    // The file of a "local:" image reference, or none when the reference is refused.
    std::optional<Path> cached_image_path(std::string_view reference) const;

    // These look at the disk (one metadata query or one small read) on every call.
    //
    // True when the cluster folder holds the marker ".dedicated_directory".
    bool has_dedicated_directory(std::string_view folder) const;
    // The trimmed content of ".shared_group" when it is a plain name; none otherwise.
    std::optional<std::string> cluster_shared_group(std::string_view folder) const;
    Path shared_game_dir_for(std::string_view folder) const { return shared_game_dir(cluster_shared_group(folder)); }
    // Where the link to the cluster's own mods folder sits in its shared mods folder.
    Path shared_mod_path(std::string_view folder) const { return shared_mods_dir(cluster_shared_group(folder)) / folder; }
    // The folder the cluster's game runs in: its own folder when dedicated (the
    // flag first, then the marker), else its shared game folder.
    Path cluster_game_dir(std::string_view folder, bool dedicated) const;

private:
    Path m_home;
    Path m_root;
};

// The folder a data-folder picker opens in: org_data_dir when it is a folder,
// else the data root; none when neither resolves.
std::optional<Path> data_folder_picker_start(KnownFolders const& known, std::optional<Path> const& data_root);

// Creates the home folder when missing and makes it private to its user.
std::error_code ensure_home(Path const& home);

} // namespace korvel_core::storage
