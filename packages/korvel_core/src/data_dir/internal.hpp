#pragma once

// Shared pieces of the move's sources.

#include "korvel_core/data_dir/relocate.hpp"

#include <vellaio/error.hpp>

#include <optional>
#include <string_view>

namespace korvel_core::relocate::detail {

inline constexpr std::string_view TARGET = "korvel_core::relocate";

// Tells the test hook, if one is set, that the move reached `step`.
void reach_step(std::string_view step);

// A materialized-manifest ledger as the move reads it: the entries' paths only.
struct Ledger {
    std::vector<std::string> paths;
};

// The ledger `name` in `folder`, or none when it is missing, unreadable, does
// not parse (WARN "materialized manifest is unreadable; ignoring") or was
// written by another launcher version (WARN "ignoring materialized manifest
// written by a different launcher version").
Task<std::optional<Ledger>> read_ledger(Path folder, std::string name);

// Removes the file or link at `path` (never what a link points to); nothing at
// the path, or a path that cannot be examined, is success.
Task<vellaio::Result<void>> remove_link(Path path);

} // namespace korvel_core::relocate::detail
