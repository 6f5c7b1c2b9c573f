#pragma once

// Unpacking gzip-compressed TAR archives (ustar with the GNU and PAX
// extensions), the form some Java runtimes come in. Entries are written by
// us, not by the TAR reader, so that nothing lands outside the destination:
// roots and "." are stripped, an entry with a ".." component is passed over,
// every folder written into must resolve inside the destination, a symbolic
// or hard link whose target is absolute or leaves the destination is refused,
// and no entry writes through a link left at its place. Modes are applied
// masked (no set-user-id, set-group-id or sticky bit, no world write);
// execute bits stay. Folder entries are applied last, deepest first.

#include <expected> // before error.hpp, which uses std::expected without including it

#include "vellaio/error.hpp"

#include <korvel_common/runtime.hpp>

namespace vellaio::archive {

using korvel_common::Task;

// Unpacks `archive` under `dest` (created first) in one blocking task. What
// was unpacked before a failure stays.
Task<Result<void>> extract_tar_gz(Path archive, Path dest);

// The blocking form, for code already on the blocking pool.
Result<void> extract_tar_gz_blocking(Path const& archive, Path const& dest);

} // namespace vellaio::archive
