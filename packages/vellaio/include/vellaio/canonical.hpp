#pragma once

// Canonical paths: the absolute form of a path with every link on the way
// followed. They run synchronously on the calling thread (one short blocking
// call) and change nothing on disk.

#include <expected>

#include "vellaio/error.hpp"

namespace korvel_common::paths {

// The canonical form of an existing path; a relative path is taken against the
// process's current directory. Fails with PathIOError naming the path as given.
vellaio::Result<Path> canonicalize(Path const& path);

// The canonical form when there is one, otherwise the path unchanged; the
// failure is dropped without a trace.
Path canonicalize_or_keep(Path const& path);

} // namespace korvel_common::paths
