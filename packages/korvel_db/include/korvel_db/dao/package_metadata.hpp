#pragma once

// Record access to `package_metadata`, the offline cache of provider
// projects' display fields, one row per (provider, project).

#include "korvel_db/sql_error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace korvel_db {
class Pool;
}

namespace korvel_db::dao::package_metadata {

using korvel_common::Task;

// Writes every field, the icon address too (none clears a stored one), and
// stamps `updated_at` with the database's current time.
Task<std::expected<void, SqlError>> upsert_package_metadata(Pool const& pool, std::int64_t provider,
                                                            std::string project_id, std::string name,
                                                            std::string summary, std::string author,
                                                            std::optional<std::string> icon_url);

} // namespace korvel_db::dao::package_metadata
