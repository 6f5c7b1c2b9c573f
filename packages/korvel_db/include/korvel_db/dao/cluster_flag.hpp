#pragma once

// Per-cluster flags that survive a restart, one optional text value per key.

#include "korvel_db/sql_error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvel_db {
class Pool;
}

namespace korvel_db::dao::cluster_flag {

using korvel_common::Task;

enum class ClusterFlagKey : std::uint8_t {
    // A reset began and has not completed; no value.
    ResetUnfinished = 0,
    // The Java major version (decimal text) of the bundle override last dealt with.
    BundleJavaOverride = 1,
    // The user's choice for loader updates: "automatic", "skip" or "prompt".
    LoaderUpdate = 2,
};
using ClusterFlag = ClusterFlagKey;

std::string_view as_str(ClusterFlagKey key);

// True when the flag exists, whatever its value (a reset leaves it valueless).
Task<std::expected<bool, SqlError>> has_flag(Pool const& pool, std::int64_t cluster_id, ClusterFlagKey key);
// The value; none both when the flag is missing and when its value is NULL.
Task<std::expected<std::optional<std::string>, SqlError>> get_flag(Pool const& pool, std::int64_t cluster_id,
                                                                   ClusterFlagKey key);
// Creates the flag or replaces its value; rows changed.
Task<std::expected<std::int64_t, SqlError>> set_flag(Pool const& pool, std::int64_t cluster_id, ClusterFlagKey key,
                                                     std::optional<std::string> value);
// Rows deleted (0 when there was none).
Task<std::expected<std::int64_t, SqlError>> delete_flag(Pool const& pool, std::int64_t cluster_id,
                                                        ClusterFlagKey key);
inline Task<std::expected<std::int64_t, SqlError>> clear_flag(Pool const& pool, std::int64_t cluster_id,
                                                              ClusterFlagKey key)
{
    return delete_flag(pool, cluster_id, key);
}

} // namespace korvel_db::dao::cluster_flag
