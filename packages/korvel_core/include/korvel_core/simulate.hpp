#pragma once

// Fault simulation for the debug page: damages the real game installation so
// that file verification and the repair paths can be tried by hand. Nothing
// else in the launcher calls these operations.

#include "korvel_core/error.hpp"
#include "korvel_core/folders.hpp"

#include <korvel_common/io_error.hpp>
#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel_core::simulate {

enum class DamageKind : std::uint8_t {
    // At most 8 bytes from the middle inverted; the length stays.
    Corrupt = 0,
    // Cut to half its length.
    Truncate = 1,
    Delete = 2,
};

// "Corrupted", "Truncated", "Deleted".
std::string_view damage_word(DamageKind kind);

struct DamageReport {
    // The paths of the first files damaged, at most 3.
    std::vector<std::string> samples;
    std::uint64_t affected = 0;

    void record(std::filesystem::path const& path);
    // "Corrupted 25 file(s): <first> and 24 more", or
    // "Nothing to affect — is the game installed?".
    std::string summary(DamageKind kind) const;
};

// Damages one file as the kind says. Blocking.
std::expected<void, korvel_common::IoError> apply_damage(DamageKind kind, std::filesystem::path const& path);

// Files of the asset objects folder, spread over its hash folders: the first
// file of each folder, then the second of each, until `count` are damaged.
korvel_common::Task<CoreResult<DamageReport>> damage_assets(CoreFolders folders, std::uint64_t count, DamageKind kind);
// Files with the extension "jar" below the libraries folder, depth first.
korvel_common::Task<CoreResult<DamageReport>> damage_libraries(CoreFolders folders, std::uint64_t count, DamageKind kind);
// Removes the whole assets folder.
korvel_common::Task<CoreResult<DamageReport>> delete_assets_tree(CoreFolders folders);

// What the package store knows of a cluster's content: the hashes linked into
// the cluster in listing order, and the stored path of an artifact relative
// to the data folder (none without a record).
struct ContentLookup {
    std::function<korvel_common::Task<CoreResult<std::vector<std::string>>>(std::int64_t cluster_id)> linked_hashes;
    std::function<korvel_common::Task<CoreResult<std::optional<std::string>>>(std::string hash)> artifact_path;
};

// The package store's files behind a cluster's content (shared by every
// cluster that links them). Stored paths that would lead outside the data
// folder are passed over.
korvel_common::Task<CoreResult<DamageReport>> damage_cluster_content(CoreFolders folders, ContentLookup lookup,
                                                                     std::int64_t cluster_id, std::uint64_t count,
                                                                     DamageKind kind);

} // namespace korvel_core::simulate
