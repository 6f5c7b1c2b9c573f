#pragma once

// Blocking helpers of the tree operations, used inside blocking tasks (and by
// the copies and the sweep, which run many of them in one task). They report
// failures as IoError and never touch the runtime.

#include "vellaio/error.hpp"

#include <cstdint>

namespace vellaio::file::detail {

// Creates `path` and every missing ancestor; an existing folder (also through
// a link) is success. A root or an empty path is success without a system call.
std::expected<void, IoError> create_dir_all_blocking(Path const& path);

// Renames `from` to `to`, replacing a file at `to`. A read-only file at `to` is
// refused with "permission denied", as the Windows rename refuses it.
std::expected<void, IoError> rename_blocking(Path const& from, Path const& to);

// Removes one file or link; a folder is refused (EISDIR), whatever its mode.
std::expected<void, IoError> remove_file_blocking(Path const& path);

// Removes an empty folder, or a folder link as itself (never its target). A
// link whose target is missing counts as a folder link; a link to a file or a
// file is refused with "not a directory".
std::expected<void, IoError> remove_dir_blocking(Path const& path);

// Removes the folder and everything in it without following any link: a link
// inside is removed as itself, and a folder link given as `path` is removed
// alone. Entries that vanish meanwhile are skipped; read-only folders inside
// the tree are made writable so their entries can go.
std::expected<void, IoError> remove_dir_all_blocking(Path const& path);

// Copies the regular file `from` onto `to` (created, or a writable file
// replaced) and gives it the source's permission bits; returns the bytes copied.
std::expected<std::uint64_t, IoError> copy_file_blocking(Path const& from, Path const& to);

// True when `path` is a link that leads to a folder or to nothing.
bool is_folder_link(Path const& path);

// True when a mode carries no write permission for anybody: the POSIX form of
// the read-only attribute.
inline bool is_read_only_mode(unsigned mode) { return (mode & 0222u) == 0; }

} // namespace vellaio::file::detail
