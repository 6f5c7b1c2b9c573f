#pragma once

// Small blocking file steps the metadata code needs, run on the blocking pool.

#include <korvel_common/runtime.hpp>
#include <vellaio/error.hpp>
#include <vellaio/file/atomic.hpp>

#include <filesystem>
#include <string>

namespace korvel_mc::detail {

using korvel_common::Task;

// How the metadata code replaces its cache files: a failure names the file,
// whichever step of the atomic write failed.
inline vellaio::file::AtomicWriteOptions const NAME_THE_FILE{.failure_path = vellaio::file::FailurePath::Target};

// True when the file system has an entry at the path.
Task<bool> path_exists(std::filesystem::path path);

// The whole file as text.
Task<vellaio::Result<std::string>> read_file(std::filesystem::path path);

} // namespace korvel_mc::detail
