#pragma once

// Where the game files of every version live under the launcher data folder,
// the asset object location rule and the version-id gate of the install.

#include "korvel_mc/error.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace korvel_mc::install {

using Path = std::filesystem::path;

// The six game-metadata folders below `<data>/metadata`. The metadata folder
// is asked for on every call (a relocation of the data folder takes effect at
// once); without one every accessor fails with Paths. Nothing is created or
// checked here.
class GameFolders {
public:
    using MetadataDir = std::function<std::optional<Path>()>;

    explicit GameFolders(MetadataDir metadata_dir) : m_metadata_dir(std::move(metadata_dir)) {}
    // Folders below a fixed metadata folder (tests, tools).
    static GameFolders at(Path metadata_dir);

    McResult<Path> natives_dir() const { return below("natives"); }
    McResult<Path> versions_dir() const { return below("versions"); }
    McResult<Path> libraries_dir() const { return below("libraries"); }
    McResult<Path> asset_indexes_dir() const { return below("assets/indexes"); }
    McResult<Path> asset_objects_dir() const { return below("assets/objects"); }
    McResult<Path> resources_dir() const { return below("resources"); }

private:
    McResult<Path> below(std::string_view relative) const;
    MetadataDir m_metadata_dir;
};

// The legacy layout (objects stored by name under the resources folder) is used
// exactly when the version's asset index id is "legacy" or "pre-1.6".
bool uses_legacy_layout(std::string_view assets_id);

// An asset hash as the index gives it: exactly 40 hexadecimal digits. Hashes
// come from a downloaded document and become file names; nothing else is taken.
bool is_asset_hash(std::string_view hash);

// The file of one asset object: <base>/<first two of hash>/<hash>, or in the
// legacy layout <base>/<name> with the name's "/"-separated parts as folders.
// None when the entry would leave `base` (a hash that is not 40 hex digits; a
// legacy name that is absolute, empty or holds "." / ".." parts or a backslash).
std::optional<Path> asset_object_path(Path const& base, std::string_view name, std::string_view hash, bool legacy);

// The client jar of a version: <versions>/<id>/<id>.jar; none when the id is
// not one plain path component.
std::optional<Path> client_jar_path(Path const& versions_dir, std::string_view version_id);

// Accepts "1.8.9" and a loader build of it ("1.8.9-" followed by at least one
// character); refuses everything else with Policy (the id and Vanilla).
McResult<void> ensure_supported_version_id(std::string_view id);

} // namespace korvel_mc::install
