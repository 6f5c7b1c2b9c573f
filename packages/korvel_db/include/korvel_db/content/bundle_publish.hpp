#pragma once

// Publishing a downloaded bundle archive: moving it into the bundle cache
// and recording its catalogue row.

#include "korvel_db/codes.hpp"
#include "korvel_db/content/content_error.hpp"
#include "korvel_db/dao/bundle.hpp"
#include "korvel_db/time_text.hpp"

#include <korvel_common/runtime.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace korvel_db {
class Pool;
}

namespace korvel_db::content {

using korvel_common::Task;

// A bundle archive the catalogue sync has downloaded and is about to publish.
struct StagedBundle {
    std::string remote_path;
    std::string mc_version;
    GameLoader loader = GameLoader::Vanilla;
    std::string file_name;
    // Where the archive belongs in the bundle cache.
    std::filesystem::path final_path;
    // Where the download was written, while it still has to be moved into place.
    std::optional<std::filesystem::path> staging_path;
    std::optional<std::string> etag;
    // From the archive's own manifest.
    std::optional<std::string> name;
    std::optional<std::string> version_id;
    std::optional<std::string> category;
    std::optional<std::string> loader_version;
};

// Moves the staged file into place (when there is one), then upserts the row
// as visible with `synced_at` = `now`. A failed move writes nothing; a data
// folder that cannot be resolved (`data_root` none) or a failed statement
// leaves the moved file at its final path. `disk_path` is relative to the
// data folder when the archive lies inside it, else the whole path.
Task<std::expected<dao::bundle::BundleRow, ContentError>> publish_bundle(Pool const& pool, StagedBundle staged,
                                                                         std::optional<std::filesystem::path> data_root,
                                                                         time_text::UtcTime now);
// As above, with the system clock.
Task<std::expected<dao::bundle::BundleRow, ContentError>> publish_bundle(
    Pool const& pool, StagedBundle staged, std::optional<std::filesystem::path> data_root);

} // namespace korvel_db::content
