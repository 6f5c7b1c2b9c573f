#pragma once

// Settles the entries of the trash folder at start-up. A deleted cluster's
// folder moves to "<data>/.trash/<id>-<folder>" before its database row is
// deleted, and is removed afterwards. An entry whose cluster row still exists
// goes back to the clusters folder (the deletion never reached the
// database); every other entry is a leftover and is removed.

#include "korvel_core/error.hpp"
#include "korvel_core/folders.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvel_core::state {

// The folder name of the cluster with that id; none when there is no such
// cluster; an error when the database cannot answer.
using ClusterFolderLookup = std::function<korvel_common::Task<CoreResult<std::optional<std::string>>>(std::int64_t)>;

// Splits "<id>-<folder>" at its first "-"; none unless the id part is a
// decimal signed 64-bit number (one optional sign, at least one digit).
std::optional<std::pair<std::int64_t, std::string>> parse_trash_name(std::string_view name);

korvel_common::Task<void> sweep_trash(CoreFolders folders, ClusterFolderLookup lookup);

} // namespace korvel_core::state
