#pragma once

// Atomic replacement of a file: a reader sees the complete old content or the
// complete new content, never a partly written file.

#include "vellaio/error.hpp"
#include "vellaio/file/contents.hpp"

#include <korvel_common/runtime.hpp>

namespace vellaio::file {

using korvel_common::Task;

// The path of a new scratch file beside `target`:
// "." + the target's file name (or "tmp" when it has none) + "." + process id
// + "." + counter + ".tmp". The counter is process-wide, starts at 0 and is
// taken once per call, so every call in a process gets a new path. A target
// whose parent is empty or missing gets a bare name (relative to the current
// folder). Pure apart from the counter; never fails.
Path scratch_path_for(Path const& target);

// Replaces `target` with `contents`: creates the parent folders, writes a
// scratch file beside the target, flushes it to the disk, renames it over the
// target and flushes the folder, so the replacement survives a crash. On any
// failure the target keeps its old content (or stays absent) and the scratch
// file is removed. Failures of the scratch file and of the rename are
// PathIOError naming the scratch path; a failure to create the folders is
// that operation's error. An abandoned call can leave its scratch file behind
// for the sweep.
Task<Result<void>> write_atomic(Path target, WriteContents contents);

} // namespace vellaio::file
