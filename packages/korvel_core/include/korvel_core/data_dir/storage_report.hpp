#pragma once

// How much disk space the launcher uses and where, for the storage page: a
// fixed list of usage categories, every cluster's own folder, package-store
// files nothing points at, content older versions left in cluster folders,
// native folders no cluster uses, and the whole data root. It only reads.
//
// Sizes are the listing lengths; links are never followed and add nothing;
// within one pass a .jar or .zip file reached under several names counts once,
// in the first folder that reaches it.

#include "korvel_core/data_dir/neighbours.hpp"
#include "korvel_core/error.hpp"

#include <korvel_common/runtime.hpp>
#include <vellaio/file/metadata.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace korvel_core::state {
class State;
}

namespace korvel_core::storage {

using Path = std::filesystem::path;
using SeenFiles = std::unordered_set<vellaio::file::FileId>;

struct StorageEntry {
    // The category label, or the cluster's name.
    std::string label;
    Path path;
    std::uint64_t bytes = 0;
    bool operator==(StorageEntry const&) const = default;
};

struct StorageReport {
    // Largest first; equal sizes keep their measuring order.
    std::vector<StorageEntry> categories;
    std::vector<StorageEntry> clusters;
    // The data root, and the home folder's logs when the home folder is elsewhere.
    std::uint64_t total_bytes = 0;
    std::uint64_t unreferenced_bytes = 0;
    std::uint64_t unreferenced_files = 0;
    std::uint64_t leftover_bytes = 0;
    std::uint64_t leftover_files = 0;
    std::uint64_t unused_natives_bytes = 0;
    std::uint64_t unused_natives_dirs = 0;
};

enum class ContentType : std::uint8_t { Mod, ResourcePack, ShaderPack, DataPack, World, Modpack };

// The name of the storage report's progress slot on the event bus.
inline constexpr std::string_view STORAGE_PROGRESS_NAME = "STORAGE";

// Measures everything, reporting "Measuring <label>" per step and a final
// "Done" on the bus (also when the report fails or is dropped once measuring
// has begun). Fails with PathsError without a data root or home folder, with
// the cluster list's error, or with the unreferenced-file listing's error.
korvel_common::Task<CoreResult<StorageReport>> storage_report(std::shared_ptr<state::State> state);

// The bytes under `root`; never fails (a missing root measures 0).
korvel_common::Task<std::uint64_t> measure_dir(Path root, SeenFiles& seen);

// Whether a regular file's bytes are to be added: yes for every non-archive,
// and for an archive whose identity is new to `seen` (or cannot be read).
korvel_common::Task<bool> count_once(Path path, SeenFiles& seen);

// The last component, lower-cased, with ".disabled" stripped as often as it
// ends in it, ends in ".jar" or ".zip".
bool is_archive_name(Path const& path);
// A mod ending in ".jar", or a resource pack, shader pack or data pack ending
// in ".zip" (".disabled" stripped); worlds and modpacks never.
bool is_leftover_file_name(ContentType type, std::string_view file_name);

// The natives folder of a cluster: its game version for vanilla, else the
// game version, "-" and the loader version id; none without a loader version.
std::optional<std::string> natives_folder_name(ClusterInfo const& cluster, std::optional<std::string> const& loader_version_id);

// The folders under natives_dir that no cluster uses. Empty while any game
// launches or runs, and whenever the folder names in use cannot all be known.
korvel_common::Task<std::vector<Path>> list_unused_natives(std::shared_ptr<state::State> state);

} // namespace korvel_core::storage
