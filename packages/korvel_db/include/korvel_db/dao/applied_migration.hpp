#pragma once

// Marks of one-time repairs: "<repair name>:<cluster id>", recorded once with
// the time of the first recording.

#include "korvel_db/sql_error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace korvel_db {
class Pool;
}

namespace korvel_db::dao::applied_migration {

using korvel_common::Task;

inline constexpr std::string_view CLEAR_UNLINKED_MODS = "clear-unlinked-mods";
inline constexpr std::string_view REPAIR_HIDDEN_DUPLICATE_DISABLES = "repair-hidden-duplicate-disables";
inline constexpr std::string_view CLEAR_DISABLES_LEFT_ON_LIVE_BUNDLE_CONTENT =
    "clear-disables-left-on-live-bundle-content";
inline constexpr std::string_view DECLINE_UNASKED_SKYBLOCK = "decline_unasked_skyblock";

// "<name>:<cluster id>".
std::string repair_id(std::string_view name, std::int64_t cluster_id);

Task<std::expected<bool, SqlError>> is_applied(Pool const& pool, std::string id);
// Records the mark with now; a mark already there keeps its first time (0 rows changed).
Task<std::expected<std::int64_t, SqlError>> mark_applied(Pool const& pool, std::string id);

} // namespace korvel_db::dao::applied_migration
