#pragma once

// Instance archives from other launchers are unpacked into folders named
// "korvel-instance-…" inside the import folder and removed when the import is
// done. A folder that an earlier run left behind is removed at the next start,
// once it has not changed for more than an hour.

#include <korvel_common/runtime.hpp>

#include <chrono>
#include <filesystem>
#include <functional>

namespace korvel_core::migration::launchers::archive {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// Removes one unpacked instance folder; a failure is logged at debug level and
// otherwise ignored. Blocking.
void cleanup_unpacked(std::filesystem::path const& dir);

// Quiet except for the removals: a missing or unreadable import folder, an
// unreadable entry or its metadata end the sweep or skip the entry. Blocking.
void sweep_stale_unpacked_blocking(std::filesystem::path const& import_dir, Clock const& now);

korvel_common::Task<void> sweep_stale_unpacked(std::filesystem::path import_dir, Clock now);

} // namespace korvel_core::migration::launchers::archive
