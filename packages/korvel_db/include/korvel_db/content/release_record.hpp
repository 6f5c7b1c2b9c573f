#pragma once

// Recording the provider release of a stored file with its dependencies, and
// rebuilding a version description from the records without the network.

#include "korvel_db/content/content_error.hpp"
#include "korvel_db/content/package_version.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace korvel_db {
class Pool;
}

namespace korvel_db::content {

using korvel_common::Task;

// Upserts the release of `version` for the stored file `hash`, then replaces
// its dependency rows. The two writes are separate: when the second fails,
// the release row stays with its previous dependency rows and stamp. A list
// that cannot be written as JSON fails before anything is written.
Task<std::expected<void, ContentError>> record_release_with_dependencies(Pool const& pool, std::int64_t provider,
                                                                         std::string project_id, std::string hash,
                                                                         PackageVersion version);

// The version as the records describe it, or none whenever something needed
// is missing: the release, its artifact row, the data folder (`data_root`
// none) or the stored file on disk. It never fails: a dependency list that
// cannot be read is empty, a list that does not decode is empty, and a
// publication time that is missing or does not parse is `now`.
Task<std::optional<PackageVersion>> cached_version_detail(Pool const& pool,
                                                          std::optional<std::filesystem::path> data_root,
                                                          std::int64_t provider, std::string project_id,
                                                          std::string version_id, time_text::UtcTime now);
// As above, with the system clock.
Task<std::optional<PackageVersion>> cached_version_detail(Pool const& pool,
                                                          std::optional<std::filesystem::path> data_root,
                                                          std::int64_t provider, std::string project_id,
                                                          std::string version_id);

} // namespace korvel_db::content
