#pragma once

// Atomic replacement of a file: a reader sees the complete old content or the
// complete new content, never a partly written file.

#include "vellaio/error.hpp"
#include "vellaio/file/contents.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace vellaio::file {

using korvel_common::Task;

// Which path a failed replacement names.
enum class FailurePath : bool {
    // The path of the step that failed: the folder being created, or the
    // scratch file (its writing and its rename).
    Step,
    // The target, whichever step failed: for callers that report the file
    // they were saving.
    Target,
};

struct AtomicWriteOptions {
    // The permission bits of the new file, exactly: the umask does not narrow
    // them. They are set on a newly created scratch file before its first byte
    // is written (a leftover at the scratch path is removed, never reused), so
    // content meant for the owner alone is not readable by anyone else, not
    // even for a moment and not through a descriptor opened earlier. Without
    // them the file gets 0666 less the umask.
    std::optional<std::filesystem::perms> mode = std::nullopt;
    FailurePath failure_path = FailurePath::Step;
};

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
// that operation's error (unless the options ask for the target to be named).
// An abandoned call can leave its scratch file behind for the sweep.
Task<Result<void>> write_atomic(Path target, WriteContents contents);
Task<Result<void>> write_atomic(Path target, WriteContents contents, AtomicWriteOptions options);

// The same replacement as plain blocking code, for callers that already run
// inside a blocking task (it never waits on the pool). Same span, same steps,
// same errors; the folder creation and the rename run inline, without spans
// of their own.
Result<void> write_atomic_blocking(Path const& target, std::span<std::uint8_t const> bytes,
                                   AtomicWriteOptions const& options = {});
inline Result<void> write_atomic_blocking(Path const& target, std::string_view text,
                                          AtomicWriteOptions const& options = {})
{
    auto const* data = reinterpret_cast<std::uint8_t const*>(text.data());
    return write_atomic_blocking(target, std::span<std::uint8_t const>(data, text.size()), options);
}

} // namespace vellaio::file
