#pragma once

// Second names for files and folders: hard links for files, folder links
// (junctions on Windows, symbolic links on Linux) for folders.

#include <expected>

#include "vellaio/error.hpp"

#include <korvel_common/runtime.hpp>

namespace vellaio::file {

using korvel_common::Task;

// Makes `link` a hard link to the file `original` leads to (`original` is
// resolved first, on the calling thread; unresolvable, it is used as given).
// Every failure is PathIOError naming `link`; nothing is copied instead.
Task<Result<void>> symlink_file(Path original, Path link);

// Makes `link` a folder link to the absolute, resolved form of `original`,
// which need not exist. Failures are PathIOError naming `link`; a blocking
// task that does not finish is IOError without a path.
Task<Result<void>> symlink_dir(Path original, Path link);

// The stored target of a link, as stored (a relative target stays relative).
// Fails with PathIOError naming `path`, also when it is not a link.
Task<Result<Path>> read_link(Path path);

// Removes a folder link as itself, leaving its target untouched; an empty real
// folder is removed too. Fails with PathIOError naming `path`.
Task<Result<void>> remove_symlink_dir(Path path);

} // namespace vellaio::file
