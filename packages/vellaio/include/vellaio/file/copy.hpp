#pragma once

// Copies of files and folder trees, and the probe for a folder with entries.

#include <expected>

#include "vellaio/error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vellaio::file {

using korvel_common::Task;

// The suffix of the temporary sibling that copy_replacing writes beside its
// target: fixed, so a sibling left by a crash is cleared by the next call.
inline constexpr std::string_view REPLACE_SUFFIX = ".kv-replace";

// Copies one regular file (a link at `from` is followed) onto `to`, replacing
// a writable file there, and gives the copy the source's permission bits.
// Returns the number of content bytes copied. A read-only file at `to`, a
// missing folder of `to`, a folder at either end, and `to` naming the source
// itself are refused. Every failure is PathIOError naming `from`. Call it
// qualified (`file::copy`): std::filesystem::copy is found by argument lookup.
Task<Result<std::uint64_t>> copy(Path from, Path to);

// As copy, but when `to` is an existing file that refuses to be overwritten
// (read-only), the copy is written to `to` + ".kv-replace", `to` is made
// writable and the sibling is renamed over it. A failed final move is
// PathIOError naming `to`; every other failure names `from`. Two calls for
// the same target must not run at the same time.
Task<Result<std::uint64_t>> copy_replacing(Path from, Path to);

// Copies the content of folder `src` into folder `dst` (created when the
// first entry needs it), file by file with copy. Links inside the tree are
// skipped; entries directly inside `src` whose name equals one of `exclude`
// (ASCII letters compared without case) are left out. Nothing at `dst` is
// removed, and a failure keeps what was copied before it. A `dst` inside
// `src` is refused before anything is copied.
Task<Result<void>> copy_dir(Path src, Path dst, std::vector<std::string> exclude = {});

// As copy_dir, copying each file with copy_replacing.
Task<Result<void>> copy_dir_replacing(Path src, Path dst, std::vector<std::string> exclude = {});

// Whether `path` is a folder (links followed) with at least one entry. Never
// fails: anything that stops the answer is "no".
Task<bool> dir_has_entries(Path path);

} // namespace vellaio::file
