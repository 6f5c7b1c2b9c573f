#pragma once

// Small blocking file steps the metadata code needs, run on the blocking pool.

#include <korvel_common/runtime.hpp>
#include <vellaio/error.hpp>

#include <filesystem>
#include <string>

namespace korvel_mc::detail {

using korvel_common::Task;

// Writes the bytes to a scratch file beside the target, flushes it and renames
// it over the target, so a reader sees the old or the new content, never a mixture.
vellaio::Result<void> write_atomic_blocking(std::filesystem::path const& path, std::string const& bytes);
Task<vellaio::Result<void>> write_atomic(std::filesystem::path path, std::string bytes);

// True when the file system has an entry at the path.
Task<bool> path_exists(std::filesystem::path path);

// The whole file as text.
Task<vellaio::Result<std::string>> read_file(std::filesystem::path path);

} // namespace korvel_mc::detail
