#pragma once

// Renames a file, folder or link, replacing what stands at the new path.

#include <expected>

#include "vellaio/error.hpp"

#include <korvel_common/runtime.hpp>

namespace vellaio::file {

using korvel_common::Task;

// Fails with PathIOError naming `from`. There is no copy fallback across file systems.
// Call it qualified (`file::rename`): with path arguments, argument-dependent
// lookup also finds std::filesystem::rename.
Task<Result<void>> rename(Path from, Path to);

} // namespace vellaio::file
