#pragma once

// The path containment check: does a path, once every link on its way is
// followed, lie inside one of some root folders?

#include <expected>

#include "vellaio/error.hpp"

#include <optional>
#include <span>

namespace vellaio::file {

// The canonical form of `path` when it lies inside one of `roots` (a root equal
// to the path counts), compared by whole components; absent when it lies in
// none. Roots are canonicalised one at a time in the given order, the search
// stops at the first that contains the path, and a root that cannot be
// canonicalised is passed over. Fails with PathIOError only when `path` itself
// cannot be canonicalised. Synchronous: it blocks the calling thread briefly.
Result<std::optional<Path>> ensure_under(Path const& path, std::span<Path const> roots);

// The same with one optional root; an absent root gives an absent answer.
Result<std::optional<Path>> ensure_under(Path const& path, std::optional<Path> const& root);

} // namespace vellaio::file
