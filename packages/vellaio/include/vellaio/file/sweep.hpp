#pragma once

// The sweep of stale scratch files that interrupted writes left behind.

#include <expected>

#include "vellaio/error.hpp"
#include "vellaio/file/scratch_name.hpp"

#include <korvel_common/runtime.hpp>

#include <chrono>
#include <cstdint>
#include <functional>

namespace vellaio::file {

using korvel_common::Task;

// A scratch file is stale once it has not been written for this long.
inline constexpr std::chrono::seconds SCRATCH_FILE_MAX_AGE{900};

// Whether a file last written at `modified` is stale at `now`: at least
// SCRATCH_FILE_MAX_AGE whole seconds ago; a time in the future never is.
bool is_stale_scratch_file(std::chrono::system_clock::time_point modified, std::chrono::system_clock::time_point now);

// What the sweep takes from its surroundings; tests replace them.
struct SweepEnvironment {
    // The process whose scratch files are never touched.
    std::uint32_t process_id = 0;
    std::function<std::chrono::system_clock::time_point()> now;

    // The current process and the system clock.
    static SweepEnvironment current();
};

// Removes from `dir` (not below it) the regular files with a scratch name of
// another process that are stale. A missing folder is success. Removal
// failures are logged at debug level and skipped; the sweep fails (PathIOError
// naming `dir`) only when the folder cannot be listed. Logs "removed stale
// scratch files" with `files`, `bytes` and `dir` when it removed any.
Task<Result<void>> sweep_temp_files(Path dir);
Task<Result<void>> sweep_temp_files(Path dir, SweepEnvironment environment);

} // namespace vellaio::file
